#include "ui/tty/tty_box_text.h"

#include "platform/ui_host.h"
#include "ui/tty/tty_box_keys.h"

const wchar_t* BoxKindName(uint32_t uStyle)
{
    switch (uStyle & kMbIconMask) {
    case kMbIconError:
        return L"Error";
    case kMbIconInformation:
        return L"Information";
    default:
        return L"Warning";
    }
}

void PrintBox(CTtyConsole& console, const std::wstring& strTitle, const wchar_t* pszText,
              uint32_t uStyle)
{
    console.Line(L"-- " + strTitle + L" --");
    std::wstring strLine;
    for (const wchar_t* p = pszText != nullptr ? pszText : L""; *p != L'\0'; ++p) {
        if (*p == L'\r')
            continue;
        if (*p == L'\n') {
            console.Line(strLine);
            strLine.clear();
        } else {
            strLine += *p;
        }
    }
    if (!strLine.empty())
        console.Line(strLine);

    std::wstring strPrompt;
    switch (BoxButtonsOf(uStyle)) {
    case ETtyBoxButtons::kOk:
        strPrompt = L"[O]K";
        break;
    case ETtyBoxButtons::kOkCancel:
        strPrompt = BoxSecondIsDefault(uStyle) ? L"[O]K / [C]ancel (Enter: Cancel)"
                                               : L"[O]K / [C]ancel (Enter: OK)";
        break;
    case ETtyBoxButtons::kYesNo:
        strPrompt =
            BoxSecondIsDefault(uStyle) ? L"[Y]es / [N]o (Enter: No)" : L"[Y]es / [N]o (Enter: Yes)";
        break;
    }
    console.Prompt(strPrompt + L"? ");
}

std::wstring BoxAnswerName(int nAnswer)
{
    switch (nAnswer) {
    case kIdOk:
        return L"OK";
    case kIdCancel:
        return L"Cancel";
    case kIdYes:
        return L"Yes";
    case kIdNo:
        return L"No";
    default:
        return L"?";
    }
}
