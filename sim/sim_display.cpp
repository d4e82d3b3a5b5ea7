/*
 * Wires one simulated display together from the options. The first bridge feeds both the D2XX bus
 * and the chip view, and further displays and other FTDI devices go into both, so the two views
 * list the same devices. The FX3, serial responder and monitors take their faults and timing from
 * the same options.
 */
#include "sim/sim_display.h"

#include <chrono>

bool CSimDisplay::CUsbLoader::GetExecutablePath(std::wstring& path)
{
    path = L"C:\\Program Files\\VQ Display\\vqd-display-fw-updater.exe";
    return true;
}

CSimDisplay::CSimDisplay(const SimDisplayOptions& options)
    : m_bridge(m_clock, options.bridge), m_bus(m_bridge), m_tracedBus(m_bus, m_trace),
      m_chip(m_bridge), m_fx3(&m_trace, options.speed), m_usbLoader(m_fx3),
      m_serial(m_clock, static_cast<uint32_t>(CSimDisplayBridge::kChannels[1].nComPort))
{
    if (options.nDisplays > 1) {
        // A second display's bridge; its faults and flash are of no interest.
        m_pSecondBridge = std::make_unique<CSimDisplayBridge>(m_clock);
        m_bus.AddDisplay(*m_pSecondBridge);
        m_chip.AddDisplay(*m_pSecondBridge);
    }
    for (uint32_t n = 0; n < options.nOtherFtdi; ++n) {
        SimOtherFtdiDevice other;
        // Each extra device gets its own location and port: the second is at 0x3021 on port 13.
        other.dwLocId += n * 0x10;
        other.nComPort += static_cast<int32_t>(n);
        m_bus.AddOther(other);
        m_chip.AddOther(other);
    }

    m_fx3.SetVersionWords(0x0001, 0x0002, 0x0003, options.wFX3FwVersion);
    ApplySimFx3Faults(options, m_fx3);
    m_fx3.SetTransferCost(&m_clock, std::chrono::microseconds(options.nFx3TransferUs));

    m_serial.SetTrace(&m_trace);
    ApplySimSerialFaults(options, m_serial);

    if (options.bNoMonitor)
        m_monitors.Clear();
}

CDevicePlatform CSimDisplay::Platform(IUiHost& ui, IResourceSource& resources)
{
    // Routes through m_tracedBus, so every D2XX call lands in the wire trace; the other overload
    // hands in d2xx instead.
    return CDevicePlatform{m_tracedBus, m_fx3,   m_usbLoader, m_serial,
                           resources,   m_clock, ui,          nullptr};
}

CDevicePlatform CSimDisplay::Platform(IUiHost& ui, IResourceSource& resources, ID2xx& d2xx)
{
    return CDevicePlatform{d2xx, m_fx3, m_usbLoader, m_serial, resources, m_clock, ui, nullptr};
}

void CSimDisplay::Unplug()
{
    // The FX3 and monitors are left as they are.
    m_bus.Unplug();
    m_chip.Unplug();
    m_serial.SetPlugged(false);
}
