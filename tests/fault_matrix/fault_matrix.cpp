#include "tests/fault_matrix/fault_matrix.h"

#include "device/target_camera.h"
#include "images/aes_cipher.h"
#include "images/data_info.h"
#include "images/firmware/embedded_resources.h"
#include "images/image_decrypt.h"
#include "platform/tracing_d2xx.h"
#include "sim/sim_display.h"
#include "sim/sim_ui_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

using std::chrono::microseconds;
using std::chrono::steady_clock;

namespace {

// A row that has not ended after this much real time hangs. It is a hang detector, far above
// what any row takes (a whole update of the shipped images takes some seconds under the
// sanitizers), not a measure of speed.
constexpr std::chrono::seconds kRealTimeDeadline{30};
// A row may take this much virtual time beyond a fault-free update of its images: the waits
// that a fault can stretch (the serial query's limits, the USB library's time-out, the link's
// answer waits, the flash engine's polls, the wait for status input 5) fit in it many times.
constexpr std::chrono::seconds kVirtualTimeSlack{120};

std::vector<uint8_t> Pattern(size_t n, uint32_t seed)
{
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

std::vector<uint8_t> EmbeddedImage(uint16_t wId)
{
    IResourceSource& resources = EmbeddedResources();
    const ResourceHandle hFound = resources.Find(kFirmwareResourceType, wId);
    const ResourceHandle hLoaded = resources.Load(hFound);
    const uint8_t* p = resources.Lock(hLoaded);
    std::vector<uint8_t> bytes(p, p + resources.Size(hFound));
    resources.Free(hLoaded);
    return bytes;
}

// The compact display image: a plaintext of one page and a short one that starts with FF FF,
// the CRC of an empty body, encrypted under the image key.
std::vector<uint8_t> CompactDisplayImage()
{
    std::vector<uint8_t> plain = Pattern(256 + 96, 0x5EED);
    plain[0] = 0xFF;
    plain[1] = 0xFF;
    std::vector<uint8_t> image(plain.size());
    CAesCipher cipher;
    cipher.SetKey(reinterpret_cast<const uint8_t*>(kImageKey), kImageKeyLength);
    cipher.EncryptEcb(plain.data(), image.data(), static_cast<int32_t>(plain.size()));
    return image;
}

// The display's flash as a run left it, over the blocks that the image spans.
struct FlashState {
    std::vector<uint8_t> bytes;
    uint8_t status = 0;
};

uint32_t SpannedBytes(size_t nImage)
{
    return static_cast<uint32_t>((nImage + CNorFlash::kBlockSize - 1) / CNorFlash::kBlockSize *
                                 CNorFlash::kBlockSize);
}

// The window of the dialog: records the worker's reports with the number of bridge calls made
// by then (the worker waits in its send, so the count stands still).
class CMatrixWindow final : public INotifyWindow {
public:
    struct Report {
        std::wstring caption;
        float fPercent;
        uint64_t nCalls;
    };

    explicit CMatrixWindow(CSimDisplayBridge& bridge) : m_bridge(bridge) {}

    intptr_t HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam) override
    {
        if (uMsg == WM_UPDATE_PROGRESS) {
            const ProgressReport report =
                reinterpret_cast<CTargetCameraBase*>(wParam)->GetProgress();
            reports.push_back(Report{report.pszCaption ? report.pszCaption : L"", report.fProgress,
                                     m_bridge.Calls()});
        } else if (uMsg == WM_UPDATE_RESULT) {
            result = lParam;
            ++nResults;
        }
        return 0;
    }

    std::vector<Report> reports;
    std::optional<intptr_t> result;
    int nResults = 0;

private:
    CSimDisplayBridge& m_bridge;
};

// One update on one simulated display: everything the worker may still touch lives here, so
// that a run that hangs can be left to itself whole.
struct CUpdateRun {
    // pD2xxTrace: where every D2XX call is recorded; none by default, for a whole update of
    // the shipped images makes some 865,000 calls.
    CUpdateRun(const SimDisplayOptions& options, CImageSet& images, ELinkMode mode,
               ITraceSink* pD2xxTrace = nullptr)
        : sim(options),
          traced(pD2xxTrace ? std::make_unique<CTracingD2xx>(sim.Bus(), *pD2xxTrace) : nullptr),
          host([](const std::wstring&, uint32_t uStyle) {
              return (uStyle & kMbButtonMask) == kMbYesNo ? kIdYes : kIdOk;
          }),
          context(sim.Platform(host, images, traced ? static_cast<ID2xx&>(*traced) : sim.Bus()),
                  std::filesystem::path()),
          window(sim.Bridge())
    {
        context.link.SetMode(mode);
    }

    CSimDisplay sim;
    std::unique_ptr<CTracingD2xx> traced;
    CSimUiHost host;
    CDeviceContext context;
    CMatrixWindow window;
    std::unique_ptr<CTargetCamera> device;
};

// The D2XX calls that reached the display's bridge, one line each, so that the n-th line is
// the call that "unplug=n" strikes (the bus answers the device count itself). The tracing
// layer writes a call's line once the call has returned.
struct CBridgeCallTrace final : ITraceSink {
    void Line(std::string line) override
    {
        const uint64_t nCalls = pBridge ? pBridge->Calls() : 0;
        if (nCalls != lines.size())
            lines.push_back(std::move(line));
    }

    CSimDisplayBridge* pBridge = nullptr;
    std::vector<std::string> lines;
};

// What one run showed.
struct RunRecord {
    EMatrixEnd end = EMatrixEnd::kFailed;
    bool bFx3Holds = false;
    bool bDisplayHolds = false;
    bool bFalseSuccess = false;
    std::vector<std::string> faults;
    microseconds virtualTime{0};
    steady_clock::duration realTime{};
    FlashState flash;
};

const char* EndName(EMatrixEnd end)
{
    switch (end) {
    case EMatrixEnd::kNoDevice:
        return "no device";
    case EMatrixEnd::kRefused:
        return "refused";
    case EMatrixEnd::kSucceeded:
        return "succeeded";
    case EMatrixEnd::kFailed:
        return "failed";
    case EMatrixEnd::kHung:
        return "hung";
    }
    return "?";
}

// Runs the whole update once: discovery, StartUpdate with the one package, the worker until
// its result, then the device object's destruction. bounds: the virtual time allowed.
RunRecord RunUpdate(const SimDisplayOptions& options, CImageSet& images, ELinkMode mode,
                    const FlashState* pPreload, microseconds virtualBound)
{
    RunRecord record;
    auto run = std::make_unique<CUpdateRun>(options, images, mode);
    CSimDisplay& sim = run->sim;
    if (pPreload != nullptr) {
        sim.Bridge().Flash().Preload(0, pPreload->bytes.data(),
                                     static_cast<uint32_t>(pPreload->bytes.size()));
        sim.Bridge().Flash().WriteStatus(pPreload->status);
    }
    const uint64_t nParked = CWorker::ParkedRunCount();
    const steady_clock::time_point start = steady_clock::now();
    const steady_clock::time_point deadline = start + kRealTimeDeadline;

    run->device = CTargetCamera::Create(run->context);
    bool bStarted = false;
    if (!run->device) {
        record.end = EMatrixEnd::kNoDevice;
    } else if (!run->device->StartUpdate(0, &run->window)) {
        record.end = EMatrixEnd::kRefused;
    } else {
        bStarted = true;
        CMatrixWindow& window = run->window;
        while (!window.result && steady_clock::now() < deadline)
            run->host.RunUntil([&] { return window.result.has_value(); }, 100);
        if (!window.result) {
            // The worker may be anywhere; leave it everything it could touch.
            record.end = EMatrixEnd::kHung;
            record.faults.push_back("no result within " +
                                    std::to_string(kRealTimeDeadline.count()) + " s");
            // Deliberately leaked: freeing what a running worker uses would turn a reported
            // hang into a crash.
            (void)run.release();
            return record;
        }
        // A message that arrives late would still be served by the dialog.
        run->host.Pump();
        record.end = *window.result == 1 ? EMatrixEnd::kSucceeded : EMatrixEnd::kFailed;
        if (*window.result != 0 && *window.result != 1)
            record.faults.push_back("result " + std::to_string(*window.result));
        if (window.nResults != 1)
            record.faults.push_back(std::to_string(window.nResults) + " results");
    }
    record.virtualTime = sim.Clock().Now();

    // Success counts only where the flashes hold their images. A stage that the version rules
    // leave out (an unknown display version skips the FX3 stage) must leave its flash alone.
    const std::vector<uint8_t>& fx3 = images.Fx3Image();
    const std::vector<uint8_t>& plain = images.DisplayFlashImage();
    record.bFx3Holds = sim.Fx3().ReadFlash(0, static_cast<uint32_t>(fx3.size())) == fx3;
    record.bDisplayHolds =
        std::memcmp(sim.Bridge().Flash().Data(), plain.data(), plain.size()) == 0;
    if (run->device) {
        const FirmwarePackage& package = run->device->Packages().at(0);
        const uint32_t nDisplay = run->device->DispFwVersion();
        const bool bFx3Due = nDisplay != kDispFwVersionUnknown &&
                             run->device->FX3FwVersion() <= package.pFX3Info->m_nVersion;
        const bool bDisplayDue = nDisplay <= package.pDispFwInfo->m_nVersion;
        record.bFalseSuccess =
            record.end == EMatrixEnd::kSucceeded &&
            ((bFx3Due && !record.bFx3Holds) || (bDisplayDue && !record.bDisplayHolds));
        if (bStarted && !bFx3Due && sim.Fx3().TransferCount() != 0)
            record.faults.push_back("the FX3 was written though its stage was not due");
        if (bStarted && !bDisplayDue && sim.Bridge().Flash().EraseCount() != 0)
            record.faults.push_back("the display was written though its stage was not due");
    }
    if (record.virtualTime > virtualBound) {
        record.faults.push_back("took " + std::to_string(record.virtualTime.count() / 1000) +
                                " ms of virtual time");
    }

    // The device object goes as the dialog drops it: at once, closing what it holds, with no
    // run of its worker left behind.
    const steady_clock::time_point destroyStart = steady_clock::now();
    run->device.reset();
    if (steady_clock::now() - destroyStart > kRealTimeDeadline) {
        record.end = EMatrixEnd::kHung;
        record.faults.push_back("the device object took over " +
                                std::to_string(kRealTimeDeadline.count()) + " s to go");
    }
    if (sim.Bridge().IsOpen(0) || sim.Bridge().IsOpen(1))
        record.faults.push_back("an FTDI channel was left open");
    if (sim.Fx3().IsOpen())
        record.faults.push_back("the camera interface was left open");
    if (sim.Serial().IsOpen())
        record.faults.push_back("the COM port was left open");
    if (CWorker::ParkedRunCount() != nParked)
        record.faults.push_back("a run of the worker was parked");
    run->host.Stop();
    record.realTime = steady_clock::now() - start;

    const CNorFlash& flash = sim.Bridge().Flash();
    record.flash.bytes.assign(flash.Data(), flash.Data() + SpannedBytes(plain.size()));
    record.flash.status = flash.Status();
    return record;
}

bool ParseRowArgs(const MatrixRow& row, SimDisplayOptions& options)
{
    for (size_t i = 0; i < row.args.size(); ++i) {
        std::string error;
        const int nApplied = ApplySimDisplayOption(row.args, i, options, error);
        if (nApplied <= 0) {
            ADD_FAILURE() << row.name << ": not an option of the simulated display: " << row.args[i]
                          << " " << error;
            return false;
        }
    }
    return true;
}

struct ProcessTotals {
    uint64_t nRows = 0;
    uint64_t nRecoveryRuns = 0;
    uint64_t nFalseSuccesses = 0;
    uint64_t nHangs = 0;
    uint64_t nRecoveriesTried = 0;
    uint64_t nRecoveries = 0;
    uint64_t nBroken = 0;
    uint64_t nEnds[5] = {};
    microseconds maxVirtual{0};
    steady_clock::duration maxReal{};
};

ProcessTotals& Process()
{
    static ProcessTotals totals;
    return totals;
}

void PrintTotals(const std::string& what, const ProcessTotals& t)
{
    std::printf(
        "[ MATRIX   ] %s: %llu rows (%llu succeeded, %llu failed, %llu refused, %llu "
        "without a device), %llu false successes, %llu hangs, %llu recoveries of %llu "
        "tried (%llu runs from distinct flashes), %llu rows with other faults; longest "
        "row %.1f s virtual, %.2f s real\n",
        what.c_str(), static_cast<unsigned long long>(t.nRows),
        static_cast<unsigned long long>(t.nEnds[int(EMatrixEnd::kSucceeded)]),
        static_cast<unsigned long long>(t.nEnds[int(EMatrixEnd::kFailed)]),
        static_cast<unsigned long long>(t.nEnds[int(EMatrixEnd::kRefused)]),
        static_cast<unsigned long long>(t.nEnds[int(EMatrixEnd::kNoDevice)]),
        static_cast<unsigned long long>(t.nFalseSuccesses),
        static_cast<unsigned long long>(t.nHangs), static_cast<unsigned long long>(t.nRecoveries),
        static_cast<unsigned long long>(t.nRecoveriesTried),
        static_cast<unsigned long long>(t.nRecoveryRuns),
        static_cast<unsigned long long>(t.nBroken), static_cast<double>(t.maxVirtual.count()) / 1e6,
        std::chrono::duration<double>(t.maxReal).count());
    std::fflush(stdout);
}

void Add(ProcessTotals& to, const ProcessTotals& from)
{
    to.nRows += from.nRows;
    to.nFalseSuccesses += from.nFalseSuccesses;
    to.nHangs += from.nHangs;
    to.nRecoveriesTried += from.nRecoveriesTried;
    to.nRecoveries += from.nRecoveries;
    to.nRecoveryRuns += from.nRecoveryRuns;
    to.nBroken += from.nBroken;
    for (size_t i = 0; i < std::size(to.nEnds); ++i)
        to.nEnds[i] += from.nEnds[i];
    to.maxVirtual = std::max(to.maxVirtual, from.maxVirtual);
    to.maxReal = std::max(to.maxReal, from.maxReal);
}

// The totals of every group that ran in this process, printed when the tests end.
class CMatrixEnvironment final : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (Process().nRows != 0)
            PrintTotals("fault matrix, all groups run", Process());
    }
};

[[maybe_unused]] ::testing::Environment* const g_pEnvironment =
    ::testing::AddGlobalTestEnvironment(new CMatrixEnvironment);

} // namespace

CImageSet::CImageSet(const char* pszName, std::vector<uint8_t> fx3, std::vector<uint8_t> display)
    : m_pszName(pszName), m_fx3(std::move(fx3)), m_display(std::move(display)),
      m_displayPlain(m_display.size())
{
    int32_t nLength = static_cast<int32_t>(m_display.size());
    if (!DecryptImage(m_display.data(), nLength, m_displayPlain.data(), std::filesystem::path()))
        m_displayPlain.clear();
}

CImageSet& CImageSet::Shipped()
{
    static CImageSet images("shipped images", EmbeddedImage(kFX3ImageResourceId),
                            EmbeddedImage(kDispFwImageResourceId));
    return images;
}

CImageSet& CImageSet::Compact()
{
    // Two FX3 transfers on a SuperSpeed link, the second a short one.
    static CImageSet images("compact images", Pattern(4096 + 904, 0xF3), CompactDisplayImage());
    return images;
}

ResourceHandle CImageSet::Find(const wchar_t* pszType, uint16_t wId)
{
    if (pszType == nullptr || std::wstring(pszType) != kFirmwareResourceType)
        return nullptr;
    if (wId == kFX3ImageResourceId)
        return &m_fx3;
    if (wId == kDispFwImageResourceId)
        return &m_display;
    return nullptr;
}

uint64_t CImageSet::Size(ResourceHandle hFound)
{
    return hFound ? static_cast<const std::vector<uint8_t>*>(hFound)->size() : 0;
}

const uint8_t* CImageSet::Lock(ResourceHandle hLoaded)
{
    return hLoaded ? static_cast<const std::vector<uint8_t>*>(hLoaded)->data() : nullptr;
}

const char* LinkModeName(ELinkMode mode)
{
    return mode == ELinkMode::kFast ? "fast link" : "exact link";
}

const MatrixReference& ReferenceOf(CImageSet& images, ELinkMode mode)
{
    static std::mutex mutex;
    // A list, so that the references handed out stay where they are.
    static std::list<std::tuple<const CImageSet*, ELinkMode, MatrixReference>> references;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [pImages, referenceMode, reference] : references) {
        if (pImages == &images && referenceMode == mode)
            return reference;
    }

    MatrixReference reference;
    CBridgeCallTrace trace;
    CUpdateRun run(SimDisplayOptions{}, images, mode, &trace);
    trace.pBridge = &run.sim.Bridge();
    run.device = CTargetCamera::Create(run.context);
    EXPECT_TRUE(run.device && run.device->StartUpdate(0, &run.window));
    const steady_clock::time_point deadline = steady_clock::now() + kRealTimeDeadline;
    while (run.device && !run.window.result && steady_clock::now() < deadline)
        run.host.RunUntil([&] { return run.window.result.has_value(); }, 100);
    EXPECT_EQ(run.window.result, 1) << images.Name() << ": the fault-free update must succeed";
    // The FX3 stage's reports, the display stage's first share (the link is up), one report
    // per block, then the closing ones.
    const size_t nBlocks = SpannedBytes(images.DisplayFlashImage().size()) / CNorFlash::kBlockSize;
    for (const CMatrixWindow::Report& report : run.window.reports) {
        if (report.caption == L"Writting FX3(Flash) Data")
            reference.nCallsBeforeDisplayStage = report.nCalls;
        else if (reference.nCallsAfterLinkSetUp == 0)
            reference.nCallsAfterLinkSetUp = report.nCalls;
        else if (reference.callsAtBlockEnd.size() < nBlocks)
            reference.callsAtBlockEnd.push_back(report.nCalls);
    }
    reference.nCalls = run.sim.Bridge().Calls();
    reference.nEngineBytes = run.sim.Bridge().Engine().BytesReceived();
    reference.nChecksumRuns = run.sim.Bridge().Engine().ChecksumRuns();
    reference.nPages = run.sim.Bridge().Engine().PagesProgrammed();
    reference.nHandshakes = run.sim.Bridge().Engine().HandshakeRequests();
    reference.nFx3Transfers = run.sim.Fx3().TransferCount();
    reference.virtualTime = run.sim.Clock().Now();
    reference.d2xxCalls = std::move(trace.lines);
    EXPECT_EQ(reference.d2xxCalls.size(), reference.nCalls);
    run.device.reset();
    run.host.Stop();
    references.emplace_back(&images, mode, reference);
    return std::get<2>(references.back());
}

struct CFaultMatrix::Totals : ProcessTotals {};

CFaultMatrix::CFaultMatrix(std::string group, CImageSet& images, std::vector<ELinkMode> modes)
    : m_group(std::move(group)), m_images(images), m_modes(std::move(modes)),
      m_reference(ReferenceOf(images, m_modes.at(0))), m_pTotals(std::make_unique<Totals>())
{}

CFaultMatrix::~CFaultMatrix()
{
    std::string modes;
    for (const ELinkMode mode : m_modes)
        modes += std::string(modes.empty() ? "" : " and ") + LinkModeName(mode);
    PrintTotals(m_group + " (" + m_images.Name() + ", " + modes + ")", *m_pTotals);
    if (m_modes.size() > 1) {
        std::printf("[ MATRIX   ] %s: %llu rows run on both links, %llu ended otherwise on the "
                    "fast link\n",
                    m_group.c_str(), static_cast<unsigned long long>(m_nComparedRows),
                    static_cast<unsigned long long>(m_nModeMismatches));
    }
    Add(Process(), *m_pTotals);
    EXPECT_EQ(m_pTotals->nFalseSuccesses, 0u) << m_group;
    EXPECT_EQ(m_pTotals->nHangs, 0u) << m_group;
    EXPECT_EQ(m_pTotals->nRecoveries, m_pTotals->nRecoveriesTried) << m_group;
    EXPECT_EQ(m_nModeMismatches, 0u) << m_group;
}

MatrixOutcome CFaultMatrix::Run(const MatrixRow& row)
{
    MatrixOutcome first;
    for (size_t i = 0; i < m_modes.size(); ++i) {
        const MatrixOutcome outcome = Run(row, m_modes[i]);
        if (i == 0) {
            first = outcome;
            continue;
        }
        ++m_nComparedRows;
        if (outcome.end != first.end || outcome.bRecovered != first.bRecovered) {
            ++m_nModeMismatches;
            ADD_FAILURE() << row.name << ": " << EndName(first.end) << " on the "
                          << LinkModeName(m_modes[0]) << ", " << EndName(outcome.end) << " on the "
                          << LinkModeName(m_modes[i]);
        }
    }
    return first;
}

MatrixOutcome CFaultMatrix::Run(const MatrixRow& row, ELinkMode mode)
{
    MatrixOutcome outcome;
    SimDisplayOptions options;
    if (!ParseRowArgs(row, options))
        return outcome;
    const microseconds bound = ReferenceOf(m_images, mode).virtualTime + kVirtualTimeSlack;
    RunRecord record = RunUpdate(options, m_images, mode, nullptr, bound);
    outcome.end = record.end;
    outcome.bHung = record.end == EMatrixEnd::kHung;
    outcome.bFalseSuccess = record.bFalseSuccess;
    outcome.faults = record.faults;

    Totals& t = *m_pTotals;
    ++t.nRows;
    ++t.nEnds[int(record.end)];
    t.nFalseSuccesses += record.bFalseSuccess;
    t.nHangs += outcome.bHung;
    t.maxVirtual = std::max(t.maxVirtual, record.virtualTime);
    t.maxReal = std::max(t.maxReal, record.realTime);
    EXPECT_FALSE(record.bFalseSuccess)
        << row.name << ": result 1, but the FX3 flash " << (record.bFx3Holds ? "holds" : "lacks")
        << " its image and the display flash " << (record.bDisplayHolds ? "holds" : "lacks")
        << " its image";

    if (row.bRecover && !outcome.bHung && !record.bDisplayHolds) {
        outcome.bRecoveryTried = true;
        ++t.nRecoveriesTried;
        // The next update is a function of the flash it starts from: the rest of its display
        // is the same every time. Many rows leave the same flash (untouched, erased, so many
        // pages programmed), so each such flash is recovered once, by a real run, and the
        // rows that leave it share that run's outcome.
        std::string key(record.flash.bytes.begin(), record.flash.bytes.end());
        key += static_cast<char>(record.flash.status);
        key += static_cast<char>(mode);
        auto found = m_recoveries.find(key);
        if (found == m_recoveries.end()) {
            // The next start: the half-written display no longer tells its version, and the
            // user updates all the same.
            SimDisplayOptions next;
            next.versionText.reset();
            const RunRecord again = RunUpdate(next, m_images, mode, &record.flash, bound);
            ++t.nRecoveryRuns;
            Recovery recovery;
            recovery.bRecovered = again.end == EMatrixEnd::kSucceeded && again.bDisplayHolds;
            recovery.bHung = again.end == EMatrixEnd::kHung;
            recovery.bFalseSuccess = again.bFalseSuccess;
            recovery.what = std::string("the next update ") + EndName(again.end) +
                            " and the display flash " + (again.bDisplayHolds ? "holds" : "lacks") +
                            " its image";
            for (const std::string& fault : again.faults)
                recovery.what += "; " + fault;
            recovery.bClean = again.faults.empty();
            t.nHangs += recovery.bHung;
            t.nFalseSuccesses += recovery.bFalseSuccess;
            found = m_recoveries.emplace(std::move(key), std::move(recovery)).first;
        }
        const Recovery& recovery = found->second;
        outcome.bRecovered = recovery.bRecovered;
        t.nRecoveries += recovery.bRecovered;
        if (!recovery.bRecovered || !recovery.bClean)
            outcome.faults.push_back(recovery.what);
    }
    if (!outcome.faults.empty()) {
        ++t.nBroken;
        std::string all;
        for (const std::string& fault : outcome.faults)
            all += "\n  " + fault;
        ADD_FAILURE() << row.name << " (" << LinkModeName(mode) << ", " << EndName(record.end)
                      << "):" << all;
    }
    return outcome;
}

void CFaultMatrix::Run(const std::vector<MatrixRow>& rows)
{
    for (const MatrixRow& row : rows)
        Run(row);
}

std::vector<uint64_t> DistinctPlaces(const MatrixReference& reference, uint64_t nFirst,
                                     uint64_t nLast, size_t nWindow)
{
    std::vector<uint64_t> places;
    std::set<std::string> seen;
    const std::vector<std::string>& calls = reference.d2xxCalls;
    for (uint64_t n = nFirst; n <= nLast; ++n) {
        if (n > calls.size()) {
            places.push_back(n); // past the last call: the fault never strikes
            continue;
        }
        std::string key;
        const uint64_t nFrom = n > nWindow ? n - nWindow : 1;
        for (uint64_t i = nFrom; i <= n; ++i)
            key += calls[i - 1] + '\n';
        if (seen.insert(std::move(key)).second)
            places.push_back(n);
    }
    return places;
}

std::vector<MatrixRow> PlaceRows(const std::string& fault, const std::vector<uint64_t>& places,
                                 bool bRecover)
{
    std::vector<MatrixRow> rows;
    for (const uint64_t n : places) {
        const std::string text = fault + "=" + std::to_string(n);
        rows.push_back(MatrixRow{text, {"--fault", text}, bRecover});
    }
    return rows;
}

std::vector<MatrixRow> SweepRows(const std::string& fault, uint64_t nFirst, uint64_t nLast,
                                 uint64_t nStride, bool bRecover)
{
    std::vector<MatrixRow> rows;
    for (uint64_t n = nFirst; n <= nLast; n += std::max<uint64_t>(nStride, 1)) {
        const std::string text = fault + "=" + std::to_string(n);
        rows.push_back(MatrixRow{text, {"--fault", text}, bRecover});
    }
    return rows;
}
