#pragma once

#include "platform/ftdi_chip.h"
#include "sim/sim_d2xx_bus.h"
#include "sim/sim_display_bridge.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The simulated displays' FT2232H bridges (and other FTDI devices) as the chip layer shows
// them: each display a dual-channel device on its own USB port, serial number "AVQD0001" and
// product "VQ Display", with channel B served by the system's serial driver so that its COM
// port is the one the simulated version responder answers on. A backend with D2XX semantics
// of its own (the Linux one) runs on it as on the real chip, and so does every fault of the
// display's flash, engine and echo. The faults numbered by call ("unplug=N", "silent=N") count
// the calls of this layer, listing and opening included.
class CSimFtdiChip final : public IFtdiChip {
public:
    // The first display; others are added with AddDisplay.
    explicit CSimFtdiChip(CSimDisplayBridge& display);
    ~CSimFtdiChip();
    CSimFtdiChip(const CSimFtdiChip&) = delete;
    CSimFtdiChip& operator=(const CSimFtdiChip&) = delete;

    void AddDisplay(CSimDisplayBridge& display);
    void AddOther(const SimOtherFtdiDevice& device);
    // The displays are gone from now on (from any thread); other devices stay.
    void Unplug() { m_bUnplugged = true; }
    uint64_t Calls() const { return m_nCalls; }
    // Whether a display's channel (0 for A, 1 for B) is claimed.
    bool IsClaimed(uint32_t nDisplay, uint32_t nChannel) const;

    std::vector<FtdiChipChannelInfo> ListChannels() override;
    bool IsHeldElsewhere(const FtdiChipChannelInfo& channel) override;
    int32_t SerialDeviceNumber(const FtdiChipChannelInfo& channel) override;
    EFtdiChipOpen OpenChannel(const FtdiChipChannelInfo& channel,
                              std::unique_ptr<IFtdiChipChannel>& pChannel) override;

private:
    class CChannel;
    struct Slot {
        FtdiChipChannelInfo info;
        CSimDisplayBridge* pBridge = nullptr; // null for another device
        uint32_t nChannel = 0;                // the bridge's own index of the channel
        uint32_t nDisplay = 0;
        int32_t nSerialDevice = -1; // k of /dev/ttyUSB<k> while unclaimed; -1 for none
        bool bHeldElsewhere = false;
        bool bClaimed = false;
    };

    // Counts the call and applies the call-numbered faults; false when the displays are gone.
    bool BeginCall(bool bChannelCall = false);
    bool IsGone(const Slot& slot) const { return slot.pBridge != nullptr && m_bUnplugged; }
    // The slot of a listed channel, or null; m_mutex held.
    Slot* FindLocked(const FtdiChipChannelInfo& channel);
    void Release(Slot& slot);

    CSimDisplayBridge& m_first;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Slot>> m_slots;
    uint32_t m_nDisplays = 0;
    uint32_t m_nOthers = 0;
    std::atomic<uint64_t> m_nCalls{0};
    std::atomic<bool> m_bUnplugged{false};
};
