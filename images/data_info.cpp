/*
 * Defines the display and FX3 image descriptors, initialized at compile time.
 */
#include "images/data_info.h"

#include "platform/resource_source.h"

constinit const CDispFwInfo g_DispFwInfo(0x010400, kDispFwImageResourceId, 0, 1, L"v1.04.00");
constinit const CFX3Info g_FX3Info(0x238, kFX3ImageResourceId);
