#pragma once

// The about box that the dialog's system menu opens: the program's name and version.

#include "app/dialog_view.h"

inline constexpr const wchar_t* kAboutBoxCaption = L"About VQ Display updater";
inline constexpr const wchar_t* kAboutBoxVersion = L"VQ Display updater, Version 1.04.00";
inline constexpr const wchar_t* kAboutBoxCopyright = L"Copyright (C) VQ Display updater authors";

class CAboutDlg {
public:
    explicit CAboutDlg(IAboutBoxView& view) : m_view(view) {}

    // Shows the box modally over the dialog; OK and Cancel end it.
    int DoModal();

private:
    IAboutBoxView& m_view;
};
