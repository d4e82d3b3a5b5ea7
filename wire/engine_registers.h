#pragma once

// The display's flash programming engine as the host sees it on the I2C bus: its bus address,
// the registers the updater touches and the values it writes into them. The register layer,
// the flash sequences and the simulated engine all speak in these names, so a number on the
// wire is spelled once. Registers without a known role beyond the set-up keep their number in
// their name.

#include <cstdint>

// The engine answers at the 7-bit address 0x4A.
inline constexpr uint8_t kEngineWriteAddress = 0x94;
inline constexpr uint8_t kEngineReadAddress = 0x95;

// Registers.
inline constexpr uint8_t kRegCommand = 96;     // command control; bit 0 busy
inline constexpr uint8_t kRegOpcode = 97;      // flash opcode of the command
inline constexpr uint8_t kRegConfig98 = 98;    // set-up of the bridge to the flash
inline constexpr uint8_t kRegConfig99 = 99;    // set-up of the bridge to the flash
inline constexpr uint8_t kRegStartHigh = 100;  // range start, bits 23-16 (status value too)
inline constexpr uint8_t kRegStartMid = 101;   // range start, bits 15-8
inline constexpr uint8_t kRegStartLow = 102;   // range start, bits 7-0
inline constexpr uint8_t kRegConfig106 = 106;  // set-up of the bridge; read once first, unused
inline constexpr uint8_t kRegConfig107 = 107;  // set-up of the bridge; read once first, unused
inline constexpr uint8_t kRegConfig108 = 108;  // set-up of the bridge; read once first, unused
inline constexpr uint8_t kRegPageOpcode = 109; // flash opcode of a page program
inline constexpr uint8_t kRegControl = 111;    // engine control and status
inline constexpr uint8_t kRegDataPort = 112;   // page data, taken as a stream
inline constexpr uint8_t kRegPageMode = 113;   // how page data is taken
inline constexpr uint8_t kRegEndHigh = 114;    // range end (inclusive), bits 23-16
inline constexpr uint8_t kRegEndMid = 115;     // range end, bits 15-8
inline constexpr uint8_t kRegEndLow = 116;     // range end, bits 7-0
inline constexpr uint8_t kRegChecksum = 117;   // the engine's CRC-8 of the range
inline constexpr uint8_t kRegConfig237 = 237;  // set-up of the bridge to the flash
inline constexpr uint8_t kRegAccess = 238;     // flash access
inline constexpr uint8_t kRegBankIndex = 244;  // banked access: index, or the bank selector
inline constexpr uint8_t kRegBankValue = 245;  // banked access: value

// Command control (register 96): each command is armed and then started.
inline constexpr uint8_t kCommandWriteStatusArm = 0x68;
inline constexpr uint8_t kCommandWriteStatusGo = 0x69;
inline constexpr uint8_t kCommandEraseArm = 0xB8;
inline constexpr uint8_t kCommandEraseGo = 0xB9;
inline constexpr uint8_t kCommandBusy = 0x01;

// The serial flash's own opcodes, which the engine runs for the host.
inline constexpr uint8_t kFlashOpWriteStatus = 0x01;
inline constexpr uint8_t kFlashOpPageProgram = 0x02;
inline constexpr uint8_t kFlashOpBlockErase = 0xD8;

// Values of the flash's status register.
inline constexpr uint8_t kFlashStatusUnprotected = 0x00;
inline constexpr uint8_t kFlashStatusProtected = 0xFF;

// Engine control and status (register 111).
inline constexpr uint8_t kControlHandshake = 0x80;
inline constexpr uint8_t kControlChecksumBusy = 0x04;
inline constexpr uint8_t kControlPageReady = 0x10;
inline constexpr uint8_t kControlPageBusy = 0x20;
inline constexpr uint8_t kControlProgramPage = 0xA0;

// Page mode (register 113) before the pages of a block.
inline constexpr uint8_t kPageModeStream = 0xFF;

// Flash access (register 238).
inline constexpr uint8_t kAccessOpen = 0x04;
inline constexpr uint8_t kAccessClosed = 0x02;

// The bridge to the flash as the engine must be set up for it.
inline constexpr uint8_t kConfig106Value = 0x03;
inline constexpr uint8_t kConfig107Value = 0x0B;
inline constexpr uint8_t kConfig108Value = 0x00;
inline constexpr uint8_t kConfig98Value = 0x06;
inline constexpr uint8_t kConfig99Value = 0x50;
inline constexpr uint8_t kConfig237Value = 0x88;

// Banked access: this index in register 244 selects the bank named in register 245.
inline constexpr uint8_t kBankSelect = 0x9F;
// The banked register the handshake sets, and its value.
inline constexpr uint8_t kHandshakeBank = 0x06;
inline constexpr uint8_t kHandshakeIndex = 0xA0;
inline constexpr uint8_t kHandshakeValue = 0x74;
// Banked pair n: its enable in one bank, its value in the other.
inline constexpr uint8_t kPairEnableBank = 0x10;
inline constexpr uint8_t kPairEnableIndexBase = 0x30;
inline constexpr uint8_t kPairValueBank = 0xFE;
inline constexpr uint8_t kPairValueIndexBase = 0x20;
// The banked pairs the writer sets: 6 while flash access is open, 8 once, 4 per block.
inline constexpr uint8_t kPairFlashAccess = 6;
inline constexpr uint8_t kPairImage = 8;
inline constexpr uint8_t kPairBlock = 4;
