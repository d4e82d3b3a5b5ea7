#pragma once

// The MPSSE's command opcodes, as the FTDI chip's engine reads them from the bytes written to
// a channel in MPSSE mode: the link and the I2C framing queue them, the simulated engine
// carries them out. Each is followed by the argument bytes its comment names.

#include <cstdint>

// Data shifting: the opcode is made of these bits (6 and 7 clear, 4 or 5 set), followed by a
// length (bytes: two bytes, count - 1, low first; bits: one byte, count - 1) and, when it
// writes, the data.
inline constexpr uint8_t kMpsseShiftOutFalling = 0x01; // data out on the falling clock edge
inline constexpr uint8_t kMpsseShiftBits = 0x02;       // a count of bits, not of bytes
inline constexpr uint8_t kMpsseShiftInFalling = 0x04;  // data in on the falling clock edge
inline constexpr uint8_t kMpsseShiftLsbFirst = 0x08;   // least significant bit first
inline constexpr uint8_t kMpsseShiftWrite = 0x10;      // drives data out
inline constexpr uint8_t kMpsseShiftRead = 0x20;       // samples data in, one answer byte each

// The shifts the I2C framing uses: most significant bit first, out on the falling edge so the
// level is settled while SCL is high, in on the rising edge.
inline constexpr uint8_t kMpsseBytesOutFalling = kMpsseShiftWrite | kMpsseShiftOutFalling;
inline constexpr uint8_t kMpsseBitsOutFalling =
    kMpsseShiftWrite | kMpsseShiftBits | kMpsseShiftOutFalling;
inline constexpr uint8_t kMpsseBytesInRising = kMpsseShiftRead;
inline constexpr uint8_t kMpsseBitsInRising = kMpsseShiftRead | kMpsseShiftBits;

// Whether an opcode is a data shift; the TMS shifts (bit 6) are not.
constexpr bool IsMpsseDataShift(uint8_t op)
{
    return (op & 0xC0) == 0 && (op & (kMpsseShiftWrite | kMpsseShiftRead)) != 0;
}

// Pins, clock and flow.
inline constexpr uint8_t kMpsseSetLowByte = 0x80;   // value, direction (1: output)
inline constexpr uint8_t kMpsseReadLowByte = 0x81;  // answers the low byte's levels
inline constexpr uint8_t kMpsseSetHighByte = 0x82;  // value, direction
inline constexpr uint8_t kMpsseReadHighByte = 0x83; // answers the high byte's levels
inline constexpr uint8_t kMpsseLoopbackOn = 0x84;   // data out fed back to data in
inline constexpr uint8_t kMpsseLoopbackOff = 0x85;
inline constexpr uint8_t kMpsseClockDivisor = 0x86;  // divisor low, divisor high
inline constexpr uint8_t kMpsseSendImmediate = 0x87; // answers go to the host now
inline constexpr uint8_t kMpsseDivideBy5Off = 0x8A;  // 60 MHz master clock
inline constexpr uint8_t kMpsseDivideBy5On = 0x8B;   // 12 MHz master clock
inline constexpr uint8_t kMpsseThreePhaseOn = 0x8C;  // data held for a third of a period
inline constexpr uint8_t kMpsseThreePhaseOff = 0x8D;
inline constexpr uint8_t kMpsseAdaptiveClockOn = 0x96; // clock waits for RTCK
inline constexpr uint8_t kMpsseAdaptiveClockOff = 0x97;

// The engine's answer to an opcode it does not know: this byte, then the opcode.
inline constexpr uint8_t kMpsseBadCommandEcho = 0xFA;

// Two opcodes the engine does not know, written on purpose when the link starts: the echo of
// each proves that the engine reads the byte stream in step with the host.
inline constexpr uint8_t kMpsseSyncFirst = 0xAA;
inline constexpr uint8_t kMpsseSyncSecond = 0xAB;
