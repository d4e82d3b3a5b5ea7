/*
 * Builds a list of the FTDI channels the updater cares about from the D2XX device information
 * list. EnumerateFtdiDevices rebuilds that list, reads each entry through ReadFtdiListEntry, and
 * keeps a blank record for every channel already open. It keeps a full record only for an FT2232H
 * channel whose description ends in " B", after briefly opening that channel by location to learn
 * its COM port. The first D2XX failure ends the walk with -1.
 */
#include "dispfw/ftdi_enumeration.h"

#include <cstring>

namespace {

struct AcceptedVendor {
    uint16_t wVendorId;
    uint16_t products[3]; // ends at a 0 entry
};

// The display's bridge is a dual-channel FT2232H.
constexpr AcceptedVendor kAcceptedVendors[] = {{0x0403, {0x6010, 0, 0}}};

// True only when the vendor matches and the product appears before the first 0 entry:
// 0x0403/0x6010 is accepted, 0x0403/0x6014 is not.
bool IsAccepted(uint16_t wVendorId, uint16_t wProductId)
{
    for (const AcceptedVendor& vendor : kAcceptedVendors) {
        if (vendor.wVendorId != wVendorId)
            continue;
        for (uint16_t wProduct : vendor.products) {
            if (wProduct == 0)
                break;
            if (wProduct == wProductId)
                return true;
        }
    }
    return false;
}

// Text of a fixed-size field up to its first NUL (or the whole field when it has none).
std::string FieldText(const char* pField, size_t nSize)
{
    // The search stays within nSize, so a field the library filled to the end is never read past.
    const void* pNul = std::memchr(pField, '\0', nSize);
    return std::string(pField, pNul ? static_cast<const char*>(pNul) - pField : nSize);
}

} // namespace

bool ReadFtdiListEntry(ID2xxDeviceList& d2xx, uint32_t nIndex, FtdiListEntry& entry)
{
    uint32_t dwFlags = 0, dwType = 0, dwId = 0, dwLocId = 0;
    char szSerial[kD2xxDetailSerialSize] = {};
    char szDescription[kD2xxDetailDescriptionSize] = {};
    D2xxHandle hIgnored = nullptr;
    if (d2xx.GetDeviceInfoDetail(nIndex, &dwFlags, &dwType, &dwId, &dwLocId, szSerial,
                                 szDescription, &hIgnored) != kD2xxOk)
        return false;
    entry.dwFlags = dwFlags;
    entry.dwId = dwId;
    entry.dwLocId = dwLocId;
    entry.strSerialNumber = FieldText(szSerial, sizeof(szSerial));
    entry.strDescription = FieldText(szDescription, sizeof(szDescription));
    entry.bDescriptionTerminated =
        std::memchr(szDescription, '\0', sizeof(szDescription)) != nullptr;
    return true;
}

int32_t EnumerateFtdiDevices(ID2xx& d2xx, std::vector<FtdiDeviceRecord>& records)
{
    uint32_t nCount = 0;
    // Refusing larger counts keeps the final records.size() within int32_t for the cast on return.
    if (d2xx.CreateDeviceInfoList(&nCount) != kD2xxOk || nCount > 0x7FFFFFFFu)
        return -1;

    records.clear();
    for (uint32_t nIndex = 0; nIndex < nCount; ++nIndex) {
        FtdiListEntry entry;
        if (!ReadFtdiListEntry(d2xx, nIndex, entry))
            return -1;

        // For example, dwId 0x04036010 gives vendor 0x0403 and product 0x6010.
        const uint16_t wVendorId = static_cast<uint16_t>(entry.dwId >> 16);
        const uint16_t wProductId = static_cast<uint16_t>(entry.dwId & 0xFFFF);

        // An open channel tells nothing about itself, but it still counts: it is most likely
        // the display's own I2C channel, which the device object holds.
        if (entry.dwFlags & kD2xxFlagOpened) {
            records.push_back(FtdiDeviceRecord{});
            continue;
        }
        if (!IsAccepted(wVendorId, wProductId))
            continue;

        // An unterminated description fails the whole enumeration instead of being skipped.
        if (!entry.bDescriptionTerminated)
            return -1;
        if (!entry.strDescription.ends_with(" B"))
            continue;

        D2xxHandle hFtdi = nullptr;
        if (d2xx.OpenByLocation(entry.dwLocId, kD2xxOpenByLocation, &hFtdi) != kD2xxOk)
            return -1;
        int32_t nComPort = -1;
        const D2xxStatus status = d2xx.GetComPortNumber(hFtdi, &nComPort);
        // The handle is closed before the status is checked, so a failed query does not leave the
        // channel open.
        d2xx.Close(hFtdi);
        if (status != kD2xxOk)
            return -1;

        FtdiDeviceRecord record;
        record.wVendorId = wVendorId;
        record.wProductId = wProductId;
        record.strSerialNumber = std::move(entry.strSerialNumber);
        record.strDescription = std::move(entry.strDescription);
        record.nComPort = nComPort;
        record.dwLocationId = entry.dwLocId;
        records.push_back(std::move(record));
    }
    return static_cast<int32_t>(records.size());
}
