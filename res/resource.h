// Identifiers of the program's resources, for the resource script. The program's code has the
// same values in app/dialog_view.h; a test creates both dialogs from the compiled resources and
// finds every control by those values.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_UPDATER_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_COMBO_DEVICE 1000
#define IDC_BUTTON_UPDATE 1001
#define IDC_PROGRESS 1005
#define IDC_STATIC_VERSION 1008
#define IDC_STATIC_UPDATE_TO 1012
#define IDC_COMBO_PACKAGE 1015

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
