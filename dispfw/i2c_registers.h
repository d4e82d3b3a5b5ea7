#pragma once

#include "dispfw/engine_registers.h"
#include "dispfw/mpsse_link.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

// The I2C register protocol of the display's flash programming engine, clocked by the host
// through the MPSSE link: SCL on bit 0 of the low data byte, SDA driven on bit 1 and sampled
// on bit 2. The engine answers at the 7-bit address 0x4A.

// The byte-level primitives below are the exact link's: each byte a round trip. The register
// operations after them work on either link mode (CMpsseLink::Mode) and put the same bits on
// the bus in both.

// Queues a start (or repeated start) condition; it goes out with the next byte write.
void I2cStart(CMpsseLink& link);
// Queues a stop condition, releases both lines and sends everything queued.
void I2cStop(CMpsseLink& link);
// Clocks one byte out and its acknowledge in: true when the device held SDA low.
bool I2cWriteByte(CMpsseLink& link, uint8_t b);
// Clocks out every byte, even after one was not acknowledged: true when all were.
bool I2cWriteBytes(CMpsseLink& link, const uint8_t* pData, uint32_t nCount);
// Clocks nCount bytes in, acknowledging all but the last. True when every byte arrived; a
// byte that did not arrive is stored as 0.
bool I2cReadBytes(CMpsseLink& link, uint8_t* pDst, uint32_t nCount);

// Single register write: true when all three bytes were acknowledged.
bool WriteReg(CMpsseLink& link, uint8_t reg, uint8_t value);
// Register read through a repeated start. *pValue receives the register, or 0 when the answer
// did not arrive; the result tells which.
bool ReadReg(CMpsseLink& link, uint8_t reg, uint8_t* pValue);
// Streams nCount bytes into the engine's data port in one transfer.
bool WriteRegBurst(CMpsseLink& link, const uint8_t* pData, uint32_t nCount);
// Reads reg up to nReads times, without pauses, until (value & mask) == (expected & mask). A
// read whose answer did not arrive never meets the condition.
bool PollReg(CMpsseLink& link, uint8_t reg, uint8_t mask, uint8_t expected, int32_t nReads);
// The same, but a poll that has used up its reads goes on reading until floor has passed on
// the link's clock since it began: it fails only when both its count and its floor have run
// out. The reads past the count stop at once when the device is lost or the run stopped. A
// count below 1 reads nothing, whatever the floor.
bool PollReg(CMpsseLink& link, uint8_t reg, uint8_t mask, uint8_t expected, int32_t nReads,
             std::chrono::microseconds floor);
// reg = (reg & andMask) | orMask.
void ModifyReg(CMpsseLink& link, uint8_t reg, uint8_t andMask, uint8_t orMask);
// Writes a register of a bank through the index and value registers; the bank is selected
// again before every write.
void WriteBankedReg(CMpsseLink& link, uint8_t bank, uint8_t index, uint8_t value);

// Register accesses that belong together, sent by the fast link as one command stream (or as
// few as the chip's buffer allows, never cutting an access that fits a stream of its own) with
// one send-immediate and one read of all their answers. On the exact link each access runs at
// once, one round trip per byte, exactly as WriteReg, ReadReg and WriteRegBurst do. Either way
// the accesses reach the bus in the order given. Values read are in place, and the results
// below are known, once the group has run: by AllAcked, AllArrived, Run or its end. A NACK or
// a missing answer changes no later access: they go out as they would one at a time.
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

    void Reserve(uint32_t nCmdBytes, uint32_t nAnswers);
    void MakeRoom(uint32_t nCmdBytes, uint32_t nAnswers);
    void StreamStart();
    void StreamStop();
    void StreamWrite(uint8_t b, bool bCounted);
    void StreamRead(bool bLast, uint8_t* pDst, bool* pArrived);

    CMpsseLink& m_link;
    std::vector<Slot> m_slots;
    std::array<uint8_t, CMpsseLink::kFastAnswerLimit> m_answers{};
    bool m_bAllAcked = true;
    bool m_bAllArrived = true;
};

// The banked write as part of a group.
void WriteBankedReg(CRegGroup& group, uint8_t bank, uint8_t index, uint8_t value);
