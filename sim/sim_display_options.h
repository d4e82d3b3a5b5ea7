#pragma once

// What the simulated VQ Display reports and which faults it has, and the one grammar in which
// every command line that drives it (vqd-sim update, write-display and write-fx3, and the
// terminal program's --simulate) names them.
//
// A fault is NAME or NAME=VALUE: "serial=refuse", "fx3-transfer=3:1167", "unplug=120",
// "no-monitor". Each fault breaks a part of the display, and a command takes the faults of
// the parts it runs: write-display those of the bridge, write-fx3 those of the FX3 writer's
// road, an update all of them.

#include "sim/bridge_faults.h"
#include "sim/sim_fx3.h"
#include "sim/sim_serial_responder.h"
#include "sim/sim_version_protocol.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SimDisplayOptions {
    SimBridgeOptions bridge;
    std::optional<std::string> versionText = "01.02.00"; // none: the display never answers
    ESimSerialFault serialFault = ESimSerialFault::None;
    uint32_t nSerialParityByte = 0;          // this byte of every reply (from 1)
    std::optional<int64_t> nSerialLatencyUs; // from a query to its reply's first byte
    std::vector<SimReplyPause> serialPauses; // inside every reply
    uint16_t wFX3FwVersion = 0x0237;
    EFx3LinkSpeed speed = EFx3LinkSpeed::Super;
    uint32_t nFailFx3Transfer = 0;              // the k-th FX3 flash transfer fails (0: none)
    uint32_t dwFx3Error = CSimFx3::kErrorStall; // with this error code (0: the library leaves none)
    uint32_t nStuckFx3Transfer = 0;             // the k-th never completes (0: none)
    uint32_t nShortFx3Transfer = 0;             // the k-th moves half its bytes (0: none)
    bool bFx3DescriptorFails = false;           // reading the configuration descriptor fails
    std::optional<std::vector<uint8_t>> fx3Descriptor; // these bytes instead of the speed's
    bool bNoUsbHandle = false;
    bool bCameraVersionFails = false;
    bool bNoMonitor = false;
    uint32_t nDisplays = 1;       // more than one: a second bridge is attached as well
    uint32_t nOtherFtdi = 0;      // FTDI devices that are no display
    int64_t nFx3TransferUs = 125; // virtual time of one FX3 control transfer
};

// The runs a command makes, and so the faults it takes.
enum ESimFaultScope : unsigned {
    kSimFaultsOfDisplayWriter = 1, // the display image writer over the bridge
    kSimFaultsOfFx3Writer = 2,     // the USB speed check and the FX3 image writer
    kSimFaultsOfDiscovery = 4,     // finding the display and reading its versions
    kSimFaultsOfUpdate = 7,        // the whole update: discovery, both stages
};

// Applies one fault text to options; false, with a message in error, when it is not one of
// the grammar's or not one of the faults that uScope takes.
bool ParseSimFault(const std::string& faultText, unsigned uScope, SimDisplayOptions& options,
                   std::string& error);

// The options that the simulator's command lines share, for usage texts.
extern const char* const kSimDisplayOptionsUsage;

// Applies name when it is one of the simulated display's options that take no value (such as
// --slow-flash); false when it is none of them. Every command line that drives the display
// takes these, whatever else it takes.
bool ApplySimDisplayFlag(const std::string& name, SimDisplayOptions& options);

// Applies one command-line option of the simulated display (args[i], with its value in
// args[i + 1] where it takes one; i is moved past what was used). Returns 1 when the option
// was applied, 0 when it is not a display option, -1 with a message in error when it is one
// but its value is wrong.
int ApplySimDisplayOption(const std::vector<std::string>& args, size_t& i,
                          SimDisplayOptions& options, std::string& error);

// Gives the FX3 the faults of options (transfer, descriptor, USB handle, version call).
void ApplySimFx3Faults(const SimDisplayOptions& options, CSimFx3& fx3);

// Gives the serial line the version text and the faults of options (the reply, its timing,
// a parity error).
void ApplySimSerialFaults(const SimDisplayOptions& options, CSimSerialResponder& serial);

// Gives the display's controller on a line the simulator does not own (a pseudo-terminal) the
// version text and the reply fault of options; the timing and parity faults are the simulated
// port's own and do not apply there.
void ApplySimVersionProtocol(const SimDisplayOptions& options, CSimVersionProtocol& protocol);
