#pragma once

// I2C on the MPSSE's pins: the bytes that make a start, a stop, a byte written with its
// acknowledge sampled, and a byte read with its acknowledge given. SCL is bit 0 of the low
// data byte, SDA is driven on bit 1 and sampled on bit 2.
//
// The queueing functions write into any sink with a Queue(uint8_t): the link, or a count of
// bytes, so that the size of each piece is what it queues and never a number kept beside it.
// The I2c... functions after them are the exact link's: each byte a round trip.

#include "dispfw/mpsse_link.h"
#include "wire/mpsse_opcodes.h"

#include <cstdint>

namespace i2c_framing {

// Low data byte: SCL is bit 0, SDA out bit 1.
inline constexpr uint8_t kSclHighSdaHigh = 0x03;
inline constexpr uint8_t kSclHighSdaLow = 0x01;
inline constexpr uint8_t kBothLow = 0x00;
inline constexpr uint8_t kDriveSclSda = 0x03;
inline constexpr uint8_t kDriveScl = 0x01;
inline constexpr uint8_t kDriveNone = 0x00;

template <class Sink> constexpr void QueuePins(Sink& out, uint8_t value, uint8_t direction)
{
    out.Queue(kMpsseSetLowByte);
    out.Queue(value);
    out.Queue(direction);
}

// Each state is queued four times so that the bus sees it long enough.
template <class Sink> constexpr void QueuePinsStretched(Sink& out, uint8_t value, uint8_t direction)
{
    for (int i = 0; i < 4; ++i)
        QueuePins(out, value, direction);
}

} // namespace i2c_framing

// The bytes of a start (or repeated start) condition.
template <class Sink> constexpr void QueueI2cStart(Sink& out)
{
    using namespace i2c_framing;
    QueuePinsStretched(out, kSclHighSdaHigh, kDriveSclSda);
    QueuePinsStretched(out, kSclHighSdaLow, kDriveSclSda);
    QueuePinsStretched(out, kBothLow, kDriveSclSda);
}

// The bytes of a stop condition, which leave both lines released.
template <class Sink> constexpr void QueueI2cStop(Sink& out)
{
    using namespace i2c_framing;
    QueuePinsStretched(out, kSclHighSdaLow, kDriveSclSda);
    QueuePinsStretched(out, kSclHighSdaHigh, kDriveSclSda);
    QueuePins(out, kBothLow, kDriveNone);
}

// The bytes that clock one byte out and sample its acknowledge into the read queue.
template <class Sink> constexpr void QueueI2cWriteByte(Sink& out, uint8_t b)
{
    using namespace i2c_framing;
    QueuePins(out, kBothLow, kDriveSclSda);
    out.Queue(kMpsseBytesOutFalling);
    out.Queue(0x00);
    out.Queue(0x00);
    out.Queue(b);
    // SDA is released so that the device can pull it low for its acknowledge.
    QueuePins(out, kBothLow, kDriveScl);
    out.Queue(kMpsseBitsInRising);
    out.Queue(0x00);
}

// The bytes that clock one byte in and answer it: an acknowledge, or for the last byte a
// not-acknowledge, which tells the device to stop sending.
template <class Sink> constexpr void QueueI2cReadByte(Sink& out, bool bLast)
{
    using namespace i2c_framing;
    QueuePins(out, kBothLow, kDriveScl);
    out.Queue(kMpsseBytesInRising);
    out.Queue(0x00);
    out.Queue(0x00);
    QueuePins(out, kBothLow, kDriveSclSda);
    out.Queue(kMpsseBitsOutFalling);
    out.Queue(0x00);
    out.Queue(bLast ? 0xFF : 0x00);
    QueuePins(out, kBothLow, kDriveScl);
}

namespace i2c_framing {

// A sink that only counts what is queued into it.
struct CByteCount {
    uint32_t n = 0;
    constexpr void Queue(uint8_t) { ++n; }
};

template <class F> constexpr uint32_t BytesQueuedBy(F queue)
{
    CByteCount count;
    queue(count);
    return count.n;
}

} // namespace i2c_framing

// The command bytes of each piece, as the functions above queue them.
inline constexpr uint32_t kI2cStartBytes =
    i2c_framing::BytesQueuedBy([](auto& out) { QueueI2cStart(out); });
inline constexpr uint32_t kI2cStopBytes =
    i2c_framing::BytesQueuedBy([](auto& out) { QueueI2cStop(out); });
inline constexpr uint32_t kI2cWriteByteBytes =
    i2c_framing::BytesQueuedBy([](auto& out) { QueueI2cWriteByte(out, 0); });
inline constexpr uint32_t kI2cReadByteBytes =
    i2c_framing::BytesQueuedBy([](auto& out) { QueueI2cReadByte(out, true); });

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
