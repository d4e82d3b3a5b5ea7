#pragma once

// The terminal's input side: keys (or, from a pipe or file, lines) and the signals that ask the
// program to stop, handed to the UI host as keys. The only place of the front-end that talks to
// the operating system.

#include "platform/terminal_keys.h"

#include <atomic>
#include <memory>
#include <thread>

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is not open, so that no file the
// program opens later (a library's internal descriptor) is taken for its input or output. Call
// it first thing.
void OpenStandardDescriptors();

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

// Splits piped input into keys: the first character of each line counts, an empty line is
// Enter. Only that character is kept, however long the line.
class CLineKeys {
public:
    // Feeds bytes; each finished line posts its key.
    void Feed(const char* pData, size_t nSize, ITerminalKeySink& host);
    // The input has ended: a last line without its line end still counts.
    void Finish(ITerminalKeySink& host);

private:
    char m_cFirst = 0;
    size_t m_nChars = 0; // characters of the current line so far, counted up to 2
};

// Holds off every signal that would end the process by default and can be caught: while an
// update runs, nothing but its own end may end the program. A hang-up (the terminal went
// away) ends the input; every other such signal asks the dialog to close, which it refuses
// while an update runs.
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
