#pragma once

#include "platform/device_platform.h"
#include "platform/tracing_d2xx.h"
#include "sim/sim_d2xx_bus.h"
#include "sim/sim_display_bridge.h"
#include "sim/sim_display_options.h"
#include "sim/sim_ftdi_chip.h"
#include "sim/sim_fx3.h"
#include "sim/sim_monitors.h"
#include "sim/sim_serial_responder.h"
#include "sim/virtual_clock.h"
#include "sim/wire_trace.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The whole simulated VQ Display: its FTDI bridge (I2C channel with the flash engine, serial
// channel answering the version query), its FX3 with the camera and USB access libraries, its
// monitor, all on one virtual clock and one wire trace. Platform() hands the device object
// exactly what the real libraries would give it, the FTDI bridge as the D2XX library shows
// it; the resources (the images linked into the program, or others) are the caller's. Chip()
// shows the same bridge one layer lower, as an FTDI chip, for a backend that brings its own
// D2XX semantics (the Linux one), which a front-end then hands in.
class CSimDisplay {
public:
    explicit CSimDisplay(const SimDisplayOptions& options = {});
    CSimDisplay(const CSimDisplay&) = delete;
    CSimDisplay& operator=(const CSimDisplay&) = delete;

    CDevicePlatform Platform(IUiHost& ui, IResourceSource& resources);
    // With another D2XX implementation over Chip(); it must outlive the device objects.
    CDevicePlatform Platform(IUiHost& ui, IResourceSource& resources, ID2xx& d2xx);

    // The display is gone: every later call on its bridge and serial port fails.
    void Unplug();

    CVirtualClock& Clock() { return m_clock; }
    CWireTrace& Trace() { return m_trace; }
    CSimDisplayBridge& Bridge() { return m_bridge; }
    CSimD2xxBus& Bus() { return m_bus; }
    CSimFtdiChip& Chip() { return m_chip; }
    CSimFx3& Fx3() { return m_fx3; }
    CSimSerialResponder& Serial() { return m_serial; }
    CSimMonitors& Monitors() { return m_monitors; }

private:
    class CUsbLoader final : public IUsbAccessLoader {
    public:
        explicit CUsbLoader(CSimFx3& fx3) : m_fx3(fx3) {}
        bool GetExecutablePath(std::wstring& path) override;
        void AddLibraryDirectory(const std::wstring&) override {}
        IUsbAccessLibrary* LoadAccessLibrary(const std::wstring&) override { return &m_fx3; }

    private:
        CSimFx3& m_fx3;
    };

    CVirtualClock m_clock;
    CWireTrace m_trace;
    CSimDisplayBridge m_bridge;
    std::unique_ptr<CSimDisplayBridge> m_pSecondBridge;
    CSimD2xxBus m_bus;
    CTracingD2xx m_tracedBus; // what the device objects reach: the bus, recorded in m_trace
    CSimFtdiChip m_chip;
    CSimFx3 m_fx3;
    CUsbLoader m_usbLoader;
    CSimSerialResponder m_serial;
    CSimMonitors m_monitors;
};
