/*
 * Converts a progress value to the bar's whole percentage. ProgressCaption builds on
 * ProgressBarPercent, so the caption and the bar show the same number.
 */
#include "app/progress_caption.h"

#include <cmath>

unsigned ProgressBarPercent(float fPercent)
{
    if (std::isnan(fPercent) || fPercent <= 0.0f)
        return 0;
    if (fPercent >= 100.0f)
        return 100;
    // Truncates rather than rounds: 99.9 shows as 99.
    return static_cast<unsigned>(fPercent);
}

std::wstring ProgressCaption(float fPercent, const wchar_t* pszCaption)
{
    std::wstring strCaption = pszCaption != nullptr ? pszCaption : L"";
    strCaption += L'[';
    strCaption += std::to_wstring(ProgressBarPercent(fPercent));
    strCaption += L"%]";
    return strCaption;
}
