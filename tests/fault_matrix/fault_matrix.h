#pragma once

// The fault matrix: the whole update below the dialog (discovery, the FX3 stage, the display
// stage) on the simulated display, once per row, where a row is a fault and a place written in
// the simulator's own fault grammar ("--fault unplug=1234"). Every row must end in bounded
// virtual and real time, report success only when the flashes hold their images, and leave
// the device object to be destroyed cleanly; a row that broke the display's flash may ask for
// a second run that must bring it back.

#include "dispfw/mpsse_link.h"
#include "platform/resource_source.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The two images an update installs, served as the program's resources. Besides the images
// built into the program there is a compact pair: an FX3 image of two transfers and a display
// image of a page and a short one in one block, so that a row costs little and every call of a
// whole update can be a row of its own. The updater takes the compact display image as it takes any
// image whose CRC holds (the CRC of an empty body, FF FF, leads its plaintext); only the tools
// that make release images hold an image to whole blocks.
class CImageSet final : public IResourceSource {
public:
    static CImageSet& Shipped();
    static CImageSet& Compact();

    const char* Name() const { return m_pszName; }
    const std::vector<uint8_t>& Fx3Image() const { return m_fx3; }
    // What the display's flash holds after a good update: the decrypted image, every byte.
    const std::vector<uint8_t>& DisplayFlashImage() const { return m_displayPlain; }

    ResourceHandle Find(const wchar_t* pszType, uint16_t wId) override;
    ResourceHandle Load(ResourceHandle hFound) override { return hFound; }
    uint64_t Size(ResourceHandle hFound) override;
    const uint8_t* Lock(ResourceHandle hLoaded) override;
    void Free(ResourceHandle) override {}

private:
    CImageSet(const char* pszName, std::vector<uint8_t> fx3, std::vector<uint8_t> display);

    const char* m_pszName;
    std::vector<uint8_t> m_fx3;
    std::vector<uint8_t> m_display;
    std::vector<uint8_t> m_displayPlain;
};

// A fault and its place: options of `vqd-sim update` ("--fault", "unplug=1234",
// "--display-version", "none", ...).
struct MatrixRow {
    std::string name;
    std::vector<std::string> args;
    // After a run that leaves the display's flash without its image, the next run (the display
    // no longer tells its version, the user updates all the same) must bring the image back.
    bool bRecover = false;
};

// What a fault-free update of an image set looks like from the bridge: the number of D2XX
// calls at each point, and the engine's counters, to place faults by.
struct MatrixReference {
    uint64_t nCallsBeforeDisplayStage = 0; // calls made when the FX3 stage reported 100
    uint64_t nCallsAfterLinkSetUp = 0;     // at the display stage's first report
    std::vector<uint64_t> callsAtBlockEnd; // at each block's report
    uint64_t nCalls = 0;                   // the whole update
    uint64_t nEngineBytes = 0;             // bytes the flash engine received
    uint32_t nChecksumRuns = 0;
    uint32_t nPages = 0;
    uint32_t nHandshakes = 0;
    uint32_t nFx3Transfers = 0;
    std::chrono::microseconds virtualTime{0};
    std::vector<std::string> d2xxCalls; // the trace line of each call, in call order
};

// The fault-free update of images on the link in mode.
const MatrixReference& ReferenceOf(CImageSet& images, ELinkMode mode);

inline const std::vector<ELinkMode> kBothLinkModes = {ELinkMode::kExact, ELinkMode::kFast};

enum class EMatrixEnd {
    kNoDevice,  // the factory found nothing to open
    kRefused,   // StartUpdate refused (the USB 3.0 message)
    kSucceeded, // result 1
    kFailed,    // result 0
    kHung,      // no result within the real-time deadline
};

struct MatrixOutcome {
    EMatrixEnd end = EMatrixEnd::kFailed;
    bool bFalseSuccess = false;
    bool bHung = false;
    std::vector<std::string> faults; // what the row broke besides the outcome
    bool bRecoveryTried = false;
    bool bRecovered = false;
};

// Runs the rows of one group on one image set and adds them to the group's and the process's
// totals, which it prints; every broken promise is a test failure naming the row. Each row runs
// on the link in each of modes; with more than one, a row must end the same way on each (its
// outcome, and whether the next update recovers the display). Faults placed by the number of
// a D2XX call strike different places on the two links, so their rows run on one link at a
// time, placed by that link's reference.
class CFaultMatrix {
public:
    CFaultMatrix(std::string group, CImageSet& images,
                 std::vector<ELinkMode> modes = kBothLinkModes);
    ~CFaultMatrix();

    // The outcome on the first of the modes.
    MatrixOutcome Run(const MatrixRow& row);
    void Run(const std::vector<MatrixRow>& rows);

    CImageSet& Images() { return m_images; }
    // The fault-free update on the first of the modes.
    const MatrixReference& Reference() const { return m_reference; }

private:
    struct Recovery {
        bool bRecovered = false;
        bool bHung = false;
        bool bFalseSuccess = false;
        bool bClean = false;
        std::string what;
    };

    MatrixOutcome Run(const MatrixRow& row, ELinkMode mode);

    std::string m_group;
    CImageSet& m_images;
    std::vector<ELinkMode> m_modes;
    const MatrixReference& m_reference;
    uint64_t m_nComparedRows = 0;
    uint64_t m_nModeMismatches = 0;
    struct Totals;
    std::unique_ptr<Totals> m_pTotals;
    // The next update from each flash a row left (its bytes and status register).
    std::map<std::string, Recovery> m_recoveries;
};

// The calls of [nFirst, nLast] that are new places: those where the last nWindow calls with
// their answers (the call itself included) do not repeat a stretch met earlier in the
// reference update. What they leave out is a poll asking again and getting the same answer as
// the asks before it. Numbers past the last call stay (the fault then never strikes).
std::vector<uint64_t> DistinctPlaces(const MatrixReference& reference, uint64_t nFirst,
                                     uint64_t nLast, size_t nWindow);
std::vector<MatrixRow> PlaceRows(const std::string& fault, const std::vector<uint64_t>& places,
                                 bool bRecover);

// Rows of one fault text over places: "unplug=" with every number of [nFirst, nLast] that is
// nFirst plus a multiple of nStride.
std::vector<MatrixRow> SweepRows(const std::string& fault, uint64_t nFirst, uint64_t nLast,
                                 uint64_t nStride, bool bRecover);
