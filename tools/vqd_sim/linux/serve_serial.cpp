// vqd-sim serve-serial: the simulated display's serial line on a pseudo-terminal, so that a
// program which opens a COM port by its file name (the Windows updater under Wine, through a
// comN link in the prefix's dosdevices) talks to the display's controller as over the real
// bridge. It answers the version query with the text and the faults of the same display
// options as vqd-sim update, and runs until it is told to stop.
#include "sim/sim_display_options.h"
#include "sim/sim_pty_replies.h"
#include "sim/sim_serial_responder.h"
#include "sim/sim_version_protocol.h"
#include "tools/vqd_sim/command.h"
#include "tools/vqd_sim/linux/pty_serial_line.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kUsage = std::string("serve-serial --link PATH [OPTIONS]\n"
                                       "      serves the display's serial line on a "
                                       "pseudo-terminal whose slave PATH links to\n"
                                       "      (an old link there is replaced); prints "
                                       "\"ready\" once linked, then answers\n"
                                       "      version queries until SIGTERM or SIGINT, "
                                       "and removes the link\n"
                                       "      OPTIONS: the simulated display's, as update "
                                       "takes them; only the version\n"
                                       "      text and the kind of reply (serial=...) apply "
                                       "here, the others change nothing\n") +
                           kSimDisplayOptionsUsage + BridgeFaultSyntax("      ");

// PATH as a link to the slave. Only a link is replaced, never a file or a folder, and the
// new link takes the old one's place in one step, so a program that opens PATH finds one or
// the other.
bool MakeLink(const fs::path& link, const std::string& target, std::string& error)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(link, ec);
    if (fs::exists(status) && !fs::is_symlink(status)) {
        error = link.string() + " exists and is not a link";
        return false;
    }
    fs::path temporary = link;
    temporary += ".serve-serial-new";
    fs::remove(temporary, ec);
    fs::create_symlink(target, temporary, ec);
    if (ec) {
        error = "cannot make the link " + temporary.string() + ": " + ec.message();
        return false;
    }
    fs::rename(temporary, link, ec);
    if (ec) {
        fs::remove(temporary, ec);
        error = "cannot make the link " + link.string();
        return false;
    }
    return true;
}

// Removes the link unless another server has put its own there since.
void RemoveLink(const fs::path& link, const std::string& target)
{
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec) == target)
        fs::remove(link, ec);
}

int ServeSerial(const std::vector<std::string>& args)
{
    std::string linkPath;
    SimDisplayOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string error;
        const int nApplied = ApplySimDisplayOption(args, i, options, error);
        if (nApplied < 0) {
            std::fprintf(stderr, "vqd-sim serve-serial: %s\n", error.c_str());
            return 2;
        }
        if (nApplied > 0)
            continue;
        if (args[i] == "--link" && i + 1 < args.size()) {
            linkPath = args[++i];
        } else {
            std::fprintf(stderr, "vqd-sim serve-serial: unexpected argument '%s'\n",
                         args[i].c_str());
            return 2;
        }
    }
    if (linkPath.empty()) {
        std::fprintf(stderr, "vqd-sim serve-serial: --link PATH is required\n");
        return 2;
    }

    // The display's controller, as the simulated display sets it up from the same options.
    CSimVersionProtocol protocol;
    ApplySimVersionProtocol(options, protocol);

    std::string error;
    const std::unique_ptr<CPtySerialLine> line = CPtySerialLine::Open(error);
    if (!line || !line->StopOnSignals()) {
        std::fprintf(stderr, "vqd-sim serve-serial: %s\n",
                     line ? "cannot catch the stop signals" : error.c_str());
        return 1;
    }
    if (!MakeLink(linkPath, line->SlavePath(), error)) {
        std::fprintf(stderr, "vqd-sim serve-serial: %s\n", error.c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    CSimPtyReplies replies(protocol);
    int nExit = 0;
    for (;;) {
        int nWaitMs = -1;
        if (const auto due = replies.NextDue()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
            nWaitMs = left.count() < 0 ? 0 : static_cast<int>(left.count());
        }
        const CPtySerialLine::EWait wait = line->Wait(nWaitMs);
        if (wait == CPtySerialLine::EWait::Stopped)
            break;
        if (wait == CPtySerialLine::EWait::Failed) {
            std::fprintf(stderr, "vqd-sim serve-serial: the line failed\n");
            nExit = 1;
            break;
        }
        if (wait == CPtySerialLine::EWait::Closed) {
            // Replies to a program that has gone are dropped, as the simulated display's own
            // port drops them: a port opened afresh has nothing waiting on it. They go now,
            // before the next program can read them.
            replies.Drop();
            line->DiscardSent();
        }
        if (wait == CPtySerialLine::EWait::Opened)
            protocol.ForgetPartialQuery();
        if (wait == CPtySerialLine::EWait::Data) {
            uint8_t buffer[256];
            const int64_t nRead = line->Receive(buffer, sizeof(buffer));
            if (nRead < 0) {
                std::fprintf(stderr, "vqd-sim serve-serial: the line failed\n");
                nExit = 1;
                break;
            }
            // A display on other line settings than its own sees only noise.
            SerialLineSettings settings;
            if (nRead > 0 && line->LineSettings(&settings) && CSimPtyReplies::LineMatches(settings))
                replies.Receive(buffer, static_cast<size_t>(nRead), Clock::now());
        }
        while (const auto bytes = replies.TakeDue(Clock::now())) {
            if (!bytes->empty() && !line->Send(bytes->data(), bytes->size()))
                std::fprintf(stderr, "vqd-sim serve-serial: a reply could not be sent\n");
        }
    }
    RemoveLink(linkPath, line->SlavePath());
    return nExit;
}

const CSimCommand kServeSerialCommand("serve-serial", kUsage.c_str(), &ServeSerial);

} // namespace
