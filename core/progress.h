#pragma once

// Receives the progress of a long operation. The caption must outlive the program's use of
// it: writers pass string literals.
class IProgressBarCtrl {
public:
    virtual void SetProgress(float fPercent, const wchar_t* pszCaption) = 0;

protected:
    ~IProgressBarCtrl() = default;
};
