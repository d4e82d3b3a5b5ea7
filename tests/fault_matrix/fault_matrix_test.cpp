#include "tests/fault_matrix/fault_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <string>
#include <tuple>
#include <vector>

// Every fault the simulated display knows, at every place of the whole update where it can
// strike, or at a sample of them where every place would take too long. Each group prints its
// totals; the process prints the totals of all groups that ran.

namespace {

MatrixRow Row(std::vector<std::string> args, bool bRecover = true)
{
    std::string name;
    for (const std::string& arg : args)
        name += (name.empty() ? "" : " ") + arg;
    return MatrixRow{name, std::move(args), bRecover};
}

MatrixRow Fault(const std::string& fault, bool bRecover = true)
{
    return Row({"--fault", fault}, bRecover);
}

void Append(std::vector<MatrixRow>& rows, std::vector<MatrixRow> more)
{
    rows.insert(rows.end(), more.begin(), more.end());
}

// --- Whole sweeps, or a sample of them ------------------------------------------------------

// Under AddressSanitizer a row costs about ten times what it costs in the optimised build, and
// the sweeps over every place would take a quarter of an hour there. The optimised build runs
// every place. The sanitized build runs a sample that still meets every kind of fault and every
// stage of the update: each group and each fault without a place run whole; of the sweeps over
// places it keeps every seventh place (seven shares no factor with the page, poll and block
// patterns the places repeat in, so the place within a pattern moves from one kept row to the
// next), the first and the last, and every place within three of a stage's edge: the first
// calls of the discovery, the end of the FX3 stage, the end of the link's set-up, the end of
// each block, and the last calls of the update. VQD_FAULT_MATRIX=whole runs every place there
// too, and VQD_FAULT_MATRIX=sample runs the sample in any build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

constexpr uint64_t kSampleStride = 7;
constexpr uint64_t kStageEdgeBand = 3;

bool WholeSweeps()
{
    const char* pszChoice = std::getenv("VQD_FAULT_MATRIX");
    const std::string choice = pszChoice != nullptr ? pszChoice : "";
    if (choice == "whole" || choice == "sample")
        return choice == "whole";
    return !kSanitizedBuild;
}

// The calls at which one stage of the update ends and the next begins.
std::vector<uint64_t> StageEdges(const MatrixReference& ref)
{
    std::vector<uint64_t> edges = {1, ref.nCallsBeforeDisplayStage, ref.nCallsAfterLinkSetUp,
                                   ref.nCalls};
    edges.insert(edges.end(), ref.callsAtBlockEnd.begin(), ref.callsAtBlockEnd.end());
    return edges;
}

// The places a sweep runs: all of them, or the sample described above.
std::vector<uint64_t> SweptPlaces(const std::vector<uint64_t>& places,
                                  const std::vector<uint64_t>& edges)
{
    if (WholeSweeps())
        return places;
    std::vector<uint64_t> kept;
    for (size_t i = 0; i < places.size(); ++i) {
        const uint64_t nPlace = places[i];
        bool bKeep = i % kSampleStride == 0 || i + 1 == places.size();
        for (const uint64_t nEdge : edges)
            bKeep = bKeep || (nPlace + kStageEdgeBand >= nEdge && nPlace <= nEdge + kStageEdgeBand);
        if (bKeep)
            kept.push_back(nPlace);
    }
    std::printf("[ MATRIX   ] a sample of %zu of %zu places (sanitized build; "
                "VQD_FAULT_MATRIX=whole runs them all)\n",
                kept.size(), places.size());
    return kept;
}

// Every place of [nFirst, nLast], or the sample.
std::vector<uint64_t> SweptRange(uint64_t nFirst, uint64_t nLast,
                                 const std::vector<uint64_t>& edges)
{
    std::vector<uint64_t> places;
    for (uint64_t n = nFirst; n <= nLast; ++n)
        places.push_back(n);
    return SweptPlaces(places, edges);
}

// The stride of a sweep that already takes every n-th place: n times as wide in the sample.
uint64_t SweptStride(uint64_t nStride)
{
    return WholeSweeps() ? nStride : nStride * kSampleStride;
}

// --- The display unplugged at a D2XX call ---------------------------------------------------

// On the compact images a whole update makes a few thousand D2XX calls: every one of them is a
// row, from the discovery's first to one past the last (the update then never meets the
// unplug), each followed by the next update, which must bring the display back. Only the calls
// of a poll that asks again and gets the same answer as its last asks are left out: the calls
// around them are the same, and so is what an unplug there leaves. Four parts, so that they
// can run side by side.
// The faults placed by the number of a D2XX call strike other places on the two links: their
// groups run once per link, each placed by its own link's fault-free update.
std::string LinkName(ELinkMode mode)
{
    return mode == ELinkMode::kFast ? "FastLink" : "ExactLink";
}

class UnplugEveryCall : public ::testing::TestWithParam<std::tuple<ELinkMode, int>> {};

constexpr int kUnplugParts = 4;
// Long enough to hold a few rounds of the longest poll.
constexpr size_t kPlaceWindow = 48;

TEST_P(UnplugEveryCall, OfTheWholeCompactUpdate)
{
    const auto [mode, nPartIndex] = GetParam();
    CFaultMatrix matrix("unplug at every call, part " + std::to_string(nPartIndex + 1) + " of " +
                            std::to_string(kUnplugParts),
                        CImageSet::Compact(), {mode});
    const std::vector<uint64_t> places = SweptPlaces(
        DistinctPlaces(matrix.Reference(), 1, matrix.Reference().nCalls + 1, kPlaceWindow),
        StageEdges(matrix.Reference()));
    const size_t nPart = (places.size() + kUnplugParts - 1) / kUnplugParts;
    const size_t nFirst = nPart * static_cast<size_t>(nPartIndex);
    const std::vector<uint64_t> part(places.begin() + std::min(nFirst, places.size()),
                                     places.begin() + std::min(nFirst + nPart, places.size()));
    if (nPartIndex == 0) {
        std::printf("[ MATRIX   ] %zu of the compact update's %llu calls are distinct places\n",
                    places.size() - 1, static_cast<unsigned long long>(matrix.Reference().nCalls));
    }
    matrix.Run(PlaceRows("unplug", part, true));
}

INSTANTIATE_TEST_SUITE_P(Parts, UnplugEveryCall,
                         ::testing::Combine(::testing::Values(ELinkMode::kExact, ELinkMode::kFast),
                                            ::testing::Range(0, kUnplugParts)),
                         [](const auto& info) {
                             return LinkName(std::get<0>(info.param)) + "Part" +
                                    std::to_string(std::get<1>(info.param) + 1);
                         });

class OnEachLink : public ::testing::TestWithParam<ELinkMode> {};

// On the shipped images: every call up to the end of the link's set-up and a little beyond,
// then a sample of the first block with a stride that moves the place within a page from row
// to row, one place in each other block, and two of the end (finish, status input 5, close).
// After an unplug early in the first block and one in the last block the next update must
// rewrite all seven blocks.
TEST_P(OnEachLink, UnplugAcrossTheShippedUpdate)
{
    CFaultMatrix matrix("unplug across the shipped update", CImageSet::Shipped(), {GetParam()});
    const MatrixReference& ref = matrix.Reference();
    std::vector<MatrixRow> rows =
        PlaceRows("unplug", SweptRange(1, ref.nCallsAfterLinkSetUp + 16, StageEdges(ref)), false);
    const uint64_t nFirstBlockEnd = ref.callsAtBlockEnd.front();
    Append(rows, SweepRows("unplug", ref.nCallsAfterLinkSetUp + 17, nFirstBlockEnd + 8,
                           SweptStride(4001), false));
    Append(rows,
           SweepRows("unplug", nFirstBlockEnd + 9, ref.callsAtBlockEnd.back(), 144001, false));
    Append(rows, SweepRows("unplug", ref.callsAtBlockEnd.back() + 1, ref.nCalls + 1,
                           ref.nCalls - ref.callsAtBlockEnd.back(), false));
    for (const uint64_t nCall : {ref.nCallsAfterLinkSetUp + 5000,
                                 ref.callsAtBlockEnd[ref.callsAtBlockEnd.size() - 2] + 1000})
        rows.push_back(Fault("unplug=" + std::to_string(nCall), /*bRecover=*/true));
    // The chip goes silent early in the second block.
    const uint64_t nSecondBlock = ref.callsAtBlockEnd[1] - ref.callsAtBlockEnd[0];
    rows.push_back(Fault("silent=" + std::to_string(ref.callsAtBlockEnd[0] + nSecondBlock / 8),
                         /*bRecover=*/false));
    matrix.Run(rows);
}

// --- The chip goes silent -------------------------------------------------------------------

// From a place of the compact update on, the bridge's chip sends no answer bytes: every wait
// for an answer must end, and nothing half-read may count as an answer. Every place of the
// link's set-up, then every fourth.
TEST_P(OnEachLink, SilentChipFromAnyPlace)
{
    CFaultMatrix matrix("silent chip", CImageSet::Compact(), {GetParam()});
    const MatrixReference& ref = matrix.Reference();
    const std::vector<uint64_t> places = DistinctPlaces(ref, 1, ref.nCalls + 1, kPlaceWindow);
    std::vector<uint64_t> chosen;
    for (size_t i = 0; i < places.size(); ++i) {
        if (places[i] <= ref.nCallsAfterLinkSetUp + 8 || i % 4 == 0 || i + 1 == places.size())
            chosen.push_back(places[i]);
    }
    matrix.Run(PlaceRows("silent", SweptPlaces(chosen, StageEdges(ref)), true));
}

INSTANTIATE_TEST_SUITE_P(FaultMatrix, OnEachLink,
                         ::testing::Values(ELinkMode::kExact, ELinkMode::kFast),
                         [](const auto& info) { return LinkName(info.param); });

// --- The flash engine and the bridge's other faults -----------------------------------------

// Each fault of the display's bridge at each place it can take on the compact update: the
// engine's received bytes one by one, each checksum run, each page, each handshake attempt,
// and the faults that have no place.
TEST(FaultMatrix, EveryBridgeFaultOfTheCompactUpdate)
{
    CFaultMatrix matrix("bridge faults", CImageSet::Compact());
    const MatrixReference& ref = matrix.Reference();
    std::vector<MatrixRow> rows;
    Append(rows, SweepRows("bad-checksum", 1, ref.nChecksumRuns + 1, 1, true));
    Append(rows, SweepRows("page-stuck", 1, ref.nPages + 1, 1, true));
    Append(rows, SweepRows("page-not-ready", 1, ref.nPages + 1, 1, true));
    Append(rows, SweepRows("erase-stuck", 1, 2, 1, true));
    // The handshake is tried ten times: nine failures still succeed, ten do not.
    Append(rows, SweepRows("handshake-fail", 1, 11, 1, true));
    for (const std::string& fault : std::vector<std::string>{
             "status-stuck", "no-erase", "input4-high", "input5-never", "no-echo",
             // Status input 5 goes high within the final wait, at its edge, or after it.
             "input5-delay=0", "input5-delay=700", "input5-delay=800", "input5-delay=900",
             "input5-delay=1000", "input5-delay=5000",
             // Stale bytes in the receive queue, among them a false echo and a lone 0xFA.
             "stale=00", "stale=faaa", "stale=fa", "stale=faabfaaa00ff",
             "stale=" + std::string(512, 'f'),
             // Bytes ahead of the first echo: the tail of an earlier answer, a false echo of the
             // second command, an echo cut after 0xFA.
             "pre-echo=0102", "pre-echo=faab", "pre-echo=fa", "pre-echo=" + std::string(256, 'a')})
        rows.push_back(Fault(fault));
    matrix.Run(rows);
}

// An acknowledge the engine leaves out, at every byte of the first register accesses, then
// every ninth: the bytes of a page's data are alike. How often a poll asks depends on the
// link's timing, so the n-th byte the engine receives is another byte on each link: on a flash
// that is done with each step at once every poll is met at its first read, the n-th byte is
// the same on both links, and each place must end the same on both.
TEST(FaultMatrix, EveryUnacknowledgedByteEndsAlikeOnBothLinks)
{
    CFaultMatrix matrix("unacknowledged bytes, instant flash", CImageSet::Compact());
    const uint64_t nBytes = matrix.Reference().nEngineBytes;
    std::vector<MatrixRow> rows;
    for (const std::vector<MatrixRow>& sweep :
         {SweepRows("nack", 1, 40, 1, true),
          SweepRows("nack", 41, nBytes + 1, SweptStride(9), true)}) {
        for (MatrixRow row : sweep) {
            row.args.push_back("--instant-flash");
            row.name += " --instant-flash";
            rows.push_back(std::move(row));
        }
    }
    matrix.Run(rows);
}

// The same places at the flash's own times, on each link by its own count of bytes; and two
// faults at once: an engine that misses an acknowledge on a chip that later goes silent, and a
// display that is unplugged while its erase never finishes.
TEST_P(OnEachLink, UnacknowledgedBytesAtTheFlashsOwnTimes)
{
    CFaultMatrix matrix("unacknowledged bytes", CImageSet::Compact(), {GetParam()});
    const MatrixReference& ref = matrix.Reference();
    std::vector<MatrixRow> rows = SweepRows("nack", 1, 40, 1, true);
    Append(rows, SweepRows("nack", 41, ref.nEngineBytes + 1, SweptStride(9), true));
    rows.push_back(
        Row({"--fault", "nack=40", "--fault", "silent=" + std::to_string(ref.nCalls / 2)}));
    rows.push_back(
        Row({"--fault", "erase-stuck=1", "--fault", "unplug=" + std::to_string(ref.nCalls / 2)}));
    matrix.Run(rows);
}

// The faults with a place in the image, in the first block, in the second and in the last
// (short) one of the shipped images; a row at the last block is a whole update, so they are
// few.
TEST(FaultMatrix, BridgeFaultsInTheShippedBlocks)
{
    CFaultMatrix matrix("bridge faults in the shipped blocks", CImageSet::Shipped());
    const MatrixReference& ref = matrix.Reference();
    std::vector<MatrixRow> rows;
    for (const std::string& fault : {std::string("bad-checksum=3"), std::string("erase-stuck=2"),
                                     std::string("page-stuck=256"), std::string("page-stuck=257"),
                                     "page-not-ready=" + std::to_string(ref.nPages)})
        rows.push_back(Fault(fault, /*bRecover=*/false));
    // The verification of the last block fails: the next update rewrites all seven.
    rows.push_back(Fault("bad-checksum=" + std::to_string(ref.nChecksumRuns), true));
    matrix.Run(rows);
}

// --- The FX3 --------------------------------------------------------------------------------

// A failing, stuck or short transfer at the first, a middle and the last of the shipped FX3
// image's 38 transfers: the FX3 stage fails, and the display stage is not begun.
TEST(FaultMatrix, Fx3TransferFaults)
{
    CFaultMatrix matrix("FX3 transfer faults", CImageSet::Shipped());
    const uint32_t nLast = matrix.Reference().nFx3Transfers;
    std::vector<MatrixRow> rows;
    for (const uint32_t nTransfer : {1u, nLast / 2, nLast}) {
        const std::string k = std::to_string(nTransfer);
        for (const std::string& fault :
             {"fx3-transfer=" + k, "fx3-transfer=" + k + ":none", "fx3-transfer=" + k + ":1167",
              "fx3-stuck=" + k, "fx3-short=" + k})
            rows.push_back(Fault(fault, /*bRecover=*/false));
    }
    matrix.Run(rows);
}

// The camera interface and the USB link: no USB device handle, a failing version call, a
// descriptor that cannot be read or holds garbage, a slow link, each with the version rules.
TEST(FaultMatrix, CameraAndUsbFaults)
{
    CFaultMatrix matrix("camera and USB faults", CImageSet::Compact());
    std::vector<MatrixRow> rows;
    for (const char* pszFault :
         {"no-usb-handle", "camera-version", "descriptor", "fx3-transfer=2", "fx3-stuck=2",
          "fx3-short=2",
          // Garbage where the configuration descriptor should be: nothing, a header alone,
          // descriptors of length 0 and 1 (a walk must not stand still), a length past the
          // end, a total length that lies, bytes of noise, and a SuperSpeed companion with no
          // endpoint before it.
          "descriptor-bytes=00", "descriptor-bytes=09020000",
          "descriptor-bytes=0902200001010080fa0000",
          "descriptor-bytes=0902200001010080fa01000000000000000000000000000000000000000000000000",
          "descriptor-bytes=0902ffff01010080fa090400000300ff0000ff05",
          "descriptor-bytes=0902100001010080fa0705010200040006300000000000",
          "descriptor-bytes=ffffffffffffffffffffffffffffffff",
          "descriptor-bytes=0902180001010080fa06300000000000090400000100ff0000"})
        rows.push_back(Fault(pszFault));
    for (const char* pszSpeed : {"high", "full"})
        rows.push_back(Row({"--speed", pszSpeed}));
    // The version rules under a fault: the FX3 stage skipped for a newer FX3, or for an unknown
    // display version (where no USB device handle is needed either).
    rows.push_back(Row({"--fx3-version", "0239", "--fault", "fx3-transfer=1"}));
    rows.push_back(Row({"--display-version", "none", "--fault", "no-usb-handle"}));
    rows.push_back(Row({"--display-version", "none", "--fault", "fx3-stuck=1"}));
    matrix.Run(rows);
}

// --- The serial line --------------------------------------------------------------------------

// The version query under every serial fault: a refusal, a corrupt checksum, silence, a late
// reply, garbage, a reply cut off after its header, a parity error at each byte of the reply,
// and replies just inside and just outside each of the query's limits (1 s for the first byte,
// 5 s for the length byte, what is left of the 5 s for the rest). A failed query is answered
// Yes, so the display stage alone runs on an unknown version.
TEST(FaultMatrix, SerialFaults)
{
    CFaultMatrix matrix("serial faults", CImageSet::Compact());
    std::vector<MatrixRow> rows;
    for (const char* pszFault : {"refuse", "corrupt", "silence", "late", "garbage", "partial"})
        rows.push_back(Fault(std::string("serial=") + pszFault));
    // The accepted reply of an eight-byte version text has sixteen bytes.
    Append(rows, SweepRows("serial-parity", 1, 17, 1, true));
    for (const char* pszFault :
         {"serial-latency=999", "serial-latency=1001", "serial-pause=1:4990", "serial-pause=1:5010",
          "serial-pause=2:4990", "serial-pause=2:5010", "serial-pause=8:4990",
          "serial-pause=15:5010", "serial-latency=60000"})
        rows.push_back(Fault(pszFault));
    rows.push_back(Row({"--fault", "serial-latency=990", "--fault", "serial-pause=1:4000",
                        "--fault", "serial-pause=2:990"}));
    rows.push_back(Row({"--display-version", "none"}));
    rows.push_back(Row({"--display-version", "01.04.00"}));
    rows.push_back(Row({"--display-version", "01.05.00"}));
    rows.push_back(Row({"--display-version", "0x.zz.!!"}));
    // Other devices on the bus.
    rows.push_back(Fault("second-display"));
    rows.push_back(Fault("other-ftdi"));
    rows.push_back(Fault("no-monitor"));
    matrix.Run(rows);
}

} // namespace
