// The display's reply on the serial link: the frame check and the version parse on any bytes,
// and the whole query (request, frame reader, retries) over a scripted port whose bytes come
// when the script says, on a virtual clock.

#include "device/serial_port.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/serial_script.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kPortNumber = 3;

// The port of a display that sends the script's bytes. A read waits, on the virtual clock, for
// as long as its time-outs allow; bytes that came meanwhile are read in order.
class CScriptedPort final : public ISerialDevice {
public:
    explicit CScriptedPort(const SerialScript& script) : m_script(script)
    {
        // A byte comes after the one before it, later by its pauses.
        uint64_t nAt = 0;
        for (size_t i = 0; i < script.reply.size(); ++i) {
            for (const SerialPause& pause : script.pauses)
                if (pause.nIndex == i)
                    nAt += pause.nDelayMs;
            m_arrivalMs.push_back(nAt);
        }
    }

    bool SetQueueSizes(uint32_t, uint32_t) override { return Call(ESerialCall::QueueSizes); }
    bool GetLineSettings(SerialLineSettings* pSettings) override
    {
        if (!Call(ESerialCall::GetLine))
            return false;
        *pSettings = m_settings;
        return true;
    }
    bool SetLineSettings(const SerialLineSettings& settings) override
    {
        if (!Call(ESerialCall::SetLine))
            return false;
        m_settings = settings;
        return true;
    }
    bool GetTimeouts(SerialTimeouts* pTimeouts) override
    {
        if (!Call(ESerialCall::GetTimeouts))
            return false;
        *pTimeouts = m_timeouts;
        return true;
    }
    bool SetTimeouts(const SerialTimeouts& timeouts) override
    {
        if (!Call(ESerialCall::SetTimeouts))
            return false;
        m_timeouts = timeouts;
        return true;
    }
    bool Write(const uint8_t*, uint32_t nBytes, uint32_t* pnWritten) override
    {
        if (!Call(ESerialCall::Write))
            return false;
        *pnWritten = nBytes;
        return true;
    }
    bool Read(uint8_t* pData, uint32_t nBytes, uint32_t* pnRead) override
    {
        if (!Call(ESerialCall::Read))
            return false;
        const uint64_t nLimitMs =
            uint64_t{m_timeouts.nReadTotalMultiplierMs} * nBytes + m_timeouts.nReadTotalConstantMs;
        // The reader sets its own limit for every read; one without would rest on the port's
        // last resort, and a real port may have none.
        FUZZ_CHECK(nLimitMs != 0);
        const uint64_t nDeadline = m_nNowMs + nLimitMs;
        uint32_t nRead = 0;
        while (nRead < nBytes && m_nNext < m_arrivalMs.size() &&
               m_arrivalMs[m_nNext] <= nDeadline) {
            m_nNowMs = std::max(m_nNowMs, m_arrivalMs[m_nNext]);
            pData[nRead++] = m_script.reply[m_nNext++];
        }
        if (nRead < nBytes)
            m_nNowMs = nDeadline;
        *pnRead = nRead;
        m_bLastReadShort = nRead < nBytes;
        return true;
    }

    uint64_t NowMs() const { return m_nNowMs; }
    bool LastReadShort() const { return m_bLastReadShort; }

private:
    bool Call(ESerialCall call)
    {
        if (call != m_script.failingCall)
            return true;
        return m_nCalls[static_cast<size_t>(call)]++ < m_script.nFailingFrom;
    }

    const SerialScript& m_script;
    std::vector<uint64_t> m_arrivalMs;
    size_t m_nNext = 0;
    uint64_t m_nNowMs = 0;
    bool m_bLastReadShort = false;
    uint32_t m_nCalls[8] = {};
    SerialLineSettings m_settings{};
    SerialTimeouts m_timeouts{};
};

// Hands out the one scripted port, and keeps it for the checks after the port was closed.
class CScriptedOpener final : public ISerialDeviceOpener {
public:
    explicit CScriptedOpener(const SerialScript& script) : m_script(script) {}

    std::unique_ptr<ISerialDevice> Open(uint32_t nPortNumber) override
    {
        if (nPortNumber != kPortNumber || m_pPort != nullptr)
            return nullptr;
        auto port = std::make_unique<CScriptedPort>(m_script);
        m_pPort = port.get();
        return port;
    }

    // Valid while the CSerialPort that opened it lives.
    CScriptedPort* m_pPort = nullptr;

private:
    const SerialScript& m_script;
};

void CheckFrameParsers(const uint8_t* pData, size_t nSize)
{
    // Exactly the input on the heap: a read past it is caught by AddressSanitizer.
    const std::unique_ptr<uint8_t[]> frame(new uint8_t[nSize == 0 ? 1 : nSize]);
    std::copy_n(pData, nSize, frame.get());

    const uint32_t nCheck = CSerialPort::CheckFrame(frame.get(), nSize);
    FUZZ_CHECK(nCheck <= kFrameBadChecksum && nCheck != kFrameBadDirection &&
               nCheck != kFrameBadCommand && nCheck != kFrameNotAccepted &&
               nCheck != kFrameBadVersionLength);

    VersionText abVersion;
    std::memset(abVersion, 0xEE, sizeof(abVersion));
    const uint32_t nParse = CSerialPort::ParseVersionReply(frame.get(), nSize, abVersion);
    // The reply check only adds to the frame check.
    FUZZ_CHECK(nCheck == kFrameValid ? (nParse == kFrameValid || (nParse >= kFrameBadDirection &&
                                                                  nParse <= kFrameBadVersionLength))
                                     : nParse == nCheck);
    if (nParse != kFrameValid) {
        FUZZ_CHECK(std::all_of(std::begin(abVersion), std::end(abVersion),
                               [](uint8_t b) { return b == 0xEE; }));
        return;
    }
    // The text is the payload, 8 or 9 bytes, padded with a zero.
    const size_t nPayload = frame[6];
    FUZZ_CHECK(nPayload == 8 || nPayload == 9);
    FUZZ_CHECK(std::equal(abVersion, abVersion + nPayload, frame.get() + 7));
    FUZZ_CHECK(nPayload == 9 || abVersion[8] == 0);
}

void CheckQuery(const SerialScript& script)
{
    CScriptedOpener opener(script);
    CSerialPort port(opener, kPortNumber, script.nRetries);
    if (!port.IsOpen())
        return;
    CScriptedPort& line = *opener.m_pPort;

    VersionText abVersion;
    std::memset(abVersion, 0xEE, sizeof(abVersion));
    const int32_t nStatus = port.QueryVersion(abVersion);

    FUZZ_CHECK(nStatus == kSerialOk || nStatus == kSerialIoFailed || nStatus == kSerialNoReply ||
               nStatus == kSerialBadReply || nStatus == kSerialRefused);
    // Never longer than the first byte's limit and the frame's budget, per attempt, and one
    // poll for the length byte: the budget is charged for the polls that came back empty, so
    // the poll that brought the byte (up to its whole length) is on top.
    const uint64_t nBoundMs =
        uint64_t{script.nRetries + 1} *
        (CSerialPort::kFirstByteLimitMs + CSerialPort::kReplyBudgetMs + CSerialPort::kLengthPollMs);
    FUZZ_CHECK(line.NowMs() <= nBoundMs);
    if (nStatus != kSerialOk) {
        FUZZ_CHECK(std::all_of(std::begin(abVersion), std::end(abVersion),
                               [](uint8_t b) { return b == 0xEE; }));
        return;
    }
    // A version comes only from a frame that arrived whole: the last read of the exchange got
    // every byte it asked for.
    FUZZ_CHECK(!line.LastReadShort());
    const size_t nText = abVersion[8] == 0 ? 8 : 9;
    FUZZ_CHECK(std::search(script.reply.begin(), script.reply.end(), abVersion,
                           abVersion + nText) != script.reply.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    // The bytes on the line, parsed as a frame as they stand, and read by the query as the
    // script has them come.
    const SerialScript script = DecodeSerialScript(pData, nSize);
    CheckFrameParsers(script.reply.data(), script.reply.size());
    CheckQuery(script);
    return 0;
}
