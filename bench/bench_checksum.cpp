// Checksums of a large local file against references measured in the same run:
//  - FileCRC32 against the same additive recurrence over the same bytes already in memory
//    (the file version should reach at least 0.9 of the in-memory rate);
//  - ByteSumChecksum against a plain read() pass over the file (at least 0.8 of its rate).
// The file lives in $TMPDIR (or /tmp); its size is QUILVO_BENCH_MB mebibytes (default 256).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "packtools/checksum.h"
#include "ratio_reporter.h"

namespace {

size_t FileBytes() {
  const char* mb = std::getenv("QUILVO_BENCH_MB");
  const long n = mb ? std::atol(mb) : 256;
  return static_cast<size_t>(n > 0 ? n : 256) << 20;
}

struct Data {
  std::string path;
  std::vector<uint8_t> bytes;
};

Data& TheData() {
  static Data d = [] {
    Data x;
    const char* tmp = std::getenv("TMPDIR");
    x.path = std::string(tmp && *tmp ? tmp : "/tmp") + "/quilvo-bench-checksum-" +
             std::to_string(getpid()) + ".bin";
    x.bytes.resize(FileBytes());
    uint32_t s = 2463534242u;  // xorshift: bytes with no pattern a predictor could learn
    for (auto& b : x.bytes) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      b = static_cast<uint8_t>(s);
    }
    std::ofstream(x.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(x.bytes.data()),
               static_cast<std::streamsize>(x.bytes.size()));
    (void)quilvo::packtools::ByteSumChecksum(
        x.path);  // into the page cache before anything is timed
    return x;
  }();
  return d;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(TheData().bytes.size()));
}

void BM_FileCRC32(benchmark::State& state) {
  const Data& d = TheData();
  for (auto _ : state) benchmark::DoNotOptimize(quilvo::packtools::FileCRC32(d.path));
  SetBytes(state);
}

void BM_MemoryCRC32(benchmark::State& state) {
  const Data& d = TheData();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ~quilvo::packtools::Crc32AddBytes(0xFFFFFFFFu, d.bytes.data(), d.bytes.size()));
  }
  SetBytes(state);
}

void BM_ByteSum(benchmark::State& state) {
  const Data& d = TheData();
  for (auto _ : state) benchmark::DoNotOptimize(quilvo::packtools::ByteSumChecksum(d.path));
  SetBytes(state);
}

void BM_PlainRead(benchmark::State& state) {
  const Data& d = TheData();
  std::unique_ptr<char[]> buf(new char[256 * 1024]);
  for (auto _ : state) {
    const int fd = open(d.path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n = 0, total = 0;
    while ((n = read(fd, buf.get(), 256 * 1024)) > 0) total += n;
    close(fd);
    benchmark::DoNotOptimize(total);
  }
  SetBytes(state);
}

BENCHMARK(BM_MemoryCRC32)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_FileCRC32)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_ByteSum)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quilvo::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bytes = static_cast<double>(TheData().bytes.size());
  const double crcFile = reporter.Ns("BM_FileCRC32/real_time");
  const double crcMem = reporter.Ns("BM_MemoryCRC32/real_time");
  const double sum = reporter.Ns("BM_ByteSum/real_time");
  const double plain = reporter.Ns("BM_PlainRead/real_time");
  if (crcFile > 0 && crcMem > 0) {
    std::printf("FileCRC32: %.3f ns/byte from the file, %.3f ns/byte in memory; "
                "rate ratio file:memory = %.2f (goal >= 0.9)\n",
                crcFile / bytes, crcMem / bytes, crcMem / crcFile);
  }
  if (sum > 0 && plain > 0) {
    std::printf("ByteSumChecksum: %.3f ns/byte; plain read() %.3f ns/byte; "
                "rate ratio sum:read = %.2f (goal >= 0.8)\n",
                sum / bytes, plain / bytes, plain / sum);
  }
  std::filesystem::remove(TheData().path);
  benchmark::Shutdown();
  return 0;
}
