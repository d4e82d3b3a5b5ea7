#include "ui/tty/tty_console.h"

void CTtyConsole::CloseOpenLine()
{
    if (m_open != EOpenLine::kNone) {
        m_out << '\n';
        m_open = EOpenLine::kNone;
    }
}

void CTtyConsole::Line(std::wstring_view text)
{
    CloseOpenLine();
    m_out << ToUtf8(text) << '\n';
    m_out.flush();
}

void CTtyConsole::Prompt(std::wstring_view text)
{
    CloseOpenLine();
    m_out << ToUtf8(text);
    m_out.flush();
    m_open = EOpenLine::kPrompt;
}

void CTtyConsole::Answer(std::wstring_view text)
{
    if (m_open != EOpenLine::kPrompt) {
        Line(text);
        return;
    }
    m_out << ToUtf8(text) << '\n';
    m_out.flush();
    m_open = EOpenLine::kNone;
}

void CTtyConsole::Progress(std::wstring_view text)
{
    if (!m_bTty) {
        Line(text);
        return;
    }
    if (m_open == EOpenLine::kPrompt)
        CloseOpenLine();
    // Carriage return and erase-to-end redraw the one progress line in place.
    m_out << '\r' << ToUtf8(text) << "\x1b[K";
    m_out.flush();
    m_open = EOpenLine::kProgress;
}
