#pragma once

#include "sim/virtual_clock.h"

#include <cstdint>
#include <vector>

// What hangs on the MPSSE's low data byte: the I2C bus (SCL on bit 0, SDA on bits 1 and 2)
// and the display's status inputs on bits 4 and 5.
class IMpsseBus {
public:
    // The wire levels after a change; SDA is the open-drain wire, low when either side pulls.
    virtual void OnLines(bool bScl, bool bSda) = 0;
    virtual bool PullsSdaLow() const = 0;
    // Levels of the status inputs, bits 4 and 5; other bits are ignored.
    virtual uint8_t StatusInputs() const = 0;

protected:
    ~IMpsseBus() = default;
};

// Watches the wires of the bus without taking part: sees every change of SCL or SDA as the
// wires carry it (SDA low when either side pulls it).
class IMpsseLineObserver {
public:
    virtual void OnLines(bool bScl, bool bSda) = 0;

protected:
    ~IMpsseLineObserver() = default;
};

// The FT2232H channel's multi-protocol synchronous serial engine, at line level. It keeps the
// low data byte's levels and directions, clocks bits on SCL, and reads bits from the SDA wire,
// so a host that does not release SDA reads its own level. A shift command drives and samples
// data on the clock edges its opcode names, so data driven on the wrong edge moves SDA while
// SCL is high (a START or STOP on the bus) and data read on the wrong edge is the next bit. Clocked
// bits cost SCL time on the virtual clock at the configured divisor.
class CMpsseEngine {
public:
    CMpsseEngine(CVirtualClock& clock, IMpsseBus& bus);

    // Shows every change of the wires to observer from now on (null: to nobody).
    void SetLineObserver(IMpsseLineObserver* pObserver) { m_pObserver = pObserver; }

    // Back to the state after a bit-mode reset: all pins inputs, default clock.
    void Reset();

    // Runs command bytes; a command cut off at the end waits for the rest in the next call.
    // Answer bytes are appended to answers; nFlushed becomes the count of answers that a
    // send-immediate has pushed out.
    void Run(const uint8_t* p, size_t n, std::vector<uint8_t>& answers, size_t& nFlushed);

    // Bytes sent ahead of the echo of the first invalid command, and whether invalid
    // commands are echoed at all.
    void SetEchoFaults(std::vector<uint8_t> preEcho, bool bNoEcho);

    uint8_t LowValue() const { return m_lowValue; }
    uint8_t LowDirection() const { return m_lowDirection; }
    uint16_t Divisor() const { return m_divisor; }
    bool IsDivideBy5() const { return m_bDivideBy5; }
    bool IsThreePhase() const { return m_bThreePhase; }
    bool IsAdaptive() const { return m_bAdaptive; }
    bool IsLoopback() const { return m_bLoopback; }
    // Modelled SCL period in nanoseconds at the current settings.
    double SclPeriodNs() const;
    uint64_t ClockedBits() const { return m_nClockedBits; }

private:
    void Execute(const uint8_t* cmd, std::vector<uint8_t>& answers, size_t& nFlushed);
    void SetLowByte(uint8_t value, uint8_t direction);
    void Propagate();
    bool SclWire() const;
    bool SdaWire() const;
    // One SCL pulse; with bWrite the data out pin takes bOut on the edge that the command
    // names. Returns the data in level sampled on the edge that the command names.
    bool ClockBit(bool bWrite, bool bOut, bool bOutOnFalling, bool bInOnFalling);
    void DriveDataOut(bool bOut);
    bool DataIn() const;
    void Charge(double ns);
    uint8_t Pins() const;

    CVirtualClock& m_clock;
    IMpsseBus& m_bus;
    IMpsseLineObserver* m_pObserver = nullptr;
    std::vector<uint8_t> m_partial;
    uint8_t m_lowValue = 0;
    uint8_t m_lowDirection = 0;
    uint16_t m_divisor = 0;
    bool m_bDivideBy5 = true;
    bool m_bThreePhase = false;
    bool m_bAdaptive = false;
    bool m_bLoopback = false;
    double m_pendingNs = 0;
    uint64_t m_nClockedBits = 0;
    std::vector<uint8_t> m_preEcho;
    bool m_bNoEcho = false;
};
