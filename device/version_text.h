#pragma once

#include <cstdint>

// The display's version text "NN.NN.NN" as a version number of six 4-bit decimal digits:
// "01.04.00" gives 0x010400. Positions 2 and 5 are separators and are not looked at, nor is
// anything after position 7. The text is what the display sent: digits are not checked, each
// character, taken as a signed 8-bit code, minus '0' is one digit's term.
uint32_t DispFwVersionFromText(const uint8_t (&abText)[9]);
