#include "sim/mpsse_engine.h"

#include "wire/mpsse_decoder.h"
#include "wire/mpsse_opcodes.h"

#include <chrono>

CMpsseEngine::CMpsseEngine(CVirtualClock& clock, IMpsseBus& bus) : m_clock(clock), m_bus(bus) {}

void CMpsseEngine::SetEchoFaults(std::vector<uint8_t> preEcho, bool bNoEcho)
{
    m_preEcho = std::move(preEcho);
    m_bNoEcho = bNoEcho;
}

void CMpsseEngine::Reset()
{
    m_partial.clear();
    m_divisor = 0;
    m_bDivideBy5 = true;
    m_bThreePhase = false;
    m_bAdaptive = false;
    m_bLoopback = false;
    SetLowByte(0x00, 0x00);
}

double CMpsseEngine::SclPeriodNs() const
{
    const double base = m_bDivideBy5 ? 12e6 : 60e6;
    const double period = 1e9 * (1.0 + m_divisor) * 2.0 / base;
    return m_bThreePhase ? period * 1.5 : period;
}

void CMpsseEngine::Charge(double ns)
{
    m_pendingNs += ns;
    if (m_pendingNs >= 1000.0) {
        const auto us = static_cast<int64_t>(m_pendingNs / 1000.0);
        m_clock.Advance(std::chrono::microseconds(us));
        m_pendingNs -= static_cast<double>(us) * 1000.0;
    }
}

bool CMpsseEngine::SclWire() const
{
    // An SCL pin that is not driven is pulled up.
    return (m_lowDirection & 0x01) ? (m_lowValue & 0x01) != 0 : true;
}

bool CMpsseEngine::SdaWire() const
{
    const bool bHostLow = (m_lowDirection & 0x02) != 0 && (m_lowValue & 0x02) == 0;
    return !(bHostLow || m_bus.PullsSdaLow());
}

void CMpsseEngine::Propagate()
{
    const bool bPull = m_bus.PullsSdaLow();
    m_bus.OnLines(SclWire(), SdaWire());
    // The device may move SDA in answer to a clock edge; let it see its own change too.
    if (m_bus.PullsSdaLow() != bPull)
        m_bus.OnLines(SclWire(), SdaWire());
    if (m_pObserver)
        m_pObserver->OnLines(SclWire(), SdaWire());
}

void CMpsseEngine::SetLowByte(uint8_t value, uint8_t direction)
{
    const bool bOldScl = SclWire();
    const bool bNewScl = (direction & 0x01) ? (value & 0x01) != 0 : true;
    // When both lines move at once, data settles while the clock is low: a falling clock
    // goes first, a rising clock last. Only a data change with the clock held high is a
    // START or STOP.
    if (bOldScl && !bNewScl) {
        m_lowValue = static_cast<uint8_t>((m_lowValue & 0xFE) | (value & 0x01));
        m_lowDirection = static_cast<uint8_t>((m_lowDirection & 0xFE) | (direction & 0x01));
    } else {
        m_lowValue = static_cast<uint8_t>((m_lowValue & 0x01) | (value & 0xFE));
        m_lowDirection = static_cast<uint8_t>((m_lowDirection & 0x01) | (direction & 0xFE));
    }
    Propagate();
    m_lowValue = value;
    m_lowDirection = direction;
    Propagate();
}

void CMpsseEngine::DriveDataOut(bool bOut)
{
    m_lowValue = static_cast<uint8_t>(bOut ? (m_lowValue | 0x02) : (m_lowValue & ~0x02));
    Propagate();
}

bool CMpsseEngine::DataIn() const
{
    // Data in is pin 2; on the display's board it carries SDA.
    return m_bLoopback ? (m_lowValue & 0x02) != 0 : SdaWire();
}

bool CMpsseEngine::ClockBit(bool bWrite, bool bOut, bool bOutOnFalling, bool bInOnFalling)
{
    // A pulse starts from the clock's idle level: from low the leading edge rises, from high it
    // falls. Data driven on the trailing edge was put out when the previous bit ended, so it is
    // set before this pulse; data driven on the leading edge changes just after it. With SCL
    // idling low, as on the I2C bus, data driven on the rising edge therefore moves SDA while
    // SCL is high: a START or a STOP. A bit read on the falling edge sees SDA as the device
    // has already moved it for the next bit, since the engine keeps no hold time after SCL
    // falls.
    const bool bLeadingFalls = (m_lowValue & 0x01) != 0;
    const bool bOutOnLeading = bOutOnFalling == bLeadingFalls;
    const bool bInOnLeading = bInOnFalling == bLeadingFalls;
    const double half = SclPeriodNs() / 2;

    if (bWrite && !bOutOnLeading)
        DriveDataOut(bOut);
    m_lowValue ^= 0x01;
    Propagate();
    if (bWrite && bOutOnLeading)
        DriveDataOut(bOut);
    bool bIn = bInOnLeading && DataIn();
    Charge(half);
    m_lowValue ^= 0x01;
    Propagate();
    if (!bInOnLeading)
        bIn = DataIn();
    Charge(half);
    ++m_nClockedBits;
    return bIn;
}

uint8_t CMpsseEngine::Pins() const
{
    // Pins 3, 6 and 7 are not connected and float high on their pull-ups.
    uint8_t pins = 0xC8;
    if (SclWire())
        pins |= 0x01;
    if (SdaWire())
        pins |= 0x06;
    pins |= m_bus.StatusInputs() & 0x30;
    return pins;
}

void CMpsseEngine::Execute(const uint8_t* cmd, std::vector<uint8_t>& answers, size_t& nFlushed)
{
    const uint8_t op = cmd[0];
    if (IsMpsseDataShift(op)) {
        const bool bBits = (op & kMpsseShiftBits) != 0;
        const bool bWrite = (op & kMpsseShiftWrite) != 0;
        const bool bRead = (op & kMpsseShiftRead) != 0;
        const bool bLsbFirst = (op & kMpsseShiftLsbFirst) != 0;
        // Data out on the falling clock edge (else the rising one), data in on the falling edge
        // (else the rising one).
        const bool bOutOnFalling = (op & kMpsseShiftOutFalling) != 0;
        const bool bInOnFalling = (op & kMpsseShiftInFalling) != 0;
        if (bBits) {
            const int nBits = (cmd[1] & 0x07) + 1;
            const uint8_t out = bWrite ? cmd[2] : 0;
            uint8_t in = 0;
            for (int i = 0; i < nBits; ++i) {
                const int shift = bLsbFirst ? i : 7 - i;
                const bool bIn =
                    ClockBit(bWrite, ((out >> shift) & 1) != 0, bOutOnFalling, bInOnFalling);
                // Bits read are shifted in from the end, so the last one lands in bit 0
                // (bit 7 when least significant first).
                if (bLsbFirst)
                    in = static_cast<uint8_t>(in >> 1 | (bIn ? 0x80 : 0));
                else
                    in = static_cast<uint8_t>(in << 1 | (bIn ? 1 : 0));
            }
            if (bRead)
                answers.push_back(in);
            return;
        }
        const size_t nBytes = (size_t{cmd[1]} | size_t{cmd[2]} << 8) + 1;
        for (size_t i = 0; i < nBytes; ++i) {
            const uint8_t out = bWrite ? cmd[3 + i] : 0;
            uint8_t in = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int shift = bLsbFirst ? bit : 7 - bit;
                if (ClockBit(bWrite, ((out >> shift) & 1) != 0, bOutOnFalling, bInOnFalling))
                    in = static_cast<uint8_t>(in | (1 << shift));
            }
            if (bRead)
                answers.push_back(in);
        }
        return;
    }
    switch (op) {
    case kMpsseSetLowByte:
        SetLowByte(cmd[1], cmd[2]);
        return;
    case kMpsseReadLowByte:
        answers.push_back(Pins());
        return;
    case kMpsseSetHighByte:
        return; // the high byte drives nothing on this board
    case kMpsseReadHighByte:
        answers.push_back(0xFF);
        return;
    case kMpsseLoopbackOn:
        m_bLoopback = true;
        return;
    case kMpsseLoopbackOff:
        m_bLoopback = false;
        return;
    case kMpsseClockDivisor:
        m_divisor = static_cast<uint16_t>(cmd[1] | cmd[2] << 8);
        return;
    case kMpsseSendImmediate:
        nFlushed = answers.size();
        return;
    case kMpsseDivideBy5Off:
        m_bDivideBy5 = false;
        return;
    case kMpsseDivideBy5On:
        m_bDivideBy5 = true;
        return;
    case kMpsseThreePhaseOn:
        m_bThreePhase = true;
        return;
    case kMpsseThreePhaseOff:
        m_bThreePhase = false;
        return;
    case kMpsseAdaptiveClockOn:
        m_bAdaptive = true;
        return;
    case kMpsseAdaptiveClockOff:
        m_bAdaptive = false;
        return;
    default:
        answers.insert(answers.end(), m_preEcho.begin(), m_preEcho.end());
        m_preEcho.clear();
        if (m_bNoEcho)
            return;
        answers.push_back(kMpsseBadCommandEcho);
        answers.push_back(op);
        return;
    }
}

void CMpsseEngine::Run(const uint8_t* p, size_t n, std::vector<uint8_t>& answers, size_t& nFlushed)
{
    m_partial.insert(m_partial.end(), p, p + n);
    size_t pos = 0;
    while (pos < m_partial.size()) {
        const size_t nLeft = m_partial.size() - pos;
        // The length as the trace decoder reads it too: both must split a stream alike.
        const size_t len = MpsseCommandLength(m_partial.data() + pos, nLeft);
        if (len > nLeft)
            break;
        Execute(m_partial.data() + pos, answers, nFlushed);
        pos += len;
    }
    m_partial.erase(m_partial.begin(), m_partial.begin() + static_cast<ptrdiff_t>(pos));
}
