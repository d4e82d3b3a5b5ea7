// How long the user waits for the not-found box after a device change during an update: the
// terminal front-end's dialog runs a whole update against the simulated display. When the bar
// of the display stage first stands at 40 percent or more, the link starts to spend real wall
// time on every round trip, and a little later (the worker is then deep in its block, in the
// middle of a device call) the system reports a device change from a thread of its own, as
// the udev monitor does. The figure is the real time from that report to the moment the box
// appears.
#include "app/application.h"
#include "app/dialog_view.h"
#include "app/monitor_detection.h"
#include "device/device_context.h"
#include "images/firmware/embedded_resources.h"
#include "sim/sim_display.h"
#include "ui/tty/tty_console.h"
#include "ui/tty/tty_dialog_view.h"
#include "ui/tty/tty_ui_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Keeps what the console writes and notes when the not-found box first shows.
class CBoxWatch final : public std::streambuf {
public:
    std::optional<Clock::time_point> shown;

protected:
    int overflow(int c) override
    {
        if (c != traits_type::eof())
            Append(static_cast<char>(c));
        return c;
    }
    std::streamsize xsputn(const char* p, std::streamsize n) override
    {
        for (std::streamsize i = 0; i < n; ++i)
            Append(p[i]);
        return n;
    }

private:
    void Append(char c)
    {
        m_text.push_back(c);
        if (!shown && m_text.find("is not found") != std::string::npos)
            shown = Clock::now();
    }
    std::string m_text;
};

struct CRun {
    double fMs = -1;
    bool bAborted = false;
};

CRun AbortOnce(std::chrono::microseconds realRoundTrip, int nAtPercent)
{
    CBoxWatch watch;
    std::ostream out(&watch);
    CTtyConsole console(out, false);
    CTtyUiHost host(console, ETtyAnswers::kYes);
    CTtyDialogView view(console, host, ETtyAnswers::kYes);

    CSimDisplay sim;
    CDeviceContext device(sim.Platform(host, EmbeddedResources()), {});
    CAppPlatform platform;
    platform.pView = &view;
    platform.pDevice = &device;
    platform.findMonitor = [&sim] { return FindMonitor(sim.Monitors()); };
    platform.strExePath = L"/usr/bin/vqd-display-fw-updater";

    std::atomic<bool> bReached{false};
    std::optional<Clock::time_point> changed;
    std::thread notifier;
    view.SetProgressObserver([&](int nPos) {
        if (bReached || nPos < nAtPercent ||
            view.GetControlText(IDC_PROGRESS).rfind(L"Writing Firmware data", 0) != 0)
            return;
        bReached = true;
        sim.Bridge().SetRealRoundTrip(realRoundTrip);
        notifier = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            changed = Clock::now();
            host.PostDeviceChange();
        });
    });

    const CApplicationResult result = RunApplication(platform);
    if (notifier.joinable())
        notifier.join();
    CRun run;
    run.bAborted = result.outcome == EDialogOutcome::kAborted;
    if (changed && watch.shown)
        run.fMs = std::chrono::duration<double, std::milli>(*watch.shown - *changed).count();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    const int nRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("device change at 40 %% of the display stage -> not-found box, real time\n");
    for (const int nRttUs : {125, 1000}) {
        std::vector<double> figures;
        for (int i = 0; i < nRuns; ++i) {
            const CRun run = AbortOnce(std::chrono::microseconds(nRttUs), 40);
            if (!run.bAborted || run.fMs < 0) {
                std::printf("round trip %d us: the update was not aborted\n", nRttUs);
                return 1;
            }
            figures.push_back(run.fMs);
        }
        std::sort(figures.begin(), figures.end());
        std::printf("round trip %4d us: median %.2f ms, min %.2f ms, max %.2f ms (%d runs)\n",
                    nRttUs, figures[figures.size() / 2], figures.front(), figures.back(), nRuns);
    }
    return 0;
}
