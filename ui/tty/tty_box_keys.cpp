#include "ui/tty/tty_box_keys.h"

#include "platform/terminal_keys.h"
#include "platform/ui_host.h"

#include <cwctype>

ETtyBoxButtons BoxButtonsOf(uint32_t uStyle)
{
    switch (uStyle & kMbButtonMask) {
    case kMbOkCancel:
        return ETtyBoxButtons::kOkCancel;
    case kMbYesNo:
        return ETtyBoxButtons::kYesNo;
    default:
        return ETtyBoxButtons::kOk;
    }
}

bool BoxSecondIsDefault(uint32_t uStyle)
{
    return (uStyle & kMbDefButton2) != 0;
}

int MessageBoxAnswerForKey(uint32_t uStyle, int nKey)
{
    const int nLower = nKey >= 0 && nKey < 0x80 ? std::towlower(static_cast<wint_t>(nKey)) : nKey;
    switch (BoxButtonsOf(uStyle)) {
    case ETtyBoxButtons::kOk:
        if (nLower == 'o' || nLower == ' ' || nKey == kKeyEnter || nKey == kKeyEscape ||
            nKey == kKeyInterrupt)
            return kIdOk;
        return 0;
    case ETtyBoxButtons::kOkCancel:
        if (nLower == 'o')
            return kIdOk;
        if (nLower == 'c' || nKey == kKeyEscape || nKey == kKeyInterrupt)
            return kIdCancel;
        if (nKey == kKeyEnter)
            return BoxSecondIsDefault(uStyle) ? kIdCancel : kIdOk;
        return 0;
    case ETtyBoxButtons::kYesNo:
        if (nLower == 'y')
            return kIdYes;
        // A question cannot be escaped, but an interrupt takes the answer that changes nothing.
        if (nLower == 'n' || nKey == kKeyInterrupt)
            return kIdNo;
        if (nKey == kKeyEnter)
            return BoxSecondIsDefault(uStyle) ? kIdNo : kIdYes;
        return 0;
    }
    return 0;
}

int MessageBoxAutomaticAnswer(uint32_t uStyle, ETtyAnswers answers)
{
    const bool bYes = answers == ETtyAnswers::kYes;
    switch (BoxButtonsOf(uStyle)) {
    case ETtyBoxButtons::kOkCancel:
        return bYes ? kIdOk : kIdCancel;
    case ETtyBoxButtons::kYesNo:
        return bYes ? kIdYes : kIdNo;
    case ETtyBoxButtons::kOk:
        break;
    }
    return kIdOk;
}
