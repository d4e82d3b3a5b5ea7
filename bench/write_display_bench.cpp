// The whole display write on the simulated display: how much host CPU it costs (end-to-end
// tests run it), and how long it would take on a real link, beside the floor that the bus
// bits and the flash's own erase and program times set.
#include "dispfw/disp_fw_image_ctrl.h"
#include "dispfw/mpsse_link.h"
#include "images/image_decrypt.h"
#include "sim/sim_display_bridge.h"
#include "sim/virtual_clock.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// A stored display image of the shipped size: six 64 KiB blocks of body, CRC-16, filler.
const std::vector<uint8_t>& ShippedSizeImage()
{
    static const std::vector<uint8_t> stored = [] {
        std::vector<uint8_t> plain(393232);
        std::mt19937 rng(350);
        for (uint8_t& b : plain)
            b = static_cast<uint8_t>(rng());
        CalcCrc16(plain.data(), 393216, plain.data() + 393216);
        std::vector<uint8_t> out(plain.size());
        static const unsigned char kKey[] = "HDWKBBBBBBBBBBBBBBBBBBBBBBBBBBBB";
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int nOut = 0;
        const bool bOk = EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, kKey, nullptr) == 1 &&
                         EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                         EVP_EncryptUpdate(ctx, out.data(), &nOut, plain.data(),
                                           static_cast<int>(plain.size())) == 1;
        EVP_CIPHER_CTX_free(ctx);
        if (!bOk)
            throw std::runtime_error("cannot encrypt the sample image");
        return out;
    }();
    return stored;
}

struct RunFigures {
    uint32_t dwResult = 0;
    bool bFlashHoldsImage = false;
    double fWallS = 0;
    double fFloorS = 0;
    uint64_t nUsbWrites = 0;
    uint32_t nLargestWrite = 0;
    uint64_t nOversize = 0; // writes or answers that did not fit the chip's buffers
};

const std::vector<uint8_t>& ShippedSizePlain()
{
    static const std::vector<uint8_t> plain = [] {
        std::vector<uint8_t> out(ShippedSizeImage().size());
        int32_t nLength = static_cast<int32_t>(out.size());
        if (!DecryptImage(ShippedSizeImage().data(), nLength, out.data(), {}))
            throw std::runtime_error("cannot decrypt the sample image");
        return out;
    }();
    return plain;
}

RunFigures WriteOnce(int64_t nRoundTripUs, ELinkMode mode)
{
    SimBridgeOptions options;
    options.timing.nRoundTripUs = nRoundTripUs;
    CVirtualClock clock;
    CSimDisplayBridge bridge(clock, options);
    const D2xxHandle hFtdi = bridge.OpenDisplayChannel();
    CMpsseLink link(bridge, clock);
    link.SetMode(mode);
    CDispFwImageCtrl writer(link, hFtdi, nullptr, 0, 1, {});
    const std::vector<uint8_t>& image = ShippedSizeImage();
    const uint64_t nSize = image.size();

    RunFigures figures;
    figures.dwResult = writer.Write(image.data(), &nSize);
    figures.fWallS = static_cast<double>(clock.Now().count()) / 1e6;
    const std::vector<uint8_t>& plain = ShippedSizePlain();
    figures.bFlashHoldsImage = std::equal(plain.begin(), plain.end(), bridge.Flash().Data(),
                                          bridge.Flash().Data() + plain.size());
    CSimFtdiChannel& channel = bridge.Channel(0);
    figures.nUsbWrites = channel.UsbWrites();
    figures.nLargestWrite = channel.LargestWrite();
    figures.nOversize = channel.OversizeWrites() + channel.OversizeAnswers();
    // What no link could beat: the image's bytes on the bus (eight data clocks and one
    // acknowledge each) and the flash's own erase and page-program times.
    const double fBitsS =
        static_cast<double>(image.size()) * 9.0 * bridge.Mpsse().SclPeriodNs() / 1e9;
    const double fFlashS = (static_cast<double>(bridge.Flash().EraseCount()) *
                                static_cast<double>(options.timing.nEraseUs) +
                            static_cast<double>(bridge.Flash().PageProgramCount()) *
                                static_cast<double>(options.timing.nPageProgramUs)) /
                           1e6;
    figures.fFloorS = fBitsS + fFlashS;
    return figures;
}

// Host CPU of one whole write of the shipped-size image.
void BM_WriteDisplayImage(benchmark::State& state)
{
    ShippedSizeImage();
    for (auto _ : state) {
        const RunFigures figures = WriteOnce(125, static_cast<ELinkMode>(state.range(0)));
        if (figures.dwResult != 0)
            state.SkipWithError("the simulated write failed");
        benchmark::DoNotOptimize(figures);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(ShippedSizeImage().size()));
}
BENCHMARK(BM_WriteDisplayImage)
    ->ArgName("fast")
    ->Arg(static_cast<int>(ELinkMode::kExact))
    ->Arg(static_cast<int>(ELinkMode::kFast))
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Modelled wall time of the write at a given USB round trip, beside the floor.
void BM_ModelledWallTime(benchmark::State& state)
{
    RunFigures figures;
    for (auto _ : state)
        figures = WriteOnce(state.range(0), static_cast<ELinkMode>(state.range(1)));
    if (figures.dwResult != 0 || !figures.bFlashHoldsImage)
        state.SkipWithError("the simulated write failed");
    state.counters["rtt_us"] = static_cast<double>(state.range(0));
    state.counters["wall_s"] = figures.fWallS;
    state.counters["floor_s"] = figures.fFloorS;
    state.counters["wall_per_floor"] = figures.fWallS / figures.fFloorS;
}
BENCHMARK(BM_ModelledWallTime)
    ->ArgNames({"rtt_us", "fast"})
    ->ArgsProduct({{125, 1000},
                   {static_cast<int>(ELinkMode::kExact), static_cast<int>(ELinkMode::kFast)}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The table: both link modes at both round trips, beside the floor.
    std::printf("\nmodelled wall time of the shipped-size display write\n");
    bool bAllGood = true;
    double fFloorS = 0;
    std::printf("  %-9s %-6s %9s %8s %11s %13s %s\n", "round trip", "mode", "wall", "x floor",
                "USB writes", "largest write", "flash");
    for (const int64_t nRtt : {int64_t{125}, int64_t{1000}}) {
        for (const ELinkMode mode : {ELinkMode::kExact, ELinkMode::kFast}) {
            const RunFigures figures = WriteOnce(nRtt, mode);
            fFloorS = figures.fFloorS;
            const bool bGood = figures.dwResult == 0 && figures.bFlashHoldsImage;
            bAllGood = bAllGood && bGood && figures.nOversize == 0;
            std::printf("  %7lld us %-6s %7.1f s %7.2fx %11llu %11u B %s%s\n",
                        static_cast<long long>(nRtt), mode == ELinkMode::kFast ? "fast" : "exact",
                        figures.fWallS, figures.fWallS / figures.fFloorS,
                        static_cast<unsigned long long>(figures.nUsbWrites), figures.nLargestWrite,
                        bGood ? "= image" : "WRONG",
                        figures.nOversize != 0 ? " (over the chip's buffers)" : "");
        }
    }
    std::printf("  floor (image bytes on I2C, erase, page program): %.1f s\n", fFloorS);
    return bAllGood ? 0 : 1;
}
