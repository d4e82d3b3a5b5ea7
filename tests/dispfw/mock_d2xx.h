#pragma once

#include "platform/d2xx.h"

#include <gmock/gmock.h>

// One open channel, for what drives a channel the device list has opened (the link and its
// layers, and the trace over both parts).
class MockD2xxChannel : public ID2xxChannel {
public:
    MOCK_METHOD(D2xxStatus, GetComPortNumber, (D2xxHandle, int32_t*), (override));
    MOCK_METHOD(D2xxStatus, ResetDevice, (D2xxHandle), (override));
    MOCK_METHOD(D2xxStatus, GetQueueStatus, (D2xxHandle, uint32_t*), (override));
    MOCK_METHOD(D2xxStatus, Read, (D2xxHandle, void*, uint32_t, uint32_t*), (override));
    MOCK_METHOD(D2xxStatus, Write, (D2xxHandle, const void*, uint32_t, uint32_t*), (override));
    MOCK_METHOD(D2xxStatus, SetUSBParameters, (D2xxHandle, uint32_t, uint32_t), (override));
    MOCK_METHOD(D2xxStatus, SetChars, (D2xxHandle, uint8_t, uint8_t, uint8_t, uint8_t), (override));
    MOCK_METHOD(D2xxStatus, SetTimeouts, (D2xxHandle, uint32_t, uint32_t), (override));
    MOCK_METHOD(D2xxStatus, SetLatencyTimer, (D2xxHandle, uint8_t), (override));
    MOCK_METHOD(D2xxStatus, SetBitMode, (D2xxHandle, uint8_t, uint8_t), (override));
    MOCK_METHOD(D2xxStatus, Close, (D2xxHandle), (override));
};

// The device list, for what lists and opens devices (and the trace over both parts).
class MockD2xxDeviceList : public ID2xxDeviceList {
public:
    MOCK_METHOD(D2xxStatus, ListDevicesCount, (uint32_t*, uint32_t), (override));
    MOCK_METHOD(D2xxStatus, ListDeviceSerial, (uint32_t, char*, uint32_t), (override));
    MOCK_METHOD(D2xxStatus, Open, (uint32_t, D2xxHandle*), (override));
    MOCK_METHOD(D2xxStatus, CreateDeviceInfoList, (uint32_t*), (override));
    MOCK_METHOD(D2xxStatus, GetDeviceInfoDetail,
                (uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, char*, char*, D2xxHandle*),
                (override));
    MOCK_METHOD(D2xxStatus, OpenByLocation, (uint32_t, uint32_t, D2xxHandle*), (override));
};
