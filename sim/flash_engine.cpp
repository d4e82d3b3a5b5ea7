/*
 * Decodes I2C traffic from the SCL and SDA levels that OnLines receives: START and STOP come from
 * SDA moving while SCL is high, OnRising samples bits, and OnFalling moves a state machine that
 * acknowledges, transmits and hands whole bytes to OnByte. After the address byte, the first byte
 * written sets a register pointer, and later bytes go to WriteRegister. Erase, status write, page
 * program and checksum record the virtual time at which they finish, and ReadRegister reports busy
 * bits by comparing the clock's Now with those times. Flash commands run only after a handshake
 * and every step in kConfigSteps, and closing flash access clears that set-up.
 */
#include "sim/flash_engine.h"

#include <algorithm>
#include <iterator>

namespace {

// CRC-8 with polynomial 0x07, initial 0, no reflection: what the engine computes over flash.
struct CCrc8Table {
    std::array<uint8_t, 256> table{};
    // Each entry is the CRC of the single byte i, so FlashCrc8 takes one lookup per byte.
    CCrc8Table()
    {
        for (int i = 0; i < 256; ++i) {
            uint8_t crc = static_cast<uint8_t>(i);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
            table[i] = crc;
        }
    }
};

// Table-driven: each step is crc = table[crc ^ byte]; n of 0 returns 0. The static table is built
// on the first call.
uint8_t FlashCrc8(const uint8_t* p, uint32_t n)
{
    static const CCrc8Table crc8;
    uint8_t crc = 0;
    for (uint32_t i = 0; i < n; ++i)
        crc = crc8.table[crc ^ p[i]];
    return crc;
}

// What the flash programming sequence sets up after the handshake, before the engine runs any
// flash command: the unlock the handshake writes, the bridge to the flash, flash access, and
// banked pair 6. A step counts when its register was last written with its value.
struct ConfigStep {
    // Banked steps are matched on bank and index, as written through the bank value register;
    // plain steps are matched on the register number alone.
    bool bBanked;
    uint8_t bank; // banked steps only
    uint8_t reg;  // the register, or the index within the bank
    uint8_t value;
};
// Step i owns bit i of m_configSteps.
constexpr ConfigStep kConfigSteps[] = {
    {true, kHandshakeBank, kHandshakeIndex, kHandshakeValue},
    {false, 0, kRegConfig106, kConfig106Value},
    {false, 0, kRegConfig107, kConfig107Value},
    {false, 0, kRegConfig108, kConfig108Value},
    {false, 0, kRegConfig98, kConfig98Value},
    {false, 0, kRegConfig99, kConfig99Value},
    {false, 0, kRegConfig237, kConfig237Value},
    {false, 0, kRegAccess, kAccessOpen},
    {true, kPairEnableBank, kPairEnableIndexBase + kPairFlashAccess, 0x01},
    {true, kPairValueBank, kPairValueIndexBase + kPairFlashAccess, 0x01},
};
// Ten steps give bits 0 to 9, so the mask is 0x3FF.
constexpr uint32_t kAllConfigSteps = (1u << std::size(kConfigSteps)) - 1;

} // namespace

CFlashEngine::CFlashEngine(CVirtualClock& clock, CNorFlash& flash, const SimBridgeOptions& options)
    : m_clock(clock), m_flash(flash), m_timing(options.timing), m_faults(options.faults)
{}

// The key holds the bank in the high byte and the index in the low byte: bank 2, index 5 gives
// 0x0205.
int CFlashEngine::BankedReg(uint8_t bank, uint8_t index) const
{
    const auto it = m_banked.find(static_cast<uint16_t>(bank << 8 | index));
    return it == m_banked.end() ? -1 : it->second;
}

bool CFlashEngine::IsConfigured() const
{
    return m_bAttending && m_configSteps == kAllConfigSteps;
}

void CFlashEngine::NoteConfiguration(bool bBanked, uint8_t bank, uint8_t reg, uint8_t value)
{
    // An engine that has not been asked to attend takes no part of the set-up.
    if (!m_bAttending)
        return;
    // Every matching step is updated, not just the first. A later write with a different value
    // clears the step's bit, so IsConfigured can become false again.
    for (size_t i = 0; i < std::size(kConfigSteps); ++i) {
        const ConfigStep& step = kConfigSteps[i];
        if (step.bBanked != bBanked || step.reg != reg || (bBanked && step.bank != bank))
            continue;
        if (value == step.value)
            m_configSteps |= 1u << i;
        else
            m_configSteps &= ~(1u << i);
    }
}

// Input 4 (0x10) is set only by the fault. Input 5 (0x20) is high once Now reaches m_input5HighAt,
// which starts at 0, so it is high until access is first opened.
uint8_t CFlashEngine::StatusInputs() const
{
    uint8_t inputs = 0;
    if (m_faults.bInput4High)
        inputs |= 0x10;
    if (Now() >= m_input5HighAt)
        inputs |= 0x20;
    return inputs;
}

void CFlashEngine::OnLines(bool bScl, bool bSda)
{
    const bool bPrevScl = m_bScl;
    const bool bPrevSda = m_bSda;
    m_bScl = bScl;
    m_bSda = bSda;
    if (bPrevScl && bScl) {
        // SDA moving while SCL stays high is a START (falling) or a STOP (rising).
        if (bPrevSda && !bSda)
            OnStart();
        else if (!bPrevSda && bSda)
            OnStop();
    } else if (!bPrevScl && bScl) {
        OnRising(bSda);
    } else if (bPrevScl && !bScl) {
        OnFalling();
    }
}

void CFlashEngine::OnStart()
{
    // A repeated start lands here too: any transfer in progress is dropped, and the next byte is
    // taken as an address.
    ++m_nStarts;
    m_state = EState::Address;
    m_nBit = 0;
    m_shift = 0;
    m_bPullSda = false;
}

void CFlashEngine::OnStop()
{
    ++m_nStops;
    m_state = EState::Idle;
    m_bPullSda = false;
}

void CFlashEngine::OnRising(bool bSda)
{
    switch (m_state) {
    case EState::Address:
    case EState::Receive:
        // The byte is handed on at the falling edge after bit 8, so extra rising edges before that
        // change nothing.
        if (m_nBit < 8) {
            m_shift = static_cast<uint8_t>(m_shift << 1 | (bSda ? 1 : 0));
            ++m_nBit;
        }
        break;
    case EState::AckIn:
        // Low SDA on the ninth clock is the master's acknowledge.
        m_bMasterAck = !bSda;
        break;
    default:
        break;
    }
}

void CFlashEngine::OnFalling()
{
    switch (m_state) {
    case EState::Address:
    case EState::Receive:
        // Pulling SDA low from this falling edge holds it low through the ninth clock, which is
        // the acknowledge.
        if (m_nBit == 8) {
            if (OnByte(m_shift)) {
                m_bPullSda = true;
                m_state = EState::AckOut;
            } else {
                m_bPullSda = false;
                m_state = EState::Ignore;
            }
        }
        break;
    // The falling edge that ends the acknowledge clock. For a read, the first byte's most
    // significant bit is put out here so that it is valid at the next rising edge. The engine
    // pulls SDA low for a 0 and releases it for a 1.
    case EState::AckOut:
        m_bPullSda = false;
        m_nBit = 0;
        m_shift = 0;
        if (m_bReadTransfer) {
            m_txByte = ReadRegister(m_pointer);
            m_bPullSda = (m_txByte & 0x80) == 0;
            m_state = EState::Transmit;
        } else {
            m_state = EState::Receive;
        }
        break;
    case EState::Transmit:
        // m_nBit counts the bits already put out. After the eighth, SDA is released for the
        // master's acknowledge bit.
        ++m_nBit;
        if (m_nBit < 8) {
            m_bPullSda = (m_txByte & (0x80 >> m_nBit)) == 0;
        } else {
            m_bPullSda = false;
            m_bMasterAck = false;
            m_state = EState::AckIn;
        }
        break;
    case EState::AckIn:
        if (m_bMasterAck) {
            // The pointer does not advance on the data port, so repeated reads stay on it.
            if (m_pointer != kRegDataPort)
                ++m_pointer;
            m_txByte = ReadRegister(m_pointer);
            m_nBit = 0;
            m_bPullSda = (m_txByte & 0x80) == 0;
            m_state = EState::Transmit;
        } else {
            // A not-acknowledge ends the transfer; the bus waits for STOP or START.
            m_state = EState::Ignore;
        }
        break;
    default:
        break;
    }
}

bool CFlashEngine::OnByte(uint8_t b)
{
    ++m_nBytesReceived;
    // Every byte counts, including address bytes for other slaves. With nNackByte of 3, the third
    // byte seen overall goes unacknowledged.
    if (m_faults.nNackByte != 0 && m_nBytesReceived == m_faults.nNackByte)
        return false;
    if (m_state == EState::Address) {
        // The upper seven bits hold the address: 0x94 >> 1 is 0x4A for a write, and 0x95 is the
        // read.
        if ((b >> 1) != kAddress)
            return false;
        m_bReadTransfer = (b & 1) != 0;
        m_bPointerSet = false;
        return true;
    }
    // Selecting the data port empties the page buffer, so each page starts filling from byte 0.
    if (!m_bPointerSet) {
        m_pointer = b;
        m_bPointerSet = true;
        if (b == kRegDataPort)
            m_nPageFill = 0;
        return true;
    }
    WriteRegister(m_pointer, b);
    if (m_pointer != kRegDataPort)
        ++m_pointer;
    return true;
}

uint32_t CFlashEngine::Address(uint8_t regHigh) const
{
    // Builds a 24-bit big-endian address from three consecutive registers: 0x01, 0x20, 0x00 gives
    // 0x012000.
    return uint32_t{m_regs[regHigh]} << 16 | uint32_t{m_regs[regHigh + 1]} << 8 |
           m_regs[regHigh + 2];
}

bool CFlashEngine::IsReadyForPage(int64_t now) const
{
    if (m_regs[kRegPageOpcode] != kFlashOpPageProgram || !IsConfigured())
        return false;
    if (now < m_commandBusyUntil || now < m_checksumBusyUntil || now < m_pageBusyUntil)
        return false;
    // m_nPages + 1 is the number the next page would get.
    return m_faults.nPageNotReady == 0 || m_nPages + 1 != m_faults.nPageNotReady;
}

void CFlashEngine::WriteRegister(uint8_t reg, uint8_t value)
{
    const int64_t now = Now();
    switch (reg) {
    case kRegCommand: {
        m_regs[reg] = value;
        m_bCommandRefused = false;
        // A write without the start bit, or one made while a command is still busy, only stores
        // the value.
        if ((value & kCommandBusy) == 0 || now < m_commandBusyUntil)
            break;
        if (!IsConfigured()) {
            // The start bit stays up untaken, so that the host's poll runs out.
            m_bCommandRefused = true;
            ++m_nRefused;
            break;
        }
        const uint8_t kind = value & static_cast<uint8_t>(~kCommandBusy);
        const uint8_t opcode = m_regs[kRegOpcode];
        if (kind == kCommandEraseArm && opcode == kFlashOpBlockErase) {
            ++m_nErases;
            // Even when the flash ignores erases, the erase is still counted and still takes its
            // busy time.
            if (!m_faults.bNoErase)
                m_flash.EraseBlock(Address(kRegStartHigh));
            const bool bStuck = m_faults.nEraseStuck != 0 && m_nErases == m_faults.nEraseStuck;
            // A stuck command's busy time of kNever keeps its start bit up for good.
            m_commandBusyUntil = bStuck ? kNever : now + m_timing.nEraseUs;
        } else if (kind == kCommandWriteStatusArm && opcode == kFlashOpWriteStatus) {
            m_flash.WriteStatus(m_regs[kRegStartHigh]);
            m_commandBusyUntil =
                m_faults.bStatusWriteStuck ? kNever : now + m_timing.nStatusWriteUs;
        }
        break;
    }
    case kRegStartHigh:
    case kRegStartMid:
    case kRegStartLow:
        m_regs[reg] = value;
        // The program address follows the start registers; each page program then moves it on by
        // one page.
        m_dwProgramAddress = Address(kRegStartHigh);
        break;
    case kRegControl:
        m_regs[reg] = value;
        m_bChecksumRefused = false;
        if (value & kControlPageBusy) {
            // A page request that is not ready is dropped. The value is still stored, but no page
            // is programmed.
            if (!IsReadyForPage(now)) {
                if (!IsConfigured())
                    ++m_nRefused;
                break;
            }
            ++m_nPages;
            // The engine stops at the end of the range that registers 114-116 give.
            const uint32_t dwEnd = Address(kRegEndHigh);
            // With a program address of 0x1F80, an end of 0x1FFF and 256 bytes buffered, only 0x80
            // (128) bytes are programmed.
            uint32_t nCount = m_nPageFill;
            if (m_dwProgramAddress > dwEnd)
                nCount = 0;
            else
                nCount = std::min<uint32_t>(nCount, dwEnd - m_dwProgramAddress + 1);
            if (nCount != 0)
                m_flash.ProgramPage(m_dwProgramAddress, m_page.data(), nCount);
            // The address moves on by a whole page however full the page was, wrapping at the end
            // of the flash.
            m_dwProgramAddress = (m_dwProgramAddress + CNorFlash::kPageSize) % CNorFlash::kSize;
            m_nPageFill = 0;
            const bool bStuck = m_faults.nPageStuck != 0 && m_nPages == m_faults.nPageStuck;
            m_pageBusyUntil = bStuck ? kNever : now + m_timing.nPageProgramUs;
        } else if (value & kControlChecksumBusy) {
            if (now < m_checksumBusyUntil)
                break;
            if (!IsConfigured()) {
                m_bChecksumRefused = true;
                ++m_nRefused;
                break;
            }
            ++m_nChecksums;
            const uint32_t dwStart = Address(kRegStartHigh);
            const uint32_t dwEnd = Address(kRegEndHigh);
            // An end below the start gives a length of 0 and a CRC of 0. The busy time is scaled
            // by length: 4096 bytes at 10000 us per 64 KiB take 625 us, and never less than 1 us.
            const uint32_t nLength = dwEnd >= dwStart ? dwEnd - dwStart + 1 : 0;
            uint8_t sum = FlashCrc8(m_flash.Data() + dwStart, nLength);
            if (m_faults.nBadChecksum != 0 && m_nChecksums == m_faults.nBadChecksum)
                sum ^= 0x01;
            m_pendingChecksum = sum;
            m_bChecksumPending = true;
            const int64_t busy = m_timing.nChecksumUsPer64KiB * nLength / 65536;
            m_checksumBusyUntil = now + std::max<int64_t>(busy, 1);
        } else if (value == kControlHandshake) {
            // Each handshake starts the set-up afresh.
            ++m_nHandshakeRequests;
            // With nHandshakeFailures of 2, requests 1 and 2 go unanswered and request 3 attends.
            m_bAttending = m_nHandshakeRequests > m_faults.nHandshakeFailures;
            m_configSteps = 0;
        }
        break;
    case kRegDataPort:
        // Bytes beyond one page are dropped.
        if (m_nPageFill < m_page.size())
            m_page[m_nPageFill++] = value;
        break;
    case kRegChecksum:
        break;
    case kRegAccess:
        m_regs[reg] = value;
        NoteConfiguration(false, 0, reg, value);
        // The display stops running from the flash while it is open to the host and
        // raises status input 5 again once it has loaded the flash after closing.
        if (value == kAccessOpen) {
            m_input5HighAt = kNever;
        } else if (value == kAccessClosed) {
            m_input5HighAt = m_faults.bInput5Never ? kNever : now + m_timing.nInput5DelayUs;
            // Closing ends the session: the next one starts with a handshake again.
            m_bAttending = false;
            m_configSteps = 0;
        }
        break;
    case kRegBankValue:
        m_regs[reg] = value;
        // An index of kBankSelect makes the value choose the bank. Any other index stores a banked
        // register under the current bank.
        if (m_regs[kRegBankIndex] == kBankSelect)
            m_bank = value;
        else {
            m_banked[static_cast<uint16_t>(m_bank << 8 | m_regs[kRegBankIndex])] = value;
            NoteConfiguration(true, m_bank, m_regs[kRegBankIndex], value);
        }
        break;
    default:
        m_regs[reg] = value;
        NoteConfiguration(false, 0, reg, value);
        break;
    }
}

uint8_t CFlashEngine::ReadRegister(uint8_t reg)
{
    const int64_t now = Now();
    switch (reg) {
    case kRegCommand: {
        // A refused command keeps showing its start bit, so the host's poll never sees it finish.
        const bool bBusy = now < m_commandBusyUntil || m_bCommandRefused;
        return static_cast<uint8_t>((m_regs[reg] & ~kCommandBusy) | (bBusy ? kCommandBusy : 0));
    }
    case kRegControl: {
        uint8_t status = 0;
        if (m_bAttending)
            status |= kControlHandshake;
        if (now < m_checksumBusyUntil || m_bChecksumRefused)
            status |= kControlChecksumBusy;
        if (IsReadyForPage(now))
            status |= kControlPageReady;
        if (now < m_pageBusyUntil)
            status |= kControlPageBusy;
        return status;
    }
    case kRegChecksum:
        // The result moves into the register only on the first read after the checksum's busy
        // time. Earlier reads return the previous value.
        if (m_bChecksumPending && now >= m_checksumBusyUntil) {
            m_regs[reg] = m_pendingChecksum;
            m_bChecksumPending = false;
        }
        return m_regs[reg];
    default:
        return m_regs[reg];
    }
}
