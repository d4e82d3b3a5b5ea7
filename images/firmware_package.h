#pragma once

#include "images/data_info.h"

// What can be installed on a display: the display image and the FX3 image that belong
// together. The pointers are borrowed; the records they name live for the whole run.
struct FirmwarePackage {
    const wchar_t* name; // text of the "Update to" list
    const CDispFwInfo* pDispFwInfo;
    const CFX3Info* pFX3Info;
};
