#pragma once

// The one simulated VQ Display of a process, as the stand-in libraries (FTD2XX.dll,
// StCamD.dll, StUSBD.dll) and the tests that look into it reach it. It is built on first use
// from the environment variable VQD_SIM_OPTIONS, which holds the simulator's display options
// (those of `vqd-sim update`) and `--dump-flash DIR`. Test fixtures only: nothing of this is
// ever installed or shipped.
//
// The same compiler builds both sides; only plain types and the boundary interfaces cross.

#include "platform/camera_library.h"
#include "platform/d2xx.h"
#include "platform/usb_access_library.h"

#ifdef VQD_STANDIN_DISPLAY_BUILD
#define VQD_STANDIN_API extern "C" __declspec(dllexport)
#else
#define VQD_STANDIN_API extern "C" __declspec(dllimport)
#endif

// The display's FTDI bridge, its camera library and its USB access library. Null when
// VQD_SIM_OPTIONS is not understood (said once on stderr): the stand-ins then fail every call.
VQD_STANDIN_API ID2xx* VqdStandinD2xx();
VQD_STANDIN_API ICameraLibrary* VqdStandinCamera();
VQD_STANDIN_API IUsbAccessLibrary* VqdStandinUsbAccess();

// Writes fx3-flash.bin (the FX3 flash up to its highest written byte) and display-flash.bin (the
// display's flash up to the end of its last 64 KiB block that is not erased) into pszDir, made
// if missing; null: into the --dump-flash folder of VQD_SIM_OPTIONS. 0 on success, -1 when there
// is no display or no folder, -2 when a file could not be written.
VQD_STANDIN_API int VqdStandinDumpFlash(const wchar_t* pszDir);
using VqdStandinDumpFlashFn = int (*)(const wchar_t*);
