#pragma once

#include "dispfw/mpsse_link.h"

#include <array>
#include <cstdint>
#include <vector>

// Register accesses that belong together, sent by the fast link as one command stream (or as
// few as the chip's buffer allows, never cutting an access that fits a stream of its own) with
// one send-immediate and one read of all their answers. On the exact link each access runs at
// once, one round trip per byte. This is the one place that looks at the link's mode: the
// register operations (dispfw/i2c_registers.h) are groups of one access. Either way the
// accesses reach the bus in the order given. Values read are in place, and the results below
// are known, once the group has run: by AllAcked, AllArrived, Run or its end. A NACK or a
// missing answer changes no later access: they go out as they would one at a time.
class CRegGroup {
public:
    explicit CRegGroup(CMpsseLink& link);
    ~CRegGroup();
    CRegGroup(const CRegGroup&) = delete;
    CRegGroup& operator=(const CRegGroup&) = delete;

    void Write(uint8_t reg, uint8_t value);
    // *pValue receives the register, or 0 when its answer did not arrive (*pArrived tells).
    void Read(uint8_t reg, uint8_t* pValue, bool* pArrived = nullptr);
    // Streams the bytes into the engine's data port in one transfer.
    void Burst(const uint8_t* pData, uint32_t nCount);

    // Sends what is queued and fetches its answers.
    void Run();
    // Every byte written so far acknowledged (the acknowledges of reads do not count).
    bool AllAcked();
    // The answer of every read so far arrived.
    bool AllArrived();

private:
    enum class ESlot { kAck, kIgnoredAck, kData };
    struct Slot {
        ESlot kind;
        uint8_t* pDst;
        bool* pArrived;
    };

    // The exact link's accesses: each at once, one round trip per byte.
    bool WriteNow(uint8_t reg, uint8_t value);
    bool ReadNow(uint8_t reg, uint8_t* pValue);
    bool BurstNow(const uint8_t* pData, uint32_t nCount);

    void Reserve(uint32_t nCmdBytes, uint32_t nAnswers);
    void MakeRoom(uint32_t nCmdBytes, uint32_t nAnswers);
    void StreamStart();
    void StreamStop();
    void StreamWrite(uint8_t b, bool bCounted);
    void StreamRead(bool bLast, uint8_t* pDst, bool* pArrived);

    CMpsseLink& m_link;
    std::vector<Slot> m_slots;
    // Filled by the stream's read up to the answers that arrived; only those are looked at.
    std::array<uint8_t, CMpsseLink::kFastAnswerLimit> m_answers;
    bool m_bAllAcked = true;
    bool m_bAllArrived = true;
};
