#pragma once

// The terminal's input side: keys (or, from a pipe or file, lines) and the signals that ask the
// program to stop, handed to the UI host as keys. The only place of the front-end that talks to
// the operating system.

#include "platform/terminal_keys.h"

#include <atomic>
#include <memory>
#include <thread>

bool StdinIsTerminal();
bool StdoutIsTerminal();
// A reader that goes away (a pager closed early) must not end the program halfway through an
// update; writes to it then just fail.
void IgnoreBrokenPipe();

enum class ETerminalInput {
    kNone,        // neither standard input nor signals (a caller that drives the host itself)
    kSignalsOnly, // standard input is not read (the boxes answer themselves)
    kKeys,        // a terminal: one key at a time, without echo
    kLines,       // a pipe or file: the first character of each line is a key, "" is Enter
};

class CTerminalInput {
public:
    CTerminalInput(ITerminalKeySink& host, ETerminalInput mode);
    // Stops reading and puts the terminal back as it was.
    ~CTerminalInput();
    CTerminalInput(const CTerminalInput&) = delete;
    CTerminalInput& operator=(const CTerminalInput&) = delete;

private:
    struct CSavedState;
    void ReadLoop();

    ITerminalKeySink& m_host;
    const ETerminalInput m_mode;
    std::unique_ptr<CSavedState> m_pSaved;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};
