// Decrypting the display image: the updater's DecryptImage (AES-256-ECB and the CRC-16 of the
// body) beside OpenSSL's EVP aes-256-ecb on the same 393,232 bytes, in the same run.
#include "images/aes_cipher.h"
#include "images/firmware/embedded_resources.h"
#include "images/image_decrypt.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes& DisplayImage()
{
    // Built once, on the first call, as a copy of the embedded resource's bytes, so that no
    // benchmark times the resource lookup.
    static const Bytes image = [] {
        IResourceSource& resources = EmbeddedResources();
        ResourceHandle hFound = resources.Find(kFirmwareResourceType, kDispFwImageResourceId);
        const uint8_t* p = resources.Lock(resources.Load(hFound));
        return Bytes(p, p + resources.Size(hFound));
    }();
    return image;
}

void BM_DecryptImage(benchmark::State& state)
{
    const Bytes& image = DisplayImage();
    // Allocated outside the timed loop so that only the decryption is measured.
    Bytes plain(image.size());
    for (auto _ : state) {
        // Set inside the loop so that every pass starts from the full image size.
        int32_t nLength = static_cast<int32_t>(image.size());
        // A false result means the image did not decrypt and verify against its CRC-16, so the
        // figure would mean nothing.
        if (!DecryptImage(image.data(), nLength, plain.data(), {}))
            state.SkipWithError("the embedded image did not verify");
        // Together with ClobberMemory, keeps the compiler from dropping writes to plain that
        // nothing reads.
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_DecryptImage)->Unit(benchmark::kMillisecond);

// The AES pass alone, without the CRC-16. The gap to BM_DecryptImage is the checksum's share. The
// key is set before the loop so the key setup is not timed.
void BM_AesDecryptEcbOnly(benchmark::State& state)
{
    const Bytes& image = DisplayImage();
    Bytes plain(image.size());
    CAesCipher cipher;
    cipher.SetKey(reinterpret_cast<const uint8_t*>(kImageKey), kImageKeyLength);
    for (auto _ : state) {
        cipher.DecryptEcb(image.data(), plain.data(), static_cast<int32_t>(image.size()));
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_AesDecryptEcbOnly)->Unit(benchmark::kMillisecond);

struct EvpDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

void BM_OpenSslEvpAes256Ecb(benchmark::State& state)
{
    const Bytes& image = DisplayImage();
    // One spare AES block of room, for whatever EVP_DecryptFinal_ex writes after the nOut bytes of
    // the update.
    Bytes plain(image.size() + 16);
    std::unique_ptr<EVP_CIPHER_CTX, EvpDeleter> ctx(EVP_CIPHER_CTX_new());
    for (auto _ : state) {
        int nOut = 0;
        int nFinal = 0;
        // The context is set up again on every pass, so each decryption starts from a fresh state.
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr,
                           reinterpret_cast<const uint8_t*>(kImageKey), nullptr);
        // The image carries no PKCS padding, and 393,232 bytes are exactly 24,577 blocks. With
        // padding left on, the final call would look for padding and fail.
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
        if (EVP_DecryptUpdate(ctx.get(), plain.data(), &nOut, image.data(),
                              static_cast<int>(image.size())) != 1 ||
            EVP_DecryptFinal_ex(ctx.get(), plain.data() + nOut, &nFinal) != 1)
            state.SkipWithError("OpenSSL failed");
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_OpenSslEvpAes256Ecb)->Unit(benchmark::kMillisecond);

// Prints as usual and keeps each benchmark's real time per iteration for the closing ratio.
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregates such as mean or median are skipped so they do not overwrite the figure,
            // and zero iterations would divide by zero. Seconds times 1e3 gives milliseconds. With
            // repetitions, the last run of a name wins.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_msPerImage[run.benchmark_name()] =
                    run.real_accumulated_time * 1e3 / static_cast<double>(run.iterations);
        }
    }
    std::map<std::string, double> m_msPerImage;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto ours = reporter.m_msPerImage.find("BM_DecryptImage");
    const auto openssl = reporter.m_msPerImage.find("BM_OpenSslEvpAes256Ecb");
    // Either benchmark may be filtered out by the command line, and then no ratio is printed.
    if (ours != reporter.m_msPerImage.end() && openssl != reporter.m_msPerImage.end()) {
        // A ratio above 1 means DecryptImage is slower than OpenSSL.
        std::printf("\n%zu-byte image: DecryptImage %.3f ms, OpenSSL EVP aes-256-ecb %.3f ms, "
                    "ratio %.1f\n",
                    DisplayImage().size(), ours->second, openssl->second,
                    ours->second / openssl->second);
    }
    return 0;
}
