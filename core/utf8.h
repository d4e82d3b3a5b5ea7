#pragma once

// The system's texts are wide; a front-end that speaks UTF-8 (a terminal, a file, a command
// line) converts at its own edge, with these. Where wchar_t has 16 bits (Windows) a wide text
// is UTF-16 and surrogate pairs make one character; elsewhere each wchar_t is one character.
// Nothing is dropped: what does not convert (a lone surrogate, a value beyond U+10FFFF, bytes
// that are no UTF-8, an overlong or surrogate encoding) becomes U+FFFD.

#include <string>
#include <string_view>

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);
