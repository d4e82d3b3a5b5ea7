#pragma once

// The commands in the bytes written to a channel in MPSSE mode, as the engine reads them: how
// long each is, and a text that names it with its arguments, so that a recorded trace reads as
// commands. The bytes come from a file a user sent, so nothing here reads past what it is given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How many bytes the command that starts at p[0] takes, its opcode and arguments together;
// n (at least 1) is how many bytes there are from p on. It may be more than n: the command
// goes on beyond them. When the length itself lies beyond them (a byte shift that writes, with
// fewer than 3 bytes), it is 3, the length of what still has to come before it is known.
size_t MpsseCommandLength(const uint8_t* p, size_t n);

// The commands in the n bytes at p, one text each, in order:
//   shift-out|shift-in|shift-out-in bytes=N|bits=N msb-first|lsb-first
//       [out=rising|falling] [in=rising|falling] [data=<hex>]
//                                      a data shift: its direction, how much it clocks, the
//                                      edges it drives and samples on, the data it drives
//   set-low-byte value=0xNN direction=0xNN, set-high-byte value=0xNN direction=0xNN
//   read-low-byte, read-high-byte, clock-divisor N, send-immediate
//   loopback-on|off, divide-by-5-on|off, three-phase-on|off, adaptive-clock-on|off
//   sync 0xNN                          an opcode the link sends unknown on purpose
//   unknown 0xNN                       an opcode the engine does not know (it answers
//                                      0xfa and the opcode, and reads on at the next byte)
//   cut <command>: M of N bytes        the last command, whose remaining bytes are not there
//                                      ("of at least 3 bytes" when its length is not there)
std::vector<std::string> DecodeMpsseCommands(const uint8_t* p, size_t n);
