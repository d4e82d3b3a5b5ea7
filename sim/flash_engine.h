#pragma once

#include "sim/bridge_faults.h"
#include "sim/mpsse_engine.h"
#include "sim/nor_flash.h"
#include "sim/virtual_clock.h"
#include "wire/engine_registers.h"

#include <array>
#include <cstdint>
#include <map>

// The display's flash programming engine: an I2C slave at 0x4A that sees START, STOP, bytes
// and acknowledges from the bus lines, with the registers through which the host erases,
// programs and checks the NOR flash, and the two status inputs on the bridge's low data byte.
class CFlashEngine final : public IMpsseBus {
public:
    static constexpr uint8_t kAddress = 0x4A;

    CFlashEngine(CVirtualClock& clock, CNorFlash& flash, const SimBridgeOptions& options);

    void OnLines(bool bScl, bool bSda) override;
    bool PullsSdaLow() const override { return m_bPullSda; }
    uint8_t StatusInputs() const override;

    // Inspection for tests and tools.
    uint8_t Reg(uint8_t reg) const { return m_regs[reg]; }
    // A banked register as last written; -1 when never written.
    int BankedReg(uint8_t bank, uint8_t index) const;
    bool IsAccessOpen() const { return m_regs[kRegAccess] == kAccessOpen; }
    // Whether the engine runs flash commands: it has attended a handshake and been set up
    // since, with flash access open. Until then it refuses them: an erase or status write
    // keeps its start bit up, a checksum its busy bit, and it never gets ready for a page.
    bool IsConfigured() const;
    uint32_t HandshakeRequests() const { return m_nHandshakeRequests; }
    uint32_t ChecksumRuns() const { return m_nChecksums; }
    uint32_t PagesProgrammed() const { return m_nPages; }
    // Flash commands (erase, status write, checksum, page program) refused for want of set-up.
    uint32_t CommandsRefused() const { return m_nRefused; }
    uint64_t BytesReceived() const { return m_nBytesReceived; }
    uint32_t StartConditions() const { return m_nStarts; }
    uint32_t StopConditions() const { return m_nStops; }

private:
    static constexpr int64_t kNever = INT64_MAX;

    enum class EState { Idle, Address, AckOut, Receive, Transmit, AckIn, Ignore };

    void OnStart();
    void OnStop();
    void OnRising(bool bSda);
    void OnFalling();
    // A whole byte arrived; false leaves it unacknowledged.
    bool OnByte(uint8_t b);
    void WriteRegister(uint8_t reg, uint8_t value);
    uint8_t ReadRegister(uint8_t reg);
    bool IsReadyForPage(int64_t now) const;
    // Counts a write towards the set-up that flash commands need, or takes it back.
    void NoteConfiguration(bool bBanked, uint8_t bank, uint8_t reg, uint8_t value);
    uint32_t Address(uint8_t regHigh) const;
    int64_t Now() const { return m_clock.Now().count(); }

    CVirtualClock& m_clock;
    CNorFlash& m_flash;
    SimBridgeTiming m_timing;
    SimBridgeFaults m_faults;

    // Bus.
    bool m_bScl = true;
    bool m_bSda = true;
    bool m_bPullSda = false;
    EState m_state = EState::Idle;
    int m_nBit = 0;
    uint8_t m_shift = 0;
    bool m_bReadTransfer = false;
    bool m_bPointerSet = false;
    bool m_bMasterAck = false;
    uint8_t m_txByte = 0;
    uint8_t m_pointer = 0;

    // Registers and the work they start.
    std::array<uint8_t, 256> m_regs{};
    std::map<uint16_t, uint8_t> m_banked;
    uint8_t m_bank = 0;
    bool m_bAttending = false;
    uint32_t m_configSteps = 0; // one bit per set-up step done since the handshake
    bool m_bCommandRefused = false;
    bool m_bChecksumRefused = false;
    int64_t m_commandBusyUntil = 0;
    int64_t m_checksumBusyUntil = 0;
    int64_t m_pageBusyUntil = 0;
    uint8_t m_pendingChecksum = 0;
    bool m_bChecksumPending = false;
    uint32_t m_dwProgramAddress = 0;
    std::array<uint8_t, CNorFlash::kPageSize> m_page{};
    uint32_t m_nPageFill = 0;
    int64_t m_input5HighAt = 0;

    // Counters, also for the faults.
    uint32_t m_nHandshakeRequests = 0;
    uint32_t m_nErases = 0;
    uint32_t m_nPages = 0;
    uint32_t m_nChecksums = 0;
    uint64_t m_nBytesReceived = 0;
    uint32_t m_nStarts = 0;
    uint32_t m_nStops = 0;
    uint32_t m_nRefused = 0;
};
