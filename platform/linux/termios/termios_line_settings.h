#pragma once

// Line settings of a COM port in a terminal's attributes and back: the termios port sets its
// terminal from them, and the far end of a pseudo-terminal line reads them from its slave.

#include "platform/serial_device.h"

#include <termios.h>

// Reads what a terminal's attributes say of the line settings (speed, character size, parity,
// stop bits, parity check, CTS and XON/XOFF flow control and characters) into pSettings; the
// other fields keep their values.
void LineSettingsFromTermios(const termios& tio, SerialLineSettings* pSettings);

// Writes the line settings into a terminal's attributes, in raw mode; false when the terminal
// cannot carry them (an unknown baud rate, DSR flow control, 1.5 stop bits).
bool TermiosFromLineSettings(const SerialLineSettings& settings, termios* pTio);
