#pragma once

// The terminal's output side. The core's texts are wide; they become UTF-8 here, at the edge
// (core/utf8.h). On a TTY the progress line is redrawn in place; anywhere else every line is
// printed once and nothing but plain text is written.

#include "core/utf8.h"

#include <ostream>
#include <string>
#include <string_view>

class CTtyConsole {
public:
    CTtyConsole(std::ostream& out, bool bTty) : m_out(out), m_bTty(bTty) {}

    bool IsTty() const { return m_bTty; }

    // A whole line of its own.
    void Line(std::wstring_view text);
    // Text the user answers on the same line (a box's prompt); Answer ends that line.
    void Prompt(std::wstring_view text);
    void Answer(std::wstring_view text);
    // The progress line: redrawn in place on a TTY, one line per call elsewhere.
    void Progress(std::wstring_view text);

private:
    void CloseOpenLine();

    std::ostream& m_out;
    bool m_bTty;
    enum class EOpenLine { kNone, kPrompt, kProgress };
    EOpenLine m_open = EOpenLine::kNone;
};
