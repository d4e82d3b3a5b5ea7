#pragma once

// The dialog drawn as text: the lines that show its state between events, and the progress bar.

#include "ui/tty/tty_dialog_model.h"

#include <string>

// The progress bar as text: the caption "%s[%u%%]" on a bar filled up to the position. On a
// TTY the caption is centred on the bar and the filled part is in reverse video; elsewhere the
// bar is '#' and '-' followed by the caption. An empty range fills nothing.
std::wstring RenderProgressText(const std::wstring& strCaption, int nLower, int nUpper, int nPos,
                                bool bTty, int nWidth = 40);

// The model's progress bar, under the caption that is its control text.
std::wstring RenderProgress(const CTtyDialogModel& model, bool bTty);

// The dialog as the terminal shows it between events: the device list, the package list, the
// "Update to " line and whether Update is enabled; with bKeys, the keys that can be used too.
std::wstring RenderDialog(const CTtyDialogModel& model, bool bKeys);
