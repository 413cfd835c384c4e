#include "station/audio/digital_voice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>

#include "platform/files.h"
#include "platform/text.h"
#include "station/audio/radio_audio.h"
#include "station/audio/voice_names.h"
#include "station/core/error_log.h"
#include "station/core/main_window_controls.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/text_helpers.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/link/rtu_replies.h"

namespace {

constexpr int kTextDuration = 116, kTextSeconds = 117, kTextFail = 441, kTextMinutes = 873, kTextDvAdded = 874,
              kTextOverLimit = 875;
constexpr uint32_t kBytesPerSecond = 8000;
constexpr uint32_t kPerFileBytes = 1024;

std::string Type(const char* field, size_t size) { return platform::FieldText(field, size); }

bool IsOneOf(const std::string& type, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return type == n; });
}

bool IsOlderModel(const RtuRecord& rec) {
  return IsOneOf(Type(rec.unitType, sizeof rec.unitType),
                 {"Orvalent-NX", "Orvalent-PA", "Orvalent-NXBRU", "Orvalent-NX400"});
}

}  // namespace

// ---- The list of files ----

std::unique_ptr<VoiceFileTable> NewVoiceFileTable() {
  auto table = std::make_unique<VoiceFileTable>();
  std::memset(table.get(), 0, sizeof(VoiceFileTable));
  return table;
}

uint32_t VoiceTableCount(const VoiceFileTable& table) {
  uint32_t n = 0;
  while (n < kVoiceTableSlots && table.paths[n][0] != '\0') ++n;
  return n;
}

bool AppendVoiceFile(VoiceFileTable& table, std::string_view path) {
  const uint32_t n = VoiceTableCount(table);
  if (n >= kVoiceTableUsed || path.empty()) return false;
  platform::CopyA(table.paths[n], kVoicePathBytes, path);
  return true;
}

bool RemoveVoiceFile(VoiceFileTable& table, uint32_t index) {
  const uint32_t n = VoiceTableCount(table);
  if (index >= n) return false;
  std::memmove(table.paths[index], table.paths[index + 1], static_cast<size_t>(n - index - 1) * kVoicePathBytes);
  std::memset(table.paths[n - 1], 0, kVoicePathBytes);
  return true;
}

bool MoveVoiceFile(VoiceFileTable& table, uint32_t from, uint32_t to) {
  const uint32_t n = VoiceTableCount(table);
  if (from >= n || to >= n) return false;
  char moved[kVoicePathBytes];
  std::memcpy(moved, table.paths[from], kVoicePathBytes);
  RemoveVoiceFile(table, from);
  std::memmove(table.paths[to + 1], table.paths[to], static_cast<size_t>(n - 1 - to) * kVoicePathBytes);
  std::memcpy(table.paths[to], moved, kVoicePathBytes);
  return true;
}

void ClearVoiceTable(VoiceFileTable& table) { std::memset(&table, 0, sizeof table); }

void ParseVoiceFileList(std::string_view bytes, VoiceFileTable& table) {
  ClearVoiceTable(table);
  bytes = bytes.substr(0, std::min(bytes.size(), kVoiceListFileLimit));
  uint32_t n = 0;
  size_t pos = 0;
  while (pos < bytes.size() && n < kVoiceTableUsed) {
    size_t end = pos;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != '\0') ++end;
    const std::string_view line = bytes.substr(pos, end - pos);
    if (!line.empty()) platform::CopyA(table.paths[n++], kVoicePathBytes, line);
    // CR skips the byte after it (its LF); a lone LF or NUL ends the line alone.
    pos = end + (end < bytes.size() && bytes[end] == '\r' ? 2 : 1);
  }
}

std::string VoiceFileListText(const VoiceFileTable& table) {
  std::string text;
  const uint32_t n = VoiceTableCount(table);
  for (uint32_t i = 0; i < n; ++i) {
    text += platform::FieldText(table.paths[i], kVoicePathBytes);
    text += "\r\n";
  }
  return text;
}

bool LoadVoiceFileList(const std::string& path, VoiceFileTable& table) {
  ClearVoiceTable(table);
  const int64_t size = platform::FileSize(path);
  if (size < 0) return true;
  std::string bytes;
  if (size > static_cast<int64_t>(kVoiceListFileLimit)) {
    bytes.resize(kVoiceListFileLimit);
    const int64_t got = platform::ReadAt(path, 0, bytes.data(), bytes.size());
    if (got < 0) return false;
    bytes.resize(static_cast<size_t>(got));
  } else if (!platform::ReadWholeFile(path, bytes)) {
    return false;
  }
  ParseVoiceFileList(bytes, table);
  return true;
}

bool SaveVoiceFileList(const std::string& path, const VoiceFileTable& table) {
  return platform::WriteFileAtomic(path, VoiceFileListText(table));
}

// ---- Message numbers ----

bool IsValidVoiceNumber(int32_t number) {
  return number >= 1 && number <= kVoiceHighestNumber && number != 255 && number != 256;
}

int32_t PositionalVoiceNumber(uint32_t index, int32_t offset) {
  int32_t number = static_cast<int32_t>(index) + offset + 1;
  if (offset < 255 && number >= 255) number += 2;
  return number;
}

// ---- The RTU ----

bool IsOlderVoiceUnit(const RtuRecord& rec) { return IsOlderModel(rec) && rec.firmwareVersion[0] <= 4; }

uint16_t VoiceUploadMaximum(const RtuRecord& rec) {
  return IsOlderVoiceUnit(rec) ? 250 : static_cast<uint16_t>(kVoiceTableUsed);
}

uint32_t VoiceDurationLimit(const RtuRecord& rec) {
  const uint8_t major = rec.firmwareVersion[0];
  const uint8_t minor = rec.firmwareVersion[1];
  if (IsOneOf(Type(rec.unitTypeCopy, sizeof rec.unitTypeCopy), {"Orvalent-NX", "Orvalent-PA"})) {
    if (major >= 5) return 250000;
    if (major == 4 || (major == 3 && minor >= 3)) return 900;
    return 480;
  }
  if (IsOneOf(Type(rec.unitType, sizeof rec.unitType), {"Orvalent-NXBRU", "Orvalent-NX400"})) {
    return major < 5 ? 900 : 250000;
  }
  return 250000;
}

bool OneByteVoiceAnswer(const RtuRecord& rec) { return IsOlderModel(rec) && rec.firmwareVersion[0] < 5; }

bool VoiceAudioOnPort(const RtuRecord& rec) {
  return Type(rec.unitType, sizeof rec.unitType).rfind("YD-", 0) == 0;
}

// ---- Frames ----

std::array<uint8_t, 4> VoiceUploadFrame(int32_t number, bool muteTicked) {
  return {kVoiceUploadKind, static_cast<uint8_t>(muteTicked ? 0 : 1), static_cast<uint8_t>(number & 0xFF),
          static_cast<uint8_t>((number >> 8) & 0xFF)};
}

VoiceAnswer ParseVoiceAnswer(const uint8_t* info, int32_t length, const RtuRecord& sender) {
  VoiceAnswer answer;
  const bool oneByte = OneByteVoiceAnswer(sender);
  if (info == nullptr || length < (oneByte ? 2 : 3)) return answer;
  if (oneByte) {
    answer.number = info[1];
    answer.kind = info[1] == 255 ? VoiceAnswer::Kind::kFailed : VoiceAnswer::Kind::kStored;
  } else {
    answer.number = static_cast<int16_t>(info[1] | (info[2] << 8));
    answer.kind = answer.number < 0 ? VoiceAnswer::Kind::kFailed : VoiceAnswer::Kind::kStored;
  }
  return answer;
}

// ---- The list as shown ----

VoiceListView BuildVoiceMessageList(const VoiceFileTable& table, uint32_t limitSeconds, const VoiceFileSizer& sizer) {
  VoiceListView view;
  const uint32_t n = VoiceTableCount(table);
  view.lines.reserve(n);
  uint64_t bytes = 0;
  bool shown = true;
  for (uint32_t i = 0; i < n; ++i) {
    const char* path = table.paths[i];
    const char* name = FileNamePart(path);
    // An entry without a folder ends what the list shows.
    if (name == path) shown = false;
    if (shown) {
      const uint32_t number = i < 254 ? i + 1 : i + 3;
      view.lines.push_back(platform::FormatW(u"%03d %s", number, platform::Utf8ToU16(name)));
    }
    bytes += (sizer ? sizer(path) : 0) + kPerFileBytes;
  }
  view.seconds = static_cast<uint32_t>(std::min<uint64_t>(bytes / kBytesPerSecond, UINT32_MAX));
  view.overLimit = view.seconds >= limitSeconds;
  view.durationLine = platform::FormatW(u"%s = %d %s %d %s %s", u_strings[kTextDuration], view.seconds / 60,
                                        u_strings[kTextMinutes], view.seconds % 60, u_strings[kTextSeconds],
                                        view.overLimit ? std::u16string(u_strings[kTextOverLimit]) : std::u16string());
  return view;
}

namespace {
struct SizeEntry {
  platform::FileStamp stamp;
  uint32_t size;
};
std::map<std::string, SizeEntry>& SizeCache() {
  static std::map<std::string, SizeEntry> cache;  // UI thread
  return cache;
}
}  // namespace

uint32_t CachedVoiceFileSize(const char* path) {
  const std::optional<platform::FileStamp> stamp = platform::FileStampOf(path);
  if (!stamp) return SendWaveFile(nullptr, path, kRouteIpLinks, 0, 1);
  auto& cache = SizeCache();
  if (auto it = cache.find(path); it != cache.end() && it->second.stamp == *stamp) return it->second.size;
  const uint32_t size = SendWaveFile(nullptr, path, kRouteIpLinks, 0, 1);
  if (cache.size() >= 2 * kVoiceTableSlots) cache.clear();
  cache[path] = {*stamp, size};
  return size;
}

void ForgetVoiceFileSizes() { SizeCache().clear(); }

// ---- voice.txt ----

namespace {

// Whether the line's first blank-separated field is the number m (at most
// five digits), as the message pickers read voice.txt. The line is UTF-16LE
// bytes.
bool FirstFieldIs(const char* line, size_t units, int32_t m) {
  size_t i = 0;
  while (i < units && line[2 * i] == ' ' && line[2 * i + 1] == 0) ++i;
  int32_t value = 0;
  size_t digits = 0;
  for (; i < units; ++i, ++digits) {
    const char lo = line[2 * i];
    if (line[2 * i + 1] != 0) return false;
    if (lo == ' ') break;
    if (lo < '0' || lo > '9' || digits == 5) return false;
    value = value * 10 + (lo - '0');
  }
  return digits > 0 && value == m;
}

// The byte offset of the first unit u (below 0x100) in bytes[from, end) at an
// offset of from's parity, or end: the C library's byte search.
size_t FindUnit(const char* bytes, size_t from, size_t end, char u) {
  for (size_t b = from; b + 1 < end;) {
    const void* hit = std::memchr(bytes + b, u, end - b);
    if (hit == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - bytes);
    if ((at - from) % 2 == 0 && at + 1 < end && bytes[at + 1] == 0) return at;
    b = at + 1;
  }
  return end;
}

// The bare line "%03d" CR LF of every message number in order (UTF-16LE)
// and where each begins: the lines past the end of an old text.
struct BareLines {
  std::string bytes;
  uint32_t start[kVoiceMessageNames + 1];
};

const BareLines& Bare() {
  static const BareLines* const lines = [] {
    auto* b = new BareLines;
    uint32_t i = 0;
    for (int32_t m = 1; m <= kVoiceHighestNumber; ++m) {
      if (m == 255 || m == 256) continue;
      b->start[i++] = static_cast<uint32_t>(b->bytes.size());
      char digits[8];
      const int n = std::snprintf(digits, sizeof digits, "%03d", m);
      for (int d = 0; d < n; ++d) b->bytes += {digits[d], '\0'};
      b->bytes += {'\r', '\0', '\n', '\0'};
    }
    b->start[i] = static_cast<uint32_t>(b->bytes.size());
    return b;
  }();
  return *lines;
}

// The end of the run of whole bare lines from line `from` that text[0, size)
// begins with, at most `stop`: the longest run found by halving, the rest of
// the lines (the common case of a text that a rewrite wrote) tried first.
uint32_t BareRun(const char* text, size_t size, uint32_t from, uint32_t stop) {
  const BareLines& bare = Bare();
  const char* const lines = bare.bytes.data() + bare.start[from];
  const auto holds = [&](uint32_t to) {
    const size_t n = bare.start[to] - bare.start[from];
    return n <= size && std::memcmp(text, lines, n) == 0;
  };
  if (stop == from || !holds(from + 1)) return from;
  if (holds(stop)) return stop;
  uint32_t lo = from + 1, hi = stop - 1;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo + 1) / 2;
    if (holds(mid)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

}  // namespace

std::string RewriteVoiceNames(std::string_view oldBytes, int32_t number, std::u16string_view fileName) {
  std::string out;
  RewriteVoiceNames(oldBytes, number, fileName, out);
  return out;
}

void RewriteVoiceNames(std::string_view oldBytes, int32_t number, std::u16string_view fileName, std::string& out) {
  // The old text is read line by line as ParseVoiceNames reads it (a line
  // cut at 255 units, its CRs dropped) and the new one written straight into
  // its bytes: one pass, no text per line. A line without a CR that fits is
  // found and copied by the C library's byte functions.
  oldBytes = oldBytes.substr(0, std::min(oldBytes.size(), kVoiceFileLimit));
  const char* const in = oldBytes.data();
  const size_t size = oldBytes.size();
  size_t pos = 0;
  if (size >= 2 && static_cast<uint8_t>(in[0]) == 0xFF && static_cast<uint8_t>(in[1]) == 0xFE) pos = 2;
  // Room for the most it can hold: the mark; an old line is at most its own
  // units, a number at most four digits, each with its CR LF; the named line.
  out.resize(2 + size + kVoiceMessageNames * 16 + 2 * fileName.size() + 32);
  char* w = out.data();
  const auto put = [&w](char16_t c) {
    *w++ = static_cast<char>(c & 0xFF);
    *w++ = static_cast<char>(c >> 8);
  };
  const auto putNumber = [&w](int32_t m) {  // "%03d" of 1..4093
    char digits[4];
    char* first = digits + 4;
    for (int32_t v = m; v != 0 || first > digits + 1; v /= 10) *--first = static_cast<char>('0' + v % 10);
    for (; first < digits + 4; ++first) {
      *w++ = *first;
      *w++ = 0;
    }
  };
  const auto putNamed = [&](int32_t m) {
    putNumber(m);
    put(u' ');
    // A line break in a file name would shift every later line.
    for (char16_t c : fileName) put(c == u'\r' || c == u'\n' ? u'_' : c);
    put(u'\r');
    put(u'\n');
  };
  const BareLines& bare = Bare();
  const auto copyBare = [&](uint32_t from, uint32_t to) {
    std::memcpy(w, bare.bytes.data() + bare.start[from], bare.start[to] - bare.start[from]);
    w += bare.start[to] - bare.start[from];
  };
  // The line of the number, or kVoiceMessageNames for a number without one.
  const bool valid = number >= 1 && number <= kVoiceHighestNumber && number != 255 && number != 256;
  const uint32_t named = valid ? static_cast<uint32_t>(number < 255 ? number - 1 : number - 3) : kVoiceMessageNames;
  put(u'\xFEFF');
  char cut[2 * kVoiceNameUnits];  // a line with a CR or too long, as read
  for (uint32_t i = 0; i < kVoiceMessageNames;) {
    const int32_t m = static_cast<int32_t>(i < 254 ? i + 1 : i + 3);
    if (pos + 1 >= size) {
      // The old text has ended: every line from here is bare but the
      // number's.
      if (named >= i && named < kVoiceMessageNames) {
        copyBare(i, named);
        putNamed(number);
        copyBare(named + 1, kVoiceMessageNames);
      } else {
        copyBare(i, kVoiceMessageNames);
      }
      break;
    }
    // Bare lines of their own numbers stay as they are: a run of them up to
    // the number's line is copied whole.
    if (const uint32_t to = BareRun(in + pos, size - pos, i, named >= i ? named : kVoiceMessageNames); to > i) {
      copyBare(i, to);
      pos += bare.start[to] - bare.start[i];
      i = to;
      continue;
    }
    ++i;
    const size_t start = pos;
    const size_t lf = FindUnit(in, pos, size, '\n');
    const size_t end = lf < size ? lf : pos + (size - pos) / 2 * 2;
    pos = lf < size ? lf + 2 : end;
    const char* line = in + start;
    size_t units = (end - start) / 2;
    if (units > kVoiceNameUnits || FindUnit(in, start, end, '\r') < end) {
      units = 0;
      for (size_t at = start; at < end && units < kVoiceNameUnits; at += 2) {
        if (in[at] == '\r' && in[at + 1] == 0) continue;
        cut[2 * units] = in[at];
        cut[2 * units + 1] = in[at + 1];
        ++units;
      }
      line = cut;
    }
    if (m == number) {
      putNamed(m);
      continue;
    }
    if (FirstFieldIs(line, units, m)) {
      std::memcpy(w, line, 2 * units);
      w += 2 * units;
    } else {
      putNumber(m);
    }
    put(u'\r');
    put(u'\n');
  }
  out.resize(static_cast<size_t>(w - out.data()));
}

void StoreVoiceMessageName(int32_t number, const char* fileName) {
  const std::string path = platform::ResolveDataPath(DataFolder, kVoiceFileName);
  std::string old;
  const int64_t size = platform::FileSize(path);
  if (size > static_cast<int64_t>(kVoiceFileLimit)) {
    old.resize(kVoiceFileLimit);
    const int64_t got = platform::ReadAt(path, 0, old.data(), old.size());
    if (got < 0) {
      LOG_ERROR("Error opening voice.txt");
      return;
    }
    old.resize(static_cast<size_t>(got));
  } else if (size >= 0 && !platform::ReadWholeFile(path, old)) {
    LOG_ERROR("Error opening voice.txt");
    return;
  }
  const char* name = FileNamePart(fileName != nullptr ? fileName : "");
  // Written whole to a temporary file renamed over voice.txt: a failed write
  // leaves the old record as it was.
  if (!platform::WriteFileAtomic(path, RewriteVoiceNames(old, number, platform::Utf8ToU16(name)))) {
    LOG_ERROR("Error opening voice_new.txt");
  }
}

// ---- The RTUs' answers ----

void HandleVoiceUploadAnswer(DecodedLinkFrame* frame, uint32_t, RtuRecord* rec) {
  if (frame == nullptr || rec == nullptr || !AwaitsReplyOfKind(*frame, kVoiceUploadKind)) return;
  const VoiceAnswer answer = ParseVoiceAnswer(frame->info, frame->infoLength, *rec);
  if (answer.kind == VoiceAnswer::Kind::kShort) {
    LOG_ERROR("Short digital voice answer dropped");
    return;
  }
  std::u16string text;
  if (answer.kind == VoiceAnswer::Kind::kStored) {
    text = platform::FormatW(u"%s #%u", u_strings[kTextDvAdded], static_cast<uint32_t>(answer.number));
    PostToLinkWindow(LinkWindow::kDigitalVoice, WM_USER + 2, 0, answer.number);
  } else {
    text = u_strings[kTextFail];
    PostToLinkWindow(LinkWindow::kDigitalVoice, WM_USER + 3, 0, 0);
  }
  for (LinkWindow w : {LinkWindow::kSendMessage, LinkWindow::kHotKeys, LinkWindow::kManualActivation,
                       LinkWindow::kDigitalVoice}) {
    AppendProgressLine(w, text.c_str());
  }
  SetStatusBarText(1, text);
  // The head's completion time is the answer's time of day; then it goes.
  CompleteAwaitedReplyOfKind(*frame, kVoiceUploadKind);
}

void RegisterDigitalVoice() { SetDigitalVoiceListHandler(&HandleVoiceUploadAnswer); }
