#pragma once

// What the dialog's progress bar shows for a report: the writer's caption followed by the
// percentage, "%s[%u%%]". Every program that shows the progress (the dialog, the simulator's
// commands) shows it through this one.

#include <string>

// The percentage the bar shows: truncated toward zero and kept within 0..100. A value that is
// not a number shows as 0 rather than whatever a conversion of it would yield.
unsigned ProgressBarPercent(float fPercent);

// "<caption>[<percent>%]"; a missing caption is empty.
std::wstring ProgressCaption(float fPercent, const wchar_t* pszCaption);
