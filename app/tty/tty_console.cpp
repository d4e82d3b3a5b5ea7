/*
 * Converts between wide strings and UTF-8, and writes the terminal's output through CTtyConsole,
 * which remembers whether the last line was left open by a prompt or by a progress bar. Line,
 * Prompt, Answer and Progress each close or continue that open line before they write. This puts a
 * prompt's answer on the prompt's own line, lets a progress bar redraw over itself on a terminal,
 * and starts any other output on a fresh line. Each write is flushed at once.
 */
#include "app/tty/tty_console.h"

#include <cstdint>

// Encodes each wchar_t as one code point in one to four bytes, and turns values above 0x10FFFF and
// lone surrogate values into U+FFFD. For example, U+00E9 takes the two-byte branch: 0xC0|(0xE9>>6)
// gives 0xC3 and 0x80|(0xE9&0x3F) gives 0xA9.
std::string ToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto cp = static_cast<uint32_t>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::wstring FromUtf8(std::string_view text)
{
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length. A stray continuation byte (0x80 to 0xBF) or a
        // byte from 0xF8 up gets 0 and is replaced.
        size_t nLen = b0 < 0x80           ? 1
                      : (b0 >> 5) == 0x6  ? 2
                      : (b0 >> 4) == 0xE  ? 3
                      : (b0 >> 3) == 0x1E ? 4
                                          : 0;
        // A bad or truncated sequence emits one U+FFFD and moves on by a single byte, so each of
        // its remaining bytes is judged again on its own.
        if (nLen == 0 || i + nLen > text.size()) {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        // The lead byte keeps its payload bits. With C3 A9, the mask 0x7F>>2 keeps 0x03, and the
        // loop then gives (0x03<<6)|0x29 = 0xE9.
        uint32_t cp = nLen == 1 ? b0 : b0 & (0x7F >> nLen);
        bool bValid = true;
        for (size_t k = 1; k < nLen; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                bValid = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!bValid) {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(cp);
        i += nLen;
    }
    return out;
}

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
    // Without an open prompt, the answer is printed as a line of its own.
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
    // Off a terminal the escape codes would show up as text, so each progress step becomes a line
    // of its own.
    if (!m_bTty) {
        Line(text);
        return;
    }
    // An open progress line is left as it is, so the carriage return overwrites it; only a prompt
    // is ended first.
    if (m_open == EOpenLine::kPrompt)
        CloseOpenLine();
    // Carriage return and erase-to-end redraw the one progress line in place.
    m_out << '\r' << ToUtf8(text) << "\x1b[K";
    m_out.flush();
    m_open = EOpenLine::kProgress;
}
