#include "app/about_box.h"

int CAboutDlg::DoModal()
{
    return m_view.ShowAboutBox(kAboutBoxCaption, kAboutBoxVersion, kAboutBoxCopyright);
}
