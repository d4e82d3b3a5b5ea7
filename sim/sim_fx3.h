#pragma once

#include "platform/camera_library.h"
#include "platform/usb_access_library.h"
#include "sim/virtual_clock.h"
#include "sim/wire_trace.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Link speed at which the simulated FX3 is attached; it shapes the configuration descriptor.
enum class EFx3LinkSpeed { Super, High, Full };

// "super", "high" or "full", as the simulator's command lines take a link speed.
bool ParseFx3LinkSpeed(const std::string& text, EFx3LinkSpeed& speed);

// The display's FX3 USB controller as the host sees it through the camera library and the USB
// access library: a camera interface that opens once, its version words, a configuration
// descriptor that matches the link speed, and the FX3 firmware's flash request 0x82 over a
// 16 MiB flash. Faults: a failing k-th control transfer, a failing descriptor read or version
// call, a missing USB device handle. Every call is recorded in the wire trace, control
// transfers as "control <type> <request> <value> <index> <length> <hex data>" (numbers in
// lowercase hex, data as sent or as returned). Thread-safe: the host may call from its worker.
class CSimFx3 final : public ICameraLibrary, public IUsbAccessLibrary {
public:
    static inline CameraHandle const kCameraHandle =
        reinterpret_cast<CameraHandle>(std::uintptr_t{0x5C0001});
    static constexpr UsbDeviceHandle kUsbHandle = 0x5B0001;
    static constexpr uint32_t kFlashSize = 1u << 24;
    // The largest data stage the FX3 firmware takes in one control transfer: 4096 bytes on a
    // SuperSpeed link, 1024 below it.
    static constexpr uint16_t kMaxControlLength = 4096;
    static constexpr uint16_t kMaxControlLengthBelowSuper = 1024;
    static uint16_t MaxControlLength(EFx3LinkSpeed speed);
    // Errors that the library reports for the FX3's refusals (Windows error numbers).
    static constexpr uint32_t kErrorInvalidHandle = 6;
    static constexpr uint32_t kErrorStall = 31;       // ERROR_GEN_FAILURE: the request was stalled
    static constexpr uint32_t kErrorSemTimeout = 121; // the library gave up on a transfer
    // How long the library waits for a control transfer that the device never completes.
    static constexpr std::chrono::milliseconds kTransferTimeout{5000};

    explicit CSimFx3(CWireTrace* pTrace = nullptr, EFx3LinkSpeed speed = EFx3LinkSpeed::Super);

    // ICameraLibrary
    CameraHandle Open(uint32_t nIndex) override;
    void Close(CameraHandle hCamera) override;
    bool GetVersion(CameraHandle hCamera, uint16_t* pwInfo1, uint16_t* pwInfo2, uint16_t* pwInfo3,
                    uint16_t* pwFX3FwVersion) override;
    UsbDeviceHandle GetUsbDeviceHandle(CameraHandle hCamera) override;

    // IUsbAccessLibrary
    bool GetConfigurationDescriptor(UsbDeviceHandle hUsb, uint8_t* pBuffer, uint32_t nBufferSize,
                                    uint32_t* pnLength) override;
    bool VendorOrClassRequest(UsbDeviceHandle hUsb, uint8_t bRequestType, uint8_t bRequest,
                              uint16_t wValue, uint16_t wIndex, uint16_t wLength, uint8_t* pData,
                              uint32_t* pnTransferred) override;
    uint32_t GetLastError() override;

    // Set-up and faults.
    // The link the FX3 is attached at: its configuration descriptor and its largest transfer.
    void SetLinkSpeed(EFx3LinkSpeed speed);
    // Any bytes at all, as the descriptor the device returns (cut to the caller's buffer); the
    // link speed stays as it was.
    void SetConfigurationDescriptor(std::vector<uint8_t> descriptor);
    void SetDescriptorReadFails(bool bFails);
    void SetVersionWords(uint16_t wInfo1, uint16_t wInfo2, uint16_t wInfo3, uint16_t wFX3FwVersion);
    void SetVersionCallFails(bool bFails);
    // What the camera library hands out as the USB device handle (0 or all ones: none).
    void SetUsbDeviceHandle(UsbDeviceHandle hUsb);
    // The nTransfer-th control transfer from now on (1 = the next one) fails with dwError;
    // 0 leaves no error code. nTransfer 0 clears the fault.
    void FailTransfer(uint32_t nTransfer, uint32_t dwError);
    // The nTransfer-th control transfer from now on never completes: the library waits out
    // kTransferTimeout (on the clock of SetTransferCost) and fails it with kErrorSemTimeout;
    // nothing of it reaches the flash. 0 clears the fault.
    void StickTransfer(uint32_t nTransfer);
    // The nTransfer-th control transfer from now on moves only the first half of its data
    // stage and reports that shorter count as a success. 0 clears the fault.
    void ShortenTransfer(uint32_t nTransfer);
    // Charges each control transfer to the virtual clock (a slow link costs more).
    void SetTransferCost(CVirtualClock* pClock, std::chrono::microseconds cost);

    // Inspection.
    bool IsOpen() const;
    uint32_t TransferCount() const;
    // Flash bytes [nAddress, nAddress + nCount), clipped to the flash.
    std::vector<uint8_t> ReadFlash(uint32_t nAddress, uint32_t nCount) const;
    // One past the highest flash byte written so far (0 when nothing was written).
    uint32_t WrittenExtent() const;
    // Fills the flash directly, as if programmed earlier.
    void LoadFlash(uint32_t nAddress, const std::vector<uint8_t>& bytes);

    // The configuration descriptor of a camera interface attached at this speed.
    static std::vector<uint8_t> ConfigurationDescriptorFor(EFx3LinkSpeed speed);

private:
    void Trace(std::string line);
    bool IsOurUsbHandle(UsbDeviceHandle hUsb) const;
    bool Fail(uint32_t dwError);

    CWireTrace* m_pTrace;
    mutable std::mutex m_mutex;
    bool m_bOpen = false;
    uint16_t m_wVersion[4] = {0, 0, 0, 0};
    bool m_bVersionFails = false;
    UsbDeviceHandle m_hUsbHandedOut = kUsbHandle;
    EFx3LinkSpeed m_speed;
    std::vector<uint8_t> m_descriptor;
    bool m_bDescriptorFails = false;
    uint32_t m_nFailAt = 0; // transfer number that fails; 0: none
    uint32_t m_dwFailError = 0;
    uint32_t m_nStuckAt = 0; // transfer number that never completes; 0: none
    uint32_t m_nShortAt = 0; // transfer number that moves half its data; 0: none
    uint32_t m_nTransfers = 0;
    CVirtualClock* m_pClock = nullptr;
    std::chrono::microseconds m_transferCost{0};
    std::vector<uint8_t> m_flash;
    uint32_t m_nWrittenExtent = 0;
};
