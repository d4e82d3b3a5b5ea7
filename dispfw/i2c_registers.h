#pragma once

#include "dispfw/mpsse_link.h"
#include "dispfw/reg_group.h"
#include "wire/engine_registers.h"

#include <chrono>
#include <cstdint>

// The I2C register protocol of the display's flash programming engine, clocked by the host
// through the MPSSE link: SCL on bit 0 of the low data byte, SDA driven on bit 1 and sampled
// on bit 2. The engine answers at the 7-bit address 0x4A.

// The register operations work on either link mode (CMpsseLink::Mode) and put the same bits on
// the bus in both: each is a group of one access (dispfw/reg_group.h), which the exact link
// runs one round trip per byte and the fast link as one stream. The pins' side of I2C is
// dispfw/i2c_framing.h.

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

// The banked write as part of a group.
void WriteBankedReg(CRegGroup& group, uint8_t bank, uint8_t index, uint8_t value);
