// Ini lookups in a UTF-16 rtu.ini of 512 RTU sections: a cached lookup (the
// hot path of the RTU list and the status formatters) against a lookup that
// parses the file anew; and one key written to a 1 MB file (goal: under 5 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/rtu_ini_image.h"
#include "platform/ini.h"
#include "platform/text.h"

namespace {

constexpr int kSections = 512;

void SetMtime(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A temporary folder holding a generated rtu.ini, removed at exit.
class BenchFile {
 public:
  BenchFile(int sections, int codesPerSection) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ossary-ini-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    path_ = dir_ + "/rtu.ini";
    const std::string bytes = bench_support::Utf16FileBytes(bench_support::RtuIniText(sections, codesPerSection));
    std::ofstream(path_, std::ios::binary) << bytes;
    size_ = bytes.size();
    // A file modified long ago: its parse is trusted by the cache at once.
    SetMtime(path_, 1'600'000'000);
  }
  ~BenchFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }
  size_t size() const { return size_; }

 private:
  std::string dir_;
  std::string path_;
  size_t size_ = 0;
};

BenchFile& File() {
  static BenchFile file(kSections, 4);  // 880 KB
  return file;
}

void BM_IniCachedLookupU16(benchmark::State& state) {
  const std::string& path = File().path();
  char16_t section[16];
  char16_t value[256];
  int n = 0;
  for (auto _ : state) {
    n = n % kSections + 1;
    platform::FormatWTo(section, sizeof section, u"RTU %03u", n);
    benchmark::DoNotOptimize(platform::GetIniString(section, u"Name", u"", value, sizeof value, path));
  }
}
BENCHMARK(BM_IniCachedLookupU16);

void BM_IniCachedLookupAnsi(benchmark::State& state) {
  const std::string& path = File().path();
  char section[16];
  char value[256];
  int n = 0;
  for (auto _ : state) {
    n = n % kSections + 1;
    std::snprintf(section, sizeof section, "RTU %03d", n);
    benchmark::DoNotOptimize(platform::GetIniString(section, "Address", "", value, sizeof value, path));
  }
}
BENCHMARK(BM_IniCachedLookupAnsi);

// Every lookup after a change of the file's modification time: read and parse.
void BM_IniColdParseLookupU16(benchmark::State& state) {
  const std::string& path = File().path();
  char16_t value[256];
  time_t mtime = 1'600'000'000;
  for (auto _ : state) {
    SetMtime(path, ++mtime);
    benchmark::DoNotOptimize(platform::GetIniString(u"RTU 256", u"Name", u"", value, sizeof value, path));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(File().size()));
  SetMtime(path, 1'600'000'000);
}
BENCHMARK(BM_IniColdParseLookupU16)->Unit(benchmark::kMicrosecond);

// One key written to a 1 MB rtu.ini, the value changing at every write: the
// file read (confirmed against the cache the last write left), changed,
// replaced and flushed to disk.
void BM_IniWriteKey1MB(benchmark::State& state) {
  static BenchFile file(kSections, 5);  // 1,050 KB
  char16_t value[16];
  int n = 0;
  for (auto _ : state) {
    platform::FormatWTo(value, sizeof value, u"%d", ++n);
    if (!platform::WriteIniString(u"RTU 256", u"Name", value, file.path())) state.SkipWithError("write failed");
  }
  state.SetLabel(std::to_string(file.size() / 1024) + " KB");
}
BENCHMARK(BM_IniWriteKey1MB)->Unit(benchmark::kMillisecond);

}  // namespace
