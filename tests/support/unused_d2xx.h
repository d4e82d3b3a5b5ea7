#pragma once

#include "platform/d2xx.h"

#include <gtest/gtest.h>

// The base of a test double that fills in only the D2XX operations its test expects: every
// other one fails the test, naming itself, and returns kD2xxNotSupported.
class CUnusedD2xx : public ID2xx {
public:
    D2xxStatus ListDevicesCount(uint32_t*, uint32_t) override { return Unused("ListDevicesCount"); }
    D2xxStatus ListDeviceSerial(uint32_t, char*, uint32_t) override
    {
        return Unused("ListDeviceSerial");
    }
    D2xxStatus Open(uint32_t, D2xxHandle*) override { return Unused("Open"); }
    D2xxStatus CreateDeviceInfoList(uint32_t*) override { return Unused("CreateDeviceInfoList"); }
    D2xxStatus GetDeviceInfoDetail(uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, char*,
                                   char*, D2xxHandle*) override
    {
        return Unused("GetDeviceInfoDetail");
    }
    D2xxStatus OpenByLocation(uint32_t, uint32_t, D2xxHandle*) override
    {
        return Unused("OpenByLocation");
    }
    D2xxStatus GetComPortNumber(D2xxHandle, int32_t*) override
    {
        return Unused("GetComPortNumber");
    }
    D2xxStatus ResetDevice(D2xxHandle) override { return Unused("ResetDevice"); }
    D2xxStatus GetQueueStatus(D2xxHandle, uint32_t*) override { return Unused("GetQueueStatus"); }
    D2xxStatus Read(D2xxHandle, void*, uint32_t, uint32_t*) override { return Unused("Read"); }
    D2xxStatus Write(D2xxHandle, const void*, uint32_t, uint32_t*) override
    {
        return Unused("Write");
    }
    D2xxStatus SetUSBParameters(D2xxHandle, uint32_t, uint32_t) override
    {
        return Unused("SetUSBParameters");
    }
    D2xxStatus SetChars(D2xxHandle, uint8_t, uint8_t, uint8_t, uint8_t) override
    {
        return Unused("SetChars");
    }
    D2xxStatus SetTimeouts(D2xxHandle, uint32_t, uint32_t) override
    {
        return Unused("SetTimeouts");
    }
    D2xxStatus SetLatencyTimer(D2xxHandle, uint8_t) override { return Unused("SetLatencyTimer"); }
    D2xxStatus SetBitMode(D2xxHandle, uint8_t, uint8_t) override { return Unused("SetBitMode"); }
    D2xxStatus Close(D2xxHandle) override { return Unused("Close"); }

private:
    static D2xxStatus Unused(const char* pszOperation)
    {
        ADD_FAILURE() << "the code under test called " << pszOperation << ", which its test "
                      << "does not expect";
        return kD2xxNotSupported;
    }
};
