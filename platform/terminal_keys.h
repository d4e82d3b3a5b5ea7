#pragma once

// The terminal's keyboard, as the terminal front-end's loop takes it: the OS side
// (platform/linux/terminal_input.h) reads keys, lines and stop signals and hands them on as
// keys; the front-end's UI host queues them for its UI thread.

#include <vector>

// Keys as the loop hands them on: printable characters as themselves, and these.
inline constexpr int kKeyEnter = '\n';
inline constexpr int kKeyEscape = 0x1B;
inline constexpr int kKeyInterrupt = 0x03; // Ctrl-C, or a signal asking the program to stop
inline constexpr int kKeyEndOfInput = -1;  // nothing more will come from the input
// With the simulated display, in the dialog and in any box: "a device changed now" (the
// display stays attached) and "the display was unplugged now".
inline constexpr int kKeySimulatedDeviceChange = '!';
inline constexpr int kKeySimulatedUnplug = '-';

class ITerminalKeySink {
public:
    // Called on the input's reader thread for every key, with kKeyInterrupt when a signal asks
    // the program to stop and kKeyEndOfInput once when the input has ended. Queues the key
    // for the UI thread and returns at once; a key that comes after the loop has ended is
    // dropped.
    virtual void PostKey(int nKey) = 0;
    // The keys of one read, in their order. A sink that can queues them at once, so that the
    // UI thread never sees a part of them: a burst of keys that came together is handled as
    // one, however late the reader's thread runs.
    virtual void PostKeys(const std::vector<int>& keys)
    {
        for (const int nKey : keys)
            PostKey(nKey);
    }

protected:
    ~ITerminalKeySink() = default;
};
