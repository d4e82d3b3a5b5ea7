#pragma once

#include "platform/d2xx.h"

#include <cstdint>
#include <string>
#include <vector>

// One FTDI channel that matters to the updater. An open channel (the one the device object
// already holds) is listed blank: ids 0, empty strings, no COM port, location 0.
struct FtdiDeviceRecord {
    uint16_t wVendorId = 0;
    uint16_t wProductId = 0;
    std::string strSerialNumber;
    std::string strDescription;
    int32_t nComPort = -1; // n of the channel's serial port; -1 for none
    uint32_t dwLocationId = 0;
};

// One entry of the library's device information list, its text fields cut at their NUL (a
// field the library filled to the end without one is taken whole).
struct FtdiListEntry {
    uint32_t dwFlags = 0;
    uint32_t dwId = 0; // vendor id in the high half, product id in the low half
    uint32_t dwLocId = 0;
    std::string strSerialNumber;
    std::string strDescription;
    bool bDescriptionTerminated = false; // whether the description field held a NUL
};

// Reads entry nIndex of the list the last CreateDeviceInfoList made; false when the library
// could not give it.
bool ReadFtdiListEntry(ID2xxDeviceList& d2xx, uint32_t nIndex, FtdiListEntry& entry);

// Lists the open channels and the display's serial channels (vendor 0x0403, product 0x6010,
// description ending in " B") into records, emptied first. Returns the number of records, or
// -1 when a D2XX call failed or a description had no terminating NUL (records appended so far
// stay in the list).
int32_t EnumerateFtdiDevices(ID2xx& d2xx, std::vector<FtdiDeviceRecord>& records);
