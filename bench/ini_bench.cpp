// Ini lookups in a UTF-16 rtu.ini of 512 RTU sections: a cached lookup (the
// hot path of the RTU list and the status formatters) against a lookup that
// parses the file anew.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ini.h"
#include "platform/text.h"

namespace {

constexpr int kSections = 512;

void SetMtime(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A temporary folder holding the generated file, removed at exit.
class BenchFile {
 public:
  BenchFile() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ossary-ini-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    path_ = dir_ + "/rtu.ini";
    std::string text;
    char line[128];
    for (int n = 1; n <= kSections; ++n) {
      std::snprintf(line, sizeof line, "[RTU %03d]\r\nName=Siren %d Market Square\r\n", n, n);
      text += line;
      std::snprintf(line, sizeof line, "Address=%d Main Street\r\nIPAddress2=10.0.%d.%d:5000\r\n", n, n / 256,
                    n % 256);
      text += line;
      text += "IPAddress3=\r\nIPAddress4=\r\n";
      for (int i = 1; i <= 4; ++i) {
        std::snprintf(line, sizeof line, "input%d=0\r\ninput_mode%d=0\r\ninput_polarity%d=0\r\n", i, i, i);
        text += line;
      }
      for (int c = 1; c <= 4; ++c) {
        std::snprintf(line, sizeof line, "Code%02d_Priority=1\r\n", c);
        text += line;
        for (int s = 1; s <= 3; ++s) {
          std::snprintf(line, sizeof line, "Code%02d_Opcode%02d=%02d\r\nCode%02d_String%02d=Wail-%d\r\n", c, s,
                        c + s, c, s, s);
          text += line;
        }
      }
    }
    const std::u16string wide = platform::Cp1252ToU16(text);
    std::string bytes = "\xFF\xFE";
    for (char16_t ch : wide) {
      bytes += static_cast<char>(ch & 0xFF);
      bytes += static_cast<char>(ch >> 8);
    }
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
  static BenchFile file;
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

}  // namespace
