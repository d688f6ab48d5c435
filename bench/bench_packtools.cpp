// Package tools against their references, measured in the same run (best of a few rounds):
//   1. ExtractCabinet on an MSZIP cabinet made by gcab, against cabextract (target <= 1.1);
//   2. ExpandLZFile on an SZDD file, against libmspack's own decompress() with its default
//      I/O, called directly below (target <= 1.05);
//   3. our SZDD compressor's ratio and speed, with mscompress on a small sample for scale.
//
//   bench_packtools [CAB_MIB [SZDD_MIB]]      defaults: 256 and 64
//
// Needs gcab, cabextract and mscompress (scripts/install-deps.sh). Works in a temporary
// folder under $TMPDIR that is removed at the end.
#include <mspack.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "packtools/cabinet.h"
#include "packtools/lz_expand.h"
#include "szdd_compress.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 3;

// Install-file-like content: lines of text with stretches of incompressible bytes.
std::string MakeData(size_t n) {
  std::string s;
  s.reserve(n + 4096);
  uint32_t x = 12345;
  for (int i = 1; s.size() < n; ++i) {
    if (i % 64 == 0) {
      for (int k = 0; k < 2048; ++k) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s += static_cast<char>(x >> 24);
      }
    }
    s += "entry " + std::to_string(i * 2654435761u % 1000003) + " = value " +
         std::to_string(i % 977) + "\n";
  }
  s.resize(n);
  return s;
}

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Best(const std::function<void()>& prepare, const std::function<void()>& f) {
  double best = 1e30;
  for (int i = 0; i < kRounds; ++i) {
    prepare();
    best = std::min(best, Seconds(f));
  }
  return best;
}

void Run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "bench_packtools: failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The reference: libmspack's SZDD decompressor with its own default file I/O.
int ReferenceSzddExpand(const char* input, const char* output) {
  msszdd_decompressor* d = mspack_create_szdd_decompressor(nullptr);
  const int err = d->decompress(d, input, output);
  mspack_destroy_szdd_decompressor(d);
  return err;
}

double MiBps(size_t bytes, double s) {
  return static_cast<double>(bytes) / (1 << 20) / s;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t cabMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const size_t szddMiB = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
  const char* tmpEnv = std::getenv("TMPDIR");
  std::string root = std::string(tmpEnv && *tmpEnv ? tmpEnv : "/tmp") + "/quilvo-bench-XXXXXX";
  if (!mkdtemp(root.data())) return 1;

  // 1. Cabinet extraction.
  {
    const std::string data = MakeData(cabMiB << 20);
    fs::create_directories(root + "/cabsrc");
    WriteFile(root + "/cabsrc/payload.bin", data);
    std::printf("making a %zu MiB MSZIP cabinet with gcab...\n", cabMiB);
    Run("cd '" + root + "/cabsrc' && gcab -c -z ../big.cab payload.bin");
    fs::remove_all(root + "/cabsrc");
    const std::string cab = root + "/big.cab";
    auto clean = [&] { fs::remove_all(root + "/out"); };
    const double ours = Best(clean, [&] {
      std::string error;
      if (quilvo::packtools::ExtractCabinet(cab, root + "/out/", &error) !=
          quilvo::packtools::kCabinetExtracted) {
        std::fprintf(stderr, "ExtractCabinet: %s\n", error.c_str());
        std::exit(1);
      }
    });
    const double ref =
        Best(clean, [&] { Run("cabextract -q -d '" + root + "/out' '" + cab + "'"); });
    clean();
    fs::remove(cab);
    std::printf(
        "cabinet %zu MiB MSZIP: ExtractCabinet %.3f s (%.0f MiB/s), cabextract %.3f s: "
        "ratio %.3f (target <= 1.1)\n",
        cabMiB, ours, MiBps(data.size(), ours), ref, ours / ref);
  }

  // 2 and 3. SZDD compression and expansion.
  {
    const std::string data = MakeData(szddMiB << 20);
    std::string image;
    const double compress = Seconds([&] { image = quilvo::SzddCompress(data, 'n'); });
    const std::string packed = root + "/data.bi_";
    WriteFile(packed, image);
    std::printf("SZDD compressor on %zu MiB: %.3f s (%.1f MiB/s), output %.1f%% of input\n",
                szddMiB, compress, MiBps(data.size(), compress),
                100.0 * static_cast<double>(image.size()) / static_cast<double>(data.size()));

    quilvo::packtools::LzExpandOptions keep;
    keep.keepSource = true;
    auto clean = [&] {
      fs::remove(root + "/data.bin");
      fs::remove(root + "/ref.bin");
    };
    const double ours = Best(clean, [&] {
      const quilvo::packtools::LzExpandResult r = quilvo::packtools::ExpandLZFile(packed, keep);
      if (r.outcome != quilvo::packtools::LzExpandOutcome::kExpanded) {
        std::fprintf(stderr, "ExpandLZFile: %s\n", r.error.c_str());
        std::exit(1);
      }
    });
    const std::string refOut = root + "/ref.bin";
    const double ref = Best(clean, [&] {
      if (ReferenceSzddExpand(packed.c_str(), refOut.c_str()) != MSPACK_ERR_OK) std::exit(1);
    });
    clean();
    std::printf(
        "SZDD expand %zu MiB: ExpandLZFile %.3f s (%.0f MiB/s), libmspack decompress "
        "%.3f s: ratio %.3f (target <= 1.05)\n",
        szddMiB, ours, MiBps(data.size(), ours), ref, ours / ref);

    // mscompress is far slower; a 2 MiB sample is enough to show the scale.
    const size_t sample = std::min<size_t>(data.size(), 2 << 20);
    WriteFile(root + "/sample.bin", data.substr(0, sample));
    const double ms = Seconds([&] { Run("cd '" + root + "' && mscompress sample.bin"); });
    const double oursSample =
        Seconds([&] { image = quilvo::SzddCompress(data.substr(0, sample), 'n'); });
    const auto msSize = fs::file_size(root + "/sample.bin_");
    std::printf(
        "SZDD compressor on a %zu MiB sample: ours %.3f s, %zu bytes; mscompress %.3f s, "
        "%zu bytes: time ratio %.3f, size ratio %.3f\n",
        sample >> 20, oursSample, image.size(), ms, static_cast<size_t>(msSize), oursSample / ms,
        static_cast<double>(image.size()) / static_cast<double>(msSize));
  }
  fs::remove_all(root);
  return 0;
}
