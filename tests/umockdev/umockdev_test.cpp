// The terminal program as users get it (the real Linux platform: libftdi1 and libusb over
// usbdevfs, libudev's monitor, sysfs, termios, the DRM connector's EDID) against the simulated
// display described to umockdev (display_testbed.h). The program runs in this process, under
// umockdev's preload, over a testbed that the test changes while it runs.
#include "programs/tty/tty_front_end.h"
#include "programs/tty/tty_options.h"
#include "tests/device/sim_update_harness.h"
#include "tests/scratch_dir.h"
#include "tests/umockdev/display_testbed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Whether umockdev's preload library is in the process, as umockdev itself tells.
bool PreloadIsLoaded()
{
    const char* pszPreload = std::getenv("LD_PRELOAD");
    return pszPreload != nullptr && std::strstr(pszPreload, "libumockdev-preload") != nullptr;
}

struct CRun {
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

// Keeps what the program writes and, with VQD_UMOCKDEV_ECHO set, shows it on the standard
// error as it comes, to see where a run stands that does not end.
class CEchoBuf final : public std::stringbuf {
protected:
    int_type overflow(int_type ch) override
    {
        if (m_bEcho && !m_bInPut && ch != traits_type::eof())
            std::fputc(ch, stderr);
        return std::stringbuf::overflow(ch);
    }
    std::streamsize xsputn(const char* p, std::streamsize n) override
    {
        if (m_bEcho)
            std::fwrite(p, 1, static_cast<size_t>(n), stderr);
        m_bInPut = true;
        const std::streamsize nPut = std::stringbuf::xsputn(p, n);
        m_bInPut = false;
        return nPut;
    }

private:
    bool m_bEcho = std::getenv("VQD_UMOCKDEV_ECHO") != nullptr;
    bool m_bInPut = false;
};

// The program with these arguments, run in this process from a scratch folder (where its
// Status.log goes).
CRun RunUpdater(const std::vector<std::string>& args)
{
    CEchoBuf outBuf;
    CEchoBuf errBuf;
    std::ostream out(&outBuf);
    std::ostream err(&errBuf);
    CTtyEnvironment environment;
    environment.bReadInput = false;
    CRun run;
    run.nExit = RunTtyFrontEnd("/usr/bin/vqd-display-fw-updater", args, out, err, environment);
    run.strOut = outBuf.str();
    run.strErr = errBuf.str();
    return run;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The flashes as the simulated display holds them, compared with the program's images.
struct CFlashes {
    explicit CFlashes(CSimDisplay& sim) : m_sim(sim) {}

    bool Fx3HoldsImage() const
    {
        const std::vector<uint8_t> image = SimUpdateHarness::Image(kFX3ImageResourceId);
        return m_sim.Fx3().ReadFlash(0, static_cast<uint32_t>(image.size())) == image;
    }
    bool DisplayHoldsDecryptedImage() const
    {
        const std::vector<uint8_t> image = SimUpdateHarness::Image(kDispFwImageResourceId);
        std::vector<uint8_t> plain(image.size());
        int32_t nLength = static_cast<int32_t>(image.size());
        return DecryptImage(image.data(), nLength, plain.data(), std::filesystem::path()) &&
               std::memcmp(m_sim.Bridge().Flash().Data(), plain.data(), plain.size()) == 0;
    }

    CSimDisplay& m_sim;
};

// Each case in a scratch folder of its own, with a testbed that must have come up whole.
class UmockdevDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PreloadIsLoaded()) << "umockdev's preload is not loaded";
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_scratch.Path());
        m_pTestbed = std::make_unique<CDisplayTestbed>();
        ASSERT_TRUE(m_pTestbed->Ready()) << Joined(m_pTestbed->Log());
    }
    void TearDown() override
    {
        if (std::getenv("VQD_UMOCKDEV_ECHO") != nullptr && m_pTestbed)
            std::fprintf(stderr, "\n-- testbed: %llu URBs to the bridge, %llu to the FX3 --\n%s",
                         static_cast<unsigned long long>(m_pTestbed->BridgeUrbs()),
                         static_cast<unsigned long long>(m_pTestbed->Fx3Urbs()),
                         Joined(m_pTestbed->Log()).c_str());
        m_pTestbed.reset();
        std::filesystem::current_path(m_previous);
    }

    // Runs the update on a thread of its own; once the bridge has taken nUrbs URBs (the
    // display's flash is being written then), calls during() while the update goes on.
    CRun RunUpdateWith(uint64_t nUrbs, const std::function<void()>& during)
    {
        std::future<CRun> run = std::async(std::launch::async, [] {
            return RunUpdater({"--yes", "--fast-link"});
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool bDone = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (run.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready)
                break;
            if (m_pTestbed->BridgeUrbs() >= nUrbs) {
                during();
                bDone = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(bDone) << "the update ended, or did not reach the bridge's URB " << nUrbs
                           << ", before the change";
        return run.get();
    }

    CScratchDir m_scratch{"vqd-umockdev"};
    std::filesystem::path m_previous;
    std::unique_ptr<CDisplayTestbed> m_pTestbed;
};

TEST_F(UmockdevDisplay, WholeUpdateThroughTheRealLibrariesLeavesBothFlashesHoldingTheirImages)
{
    const CRun run = RunUpdater({"--yes", "--fast-link"});

    EXPECT_EQ(run.nExit, kExitUpdated) << run.strOut << run.strErr << Joined(m_pTestbed->Log());
    // The monitor was named from the connector's EDID; the display's version came over the
    // tty, without a box on the way.
    EXPECT_TRUE(Has(run.strOut, "Device:    VQ Display(0)\n")) << run.strOut;
    EXPECT_FALSE(Has(run.strOut, ": Error --")) << run.strOut;
    EXPECT_GE(m_pTestbed->SerialReplies(), 1u);
    EXPECT_TRUE(Has(run.strOut, "Writting FX3(Flash) Data[100%]\n")) << run.strOut;
    EXPECT_TRUE(Has(run.strOut, "Update succeeded.")) << run.strOut;
    CFlashes flashes(m_pTestbed->Sim());
    EXPECT_TRUE(flashes.Fx3HoldsImage());
    EXPECT_TRUE(flashes.DisplayHoldsDecryptedImage());
    // Nothing the libraries asked went unserved, nothing was claimed that should not be.
    EXPECT_EQ(Joined(m_pTestbed->Log()), "");
    // Channel A went back to the system once the program was done with it.
    EXPECT_FALSE(m_pTestbed->Sim().Chip().IsClaimed(0, 0));
}

// The whole update takes some 15000 URBs of the bridge; the FX3 is written in the first few
// hundred.
constexpr uint64_t kUrbsIntoTheDisplaysFlash = 3000;

TEST_F(UmockdevDisplay, RemovingTheDisplaysDevicesDuringTheUpdateEndsItAsAnUnplug)
{
    // The chips answer on: only the devices' "remove" events, read through libudev, can end
    // the update (the kernel's own order, chips first: docs/testing.md).
    const CRun run =
        RunUpdateWith(kUrbsIntoTheDisplaysFlash, [this] { m_pTestbed->UnplugDisplay(); });

    EXPECT_EQ(run.nExit, kExitAborted) << run.strOut << run.strErr;
    EXPECT_TRUE(Has(run.strOut, "Result: the display went away during the update")) << run.strOut;
    EXPECT_FALSE(Has(run.strOut, "Update succeeded.")) << run.strOut;
    EXPECT_FALSE(CFlashes(m_pTestbed->Sim()).DisplayHoldsDecryptedImage());
}

TEST_F(UmockdevDisplay, RemovingAnotherDeviceDuringTheUpdateLeavesItRunning)
{
    const CRun run =
        RunUpdateWith(kUrbsIntoTheDisplaysFlash, [this] { m_pTestbed->UnplugOtherDevice(); });

    EXPECT_EQ(run.nExit, kExitUpdated) << run.strOut << run.strErr << Joined(m_pTestbed->Log());
    EXPECT_TRUE(Has(run.strOut, "Update succeeded.")) << run.strOut;
    CFlashes flashes(m_pTestbed->Sim());
    EXPECT_TRUE(flashes.Fx3HoldsImage());
    EXPECT_TRUE(flashes.DisplayHoldsDecryptedImage());
}

// What udev's own rule engine makes of the rule over one device of the testbed: `udevadm test`
// in a mount namespace of its own, where udev's rule folders hold nothing but the rule, so no
// other rule of the machine tags the device, and where nothing of the run lands on the machine
// (its /dev/char links, its database under /run/udev, which would also carry one run's tags into
// the next). umockdev's preload, inherited, shows udevadm the testbed's sysfs.
struct CUdevadmTest {
    bool bRan = false;
    std::string strTags; // the TAGS property, "" for none
    std::string strOutput;
};

std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

CUdevadmTest UdevadmTest(const std::string& rule, const std::string& sysPath)
{
    // The folders are made and mounted without the preload, which would take /dev paths to the
    // testbed; only udevadm runs under it.
    const char* pszPreload = std::getenv("LD_PRELOAD");
    const std::string script =
        "set -e; "
        "for d in /usr/lib/udev/rules.d /etc/udev/rules.d /run/udev/rules.d; do "
        "  if [ -d \"$d\" ]; then mount -t tmpfs none \"$d\"; fi; "
        "done; "
        "for d in /dev/char /run/udev; do mkdir -p \"$d\"; mount -t tmpfs none \"$d\"; done; "
        "cp " +
        ShellQuoted(rule) +
        " /etc/udev/rules.d/; "
        "LD_PRELOAD=" +
        ShellQuoted(pszPreload != nullptr ? pszPreload : "") + " udevadm test --action=add " +
        ShellQuoted(sysPath);
    const std::string command = "LD_PRELOAD= unshare -m sh -c " + ShellQuoted(script) + " 2>&1";
    CUdevadmTest result;
    FILE* pPipe = popen(command.c_str(), "r");
    if (pPipe == nullptr)
        return result;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pPipe)) > 0)
        result.strOutput.append(buffer, n);
    const int nStatus = pclose(pPipe);
    result.bRan = nStatus == 0;
    std::istringstream lines(result.strOutput);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("TAGS=", 0) == 0)
            result.strTags = line.substr(5);
    return result;
}

// The rule gives the seat's user the display's bridge, the tty of its channel B and the FX3,
// and nothing else: not the bridge's interfaces, not the serial port's own device, not the
// other USB device, not the FX3's interface, not the monitor's connector.
TEST_F(UmockdevDisplay, TheUdevRuleOpensTheDisplaysDevicesToTheSeatAndNothingElse)
{
    const char* pszRule = std::getenv("VQD_UDEV_RULE");
    ASSERT_TRUE(pszRule != nullptr && std::filesystem::is_regular_file(pszRule))
        << "VQD_UDEV_RULE names no rule file (ctest sets it to the build's own)";
    if (std::system("unshare -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "this user may not make a mount namespace, which the rule's run needs";

    const CDisplayTestbed::Paths& p = m_pTestbed->DevicePaths();
    const struct {
        const char* pszWhat;
        std::string path;
        bool bTagged;
    } kDevices[] = {
        {"the bridge", p.bridge, true},
        {"the tty of channel B", p.tty, true},
        {"the FX3", p.fx3, true},
        {"channel A's interface", p.channelA, false},
        {"channel B's interface", p.channelB, false},
        {"channel B's serial port", p.serialPort, false},
        {"the other USB device", p.other, false},
        {"the other device's interface", p.otherInterface, false},
        {"the FX3's interface", p.fx3Interface, false},
        {"the graphics card", p.card, false},
        {"the monitor's connector", p.connector, false},
    };
    for (const auto& device : kDevices) {
        const CUdevadmTest test = UdevadmTest(pszRule, device.path);
        ASSERT_TRUE(test.bRan) << device.pszWhat << ": udevadm test did not run\n"
                               << test.strOutput;
        const bool bTagged = (":" + test.strTags + ":").find(":uaccess:") != std::string::npos;
        EXPECT_EQ(bTagged, device.bTagged)
            << device.pszWhat << " (" << device.path << "): TAGS=" << test.strTags;
    }
}

} // namespace

// umockdev works through its preload library, which must be in the process from its start:
// run as it is (by ctest or by hand), the program starts itself again with the preload ahead
// of everything else. ASan then finds its runtime behind the preload, which is harmless here.
int main(int argc, char** argv)
{
    if (!PreloadIsLoaded() && std::getenv("VQD_UMOCKDEV_REEXEC") == nullptr) {
        std::string preload = "libumockdev-preload.so.0";
        if (const char* pszOld = std::getenv("LD_PRELOAD"); pszOld != nullptr && *pszOld != '\0')
            preload += std::string(":") + pszOld;
        setenv("LD_PRELOAD", preload.c_str(), 1);
        std::string asan = "verify_asan_link_order=0";
        if (const char* pszOld = std::getenv("ASAN_OPTIONS"); pszOld != nullptr && *pszOld != '\0')
            asan = std::string(pszOld) + ":" + asan;
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        // Once only: a preload that does not take must not start the program over and over.
        setenv("VQD_UMOCKDEV_REEXEC", "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("test_umockdev: cannot start again under umockdev's preload");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
