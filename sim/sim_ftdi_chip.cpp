/*
 * Presents the simulated displays' bridges and other FTDI devices as a chip layer. Each display
 * adds one Slot per listed bridge channel, and each other device adds one Slot. A Slot holds the
 * listing info, the claim flags and, for a display, its bridge and channel index. Listing, lookup
 * and opening first go through BeginCall, which counts the call and applies the call-numbered
 * faults from the first display's options, and then take m_mutex. OpenChannel marks a slot claimed
 * and returns a CChannel that forwards calls to the bridge's simulated channel; destroying that
 * CChannel clears the claim. Once unplugged, display slots drop out of listing and lookup, while
 * other devices stay.
 */
#include "sim/sim_ftdi_chip.h"

#include <string>

namespace {

// The D2XX library adds the channel letter to the device's serial number; the chip itself
// carries it without.
std::string WithoutChannelLetter(const char* pszText)
{
    // Drops the last character, whatever it is; an empty string stays empty.
    std::string text(pszText);
    if (!text.empty())
        text.pop_back();
    return text;
}

// FT2232H and FT232R release numbers.
constexpr uint16_t kBcd2232H = 0x0700;
constexpr uint16_t kBcd232R = 0x0600;

} // namespace

// A claimed channel: a display's channel runs on the bridge's simulated FTDI channel (the
// MPSSE engine behind channel A); another device takes what it is sent and answers nothing.
class CSimFtdiChip::CChannel final : public IFtdiChipChannel {
public:
    // Slots live in unique_ptrs, so m_slot stays valid as more slots are added. The destructor
    // calls back into the chip, so a CChannel must not outlive its chip.
    CChannel(CSimFtdiChip& chip, Slot& slot) : m_chip(chip), m_slot(slot) {}
    ~CChannel() override { m_chip.Release(m_slot); }
    CChannel(const CChannel&) = delete;
    CChannel& operator=(const CChannel&) = delete;

    bool Reset() override
    {
        CSimFtdiChannel* pSim = Begin();
        if (pSim)
            pSim->Reset();
        return Usable(pSim);
    }
    // The time-out is ignored. An other device swallows the bytes and reports all nCount of them
    // as written; a display that has gone returns -1.
    int Write(const uint8_t* pData, uint32_t nCount, uint32_t /*nTimeoutMs*/) override
    {
        CSimFtdiChannel* pSim = Begin();
        if (!Usable(pSim))
            return -1;
        if (pSim != nullptr && pSim->Write(pData, nCount) != kD2xxOk)
            return -1;
        return static_cast<int>(nCount);
    }
    // An other device never answers, so its reads return 0 bytes.
    int Read(std::vector<uint8_t>& rx, uint32_t nWaitMs) override
    {
        CSimFtdiChannel* pSim = Begin();
        if (!Usable(pSim))
            return -1;
        return pSim != nullptr ? pSim->TakeArrived(rx, nWaitMs) : 0;
    }
    bool SetTransferSizes(uint32_t nInSize, uint32_t nOutSize) override
    {
        CSimFtdiChannel* pSim = Begin();
        // A size of 0 keeps the current value, so one direction can change on its own.
        if (pSim)
            pSim->SetUsbParameters(nInSize != 0 ? nInSize : pSim->InTransferSize(),
                                   nOutSize != 0 ? nOutSize : pSim->OutTransferSize());
        return Usable(pSim);
    }
    bool SetChars(uint8_t cEventChar, bool bEventEnable, uint8_t cErrorChar,
                  bool bErrorEnable) override
    {
        CSimFtdiChannel* pSim = Begin();
        if (pSim)
            pSim->SetChars(cEventChar, bEventEnable ? 1 : 0, cErrorChar, bErrorEnable ? 1 : 0);
        return Usable(pSim);
    }
    bool SetLatencyTimer(uint8_t nTimerMs) override
    {
        CSimFtdiChannel* pSim = Begin();
        if (pSim)
            pSim->SetLatencyTimer(nTimerMs);
        return Usable(pSim);
    }
    bool SetBitMode(uint8_t nPinMask, uint8_t nMode) override
    {
        CSimFtdiChannel* pSim = Begin();
        if (pSim)
            pSim->SetBitMode(nPinMask, nMode);
        return Usable(pSim);
    }

private:
    // Counts the call; the display's simulated channel when it is still there, else null.
    CSimFtdiChannel* Begin()
    {
        // Passing true lets channel calls trigger the silent fault. m_bGone is set only for a
        // display slot; an other device keeps working after an unplug.
        m_bGone = !m_chip.BeginCall(true) && m_slot.pBridge != nullptr;
        if (m_bGone || m_slot.pBridge == nullptr)
            return nullptr;
        return &m_slot.pBridge->Channel(m_slot.nChannel);
    }
    // A display that has gone fails the call; another device takes every call.
    bool Usable(const CSimFtdiChannel* pSim) const { return pSim != nullptr || !m_bGone; }

    CSimFtdiChip& m_chip;
    Slot& m_slot;
    bool m_bGone = false;
};

// The first display also supplies the fault options that BeginCall reads.
CSimFtdiChip::CSimFtdiChip(CSimDisplayBridge& display) : m_first(display)
{
    AddDisplay(display);
}

CSimFtdiChip::~CSimFtdiChip() = default;

void CSimFtdiChip::AddDisplay(CSimDisplayBridge& display)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The display index shapes the key and the port: the second display, index 1, gets keys
    // "display1:0", "display1:1", and so on, on port 2 of bus 1.
    const uint32_t nDisplay = m_nDisplays++;
    for (uint32_t nChannel = 0; nChannel < std::size(CSimDisplayBridge::kChannels); ++nChannel) {
        const CSimDisplayBridge::ListedChannel& listed = CSimDisplayBridge::kChannels[nChannel];
        auto pSlot = std::make_unique<Slot>();
        pSlot->info.strKey = "display" + std::to_string(nDisplay) + ":" + std::to_string(nChannel);
        pSlot->info.nBus = 1;
        pSlot->info.ports = {static_cast<uint8_t>(1 + nDisplay)};
        pSlot->info.nInterface = static_cast<uint8_t>(nChannel);
        pSlot->info.nInterfaces = std::size(CSimDisplayBridge::kChannels);
        // The vendor ID comes from the high 16 bits of kDeviceId and the product ID from the low
        // 16 bits.
        pSlot->info.wVendorId = static_cast<uint16_t>(CSimDisplayBridge::kDeviceId >> 16);
        pSlot->info.wProductId = static_cast<uint16_t>(CSimDisplayBridge::kDeviceId & 0xFFFF);
        pSlot->info.wBcdDevice = kBcd2232H;
        pSlot->info.strSerial = WithoutChannelLetter(listed.pszSerial);
        pSlot->info.strProduct = WithoutChannelLetter(listed.pszDescription);
        pSlot->info.strProduct.pop_back(); // and the blank before the letter
        pSlot->pBridge = &display;
        pSlot->nChannel = nChannel;
        pSlot->nDisplay = nDisplay;
        // Each further display's serial port is numbered one up, as on the D2XX bus.
        if (listed.nComPort >= 0)
            pSlot->nSerialDevice =
                listed.nComPort - kSerialDeviceComPortOffset + static_cast<int32_t>(nDisplay);
        // A negative nComPort leaves nSerialDevice at -1, meaning the channel has no serial
        // device.
        m_slots.push_back(std::move(pSlot));
    }
}

void CSimFtdiChip::AddOther(const SimOtherFtdiDevice& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t nOther = m_nOthers++;
    auto pSlot = std::make_unique<Slot>();
    pSlot->info.strKey = "other" + std::to_string(nOther);
    pSlot->info.nBus = 2;
    // Other devices hang off bus 2 with port numbers 1 to 15. From the 16th device on, a second
    // port level is added: index 15 gives {1, 2}, 29 gives {15, 2} and 30 gives {1, 3}.
    pSlot->info.ports = {static_cast<uint8_t>(1 + nOther % 15)};
    if (nOther >= 15)
        pSlot->info.ports.push_back(static_cast<uint8_t>(1 + nOther / 15 % 15));
    pSlot->info.nInterfaces = 1;
    pSlot->info.wVendorId = static_cast<uint16_t>(device.dwId >> 16);
    pSlot->info.wProductId = static_cast<uint16_t>(device.dwId & 0xFFFF);
    pSlot->info.wBcdDevice = kBcd232R;
    pSlot->info.strSerial = device.serial;
    pSlot->info.strProduct = device.description;
    // A COM port below the offset gets no serial device number.
    pSlot->nSerialDevice = device.nComPort >= kSerialDeviceComPortOffset
                               ? device.nComPort - kSerialDeviceComPortOffset
                               : -1;
    pSlot->bHeldElsewhere = device.bOpenElsewhere;
    m_slots.push_back(std::move(pSlot));
}

bool CSimFtdiChip::BeginCall(bool bChannelCall)
{
    // Calls are numbered from 1, and a fault threshold of 0 turns that fault off. Once the unplug
    // fault is reached, nothing here clears it.
    const uint64_t nCall = ++m_nCalls;
    const SimBridgeFaults& faults = m_first.Options().faults;
    if (faults.nUnplugAtCall != 0 && nCall >= faults.nUnplugAtCall)
        m_bUnplugged = true;
    // The simulated channel belongs to the thread that uses the claimed channel, so only its
    // calls switch the chip silent.
    if (bChannelCall && faults.nSilentFromCall != 0 && nCall >= faults.nSilentFromCall)
        m_first.Channel(0).SetSilent(true);
    return !m_bUnplugged;
}

bool CSimFtdiChip::IsClaimed(uint32_t nDisplay, uint32_t nChannel) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only display slots are searched, and the first match decides.
    for (const auto& pSlot : m_slots)
        if (pSlot->pBridge != nullptr && pSlot->nDisplay == nDisplay && pSlot->nChannel == nChannel)
            return pSlot->bClaimed;
    return false;
}

CSimFtdiChip::Slot* CSimFtdiChip::FindLocked(const FtdiChipChannelInfo& channel)
{
    // Lookup is by key alone. A display that has gone gives null, just like an unknown key.
    for (const auto& pSlot : m_slots)
        if (pSlot->info.strKey == channel.strKey)
            return IsGone(*pSlot) ? nullptr : pSlot.get();
    return nullptr;
}

std::vector<FtdiChipChannelInfo> CSimFtdiChip::ListChannels()
{
    // BeginCall runs before the lock is taken; the counter and the unplug flag it touches are
    // atomics.
    BeginCall();
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<FtdiChipChannelInfo> channels;
    for (const auto& pSlot : m_slots)
        if (!IsGone(*pSlot))
            channels.push_back(pSlot->info);
    return channels;
}

bool CSimFtdiChip::IsHeldElsewhere(const FtdiChipChannelInfo& channel)
{
    BeginCall();
    std::lock_guard<std::mutex> lock(m_mutex);
    const Slot* pSlot = FindLocked(channel);
    return pSlot != nullptr && pSlot->bHeldElsewhere;
}

int32_t CSimFtdiChip::SerialDeviceNumber(const FtdiChipChannelInfo& channel)
{
    BeginCall();
    std::lock_guard<std::mutex> lock(m_mutex);
    const Slot* pSlot = FindLocked(channel);
    // A claimed channel has left the serial driver, and with it its tty.
    return pSlot != nullptr && !pSlot->bClaimed ? pSlot->nSerialDevice : -1;
}

EFtdiChipOpen CSimFtdiChip::OpenChannel(const FtdiChipChannelInfo& channel,
                                        std::unique_ptr<IFtdiChipChannel>& pChannel)
{
    // Cleared first, so every result other than kOk leaves the caller with no channel.
    pChannel.reset();
    BeginCall();
    std::lock_guard<std::mutex> lock(m_mutex);
    Slot* pSlot = FindLocked(channel);
    if (pSlot == nullptr)
        return EFtdiChipOpen::kGone;
    // A channel that is already claimed here, or held by another process, is refused rather than
    // reported gone.
    if (pSlot->bClaimed || pSlot->bHeldElsewhere)
        return EFtdiChipOpen::kRefused;
    pSlot->bClaimed = true;
    pChannel = std::make_unique<CChannel>(*this, *pSlot);
    return EFtdiChipOpen::kOk;
}

void CSimFtdiChip::Release(Slot& slot)
{
    // Taken under the mutex, because OpenChannel and IsClaimed read bClaimed under the same lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    slot.bClaimed = false;
}
