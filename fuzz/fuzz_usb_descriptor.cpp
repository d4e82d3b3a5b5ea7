// The configuration descriptor walk that classifies the USB link, on any bytes: on its own, and
// through a USB access library that stores the bytes but may claim any length.

#include "fuzz/fuzz_check.h"
#include "images/usb_speed_class.h"

#include <algorithm>
#include <memory>

namespace {

// Stores the descriptor's bytes and claims nClaimed of them; the rest of the caller's buffer is
// filled with other bytes.
class CDescriptorLibrary final : public IUsbAccessLibrary {
public:
    CDescriptorLibrary(const uint8_t* pBytes, size_t nBytes, uint32_t nClaimed)
        : m_pBytes(pBytes), m_nBytes(nBytes), m_nClaimed(nClaimed)
    {}

    bool GetConfigurationDescriptor(UsbDeviceHandle, uint8_t* pBuffer, uint32_t nBufferSize,
                                    uint32_t* pnLength) override
    {
        std::fill_n(pBuffer, nBufferSize, uint8_t{0x04});
        std::copy_n(m_pBytes, std::min<size_t>(m_nBytes, nBufferSize), pBuffer);
        *pnLength = m_nClaimed;
        return true;
    }
    bool VendorOrClassRequest(UsbDeviceHandle, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t,
                              uint8_t*, uint32_t*) override
    {
        return false;
    }
    uint32_t GetLastError() override { return 0; }

private:
    const uint8_t* m_pBytes;
    size_t m_nBytes;
    uint32_t m_nClaimed;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    // The first two bytes say how many of the rest the library claims to have stored (0: as
    // many as there are, or the whole buffer when there are more); the rest is the descriptor.
    if (nSize < 2)
        return 0;
    const uint32_t nClaimField = pData[0] | (uint32_t{pData[1]} << 8);
    const uint8_t* pDescriptor = pData + 2;
    const size_t nDescriptor = nSize - 2;
    const uint32_t nStored =
        static_cast<uint32_t>(std::min<size_t>(nDescriptor, kConfigDescriptorBufferSize));
    const uint32_t nClaimed = nClaimField != 0 ? nClaimField : nStored;

    // Exactly the bytes that count on the heap: a read past them is caught by AddressSanitizer.
    const uint32_t nCounted = std::min(nClaimed, nStored);
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[nCounted == 0 ? 1 : nCounted]);
    std::copy_n(pDescriptor, nCounted, exact.get());
    const uint32_t nClass = ClassifyConfigurationDescriptor(exact.get(), nCounted);
    FUZZ_CHECK(nClass == kUsbSpeedClassFull || nClass == kUsbSpeedClassHigh ||
               nClass == kUsbSpeedClassSuper);
    FUZZ_CHECK(nCounted > 9 || nClass == kUsbSpeedClassHigh);

    // Through the library: a claimed length beyond the buffer is not believed, and when the
    // claim stays within the stored bytes the class is the one of exactly those bytes.
    CDescriptorLibrary library(pDescriptor, nDescriptor, nClaimed);
    const uint32_t nThrough = GetUsbSpeedClass(library, 1);
    FUZZ_CHECK(nThrough <= kUsbSpeedClassSuper);
    if (nClaimed <= nStored)
        FUZZ_CHECK(nThrough == nClass);
    FUZZ_CHECK(GetMaxTransferSize(library, 1, 1) ==
               (nThrough == kUsbSpeedClassSuper ? 4096u : 1024u));
    FUZZ_CHECK(GetMaxTransferSize(library, 1, 0) ==
               (nThrough == kUsbSpeedClassSuper ? 4096u : 64u));
    return 0;
}
