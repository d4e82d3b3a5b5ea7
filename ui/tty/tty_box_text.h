#pragma once

// A message box drawn in the terminal: its title line, each line of its text, and the prompt
// that names its buttons; then the answer on the prompt's line.

#include "ui/tty/tty_console.h"

#include <cstdint>
#include <string>

// The kind of box its icon makes it: "Error", "Information", or "Warning" (also for a box
// without an icon of its own).
const wchar_t* BoxKindName(uint32_t uStyle);

// The title, the text ("\r\n" and "\n" both end a line) and the prompt, left open for the
// answer.
void PrintBox(CTtyConsole& console, const std::wstring& strTitle, const wchar_t* pszText,
              uint32_t uStyle);

// "OK", "Cancel", "Yes", "No" ("?" for anything else).
std::wstring BoxAnswerName(int nAnswer);
