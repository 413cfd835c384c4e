#include "platform/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace platform {
namespace {

using U16View = std::u16string_view;

constexpr uint32_t kNone = UINT32_MAX;
constexpr size_t kMaxFileBytes = 64u << 20;     // a larger "ini" file is not one: it reads as unreadable
constexpr size_t kMaxCacheBytes = 64u << 20;    // estimated memory of all cached files together
constexpr size_t kMaxCacheEntries = 64;
// File times come from a coarse clock (one kernel tick). A file read less than
// this long after its last modification could be modified again with the same
// times and size, so such a cache entry is not trusted: the next read reads
// the file and uses the entry only when the bytes are the ones it holds,
// until a read comes later than that after the modification.
constexpr int64_t kRacyWindowNs = 20'000'000;

// Space, tab, CR, vertical tab and form feed (not LF): one bit each of a
// mask of the units below 64, tested with one comparison.
bool IsBlank(char16_t c) {
  constexpr uint64_t kBlanks = uint64_t{1} << u' ' | uint64_t{1} << u'\t' | uint64_t{1} << u'\r' |
                               uint64_t{1} << u'\v' | uint64_t{1} << u'\f';
  return c < 64 && ((kBlanks >> c) & 1) != 0;
}

U16View Trim(U16View s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// One pair of surrounding quotes is not part of a value.
U16View Unquote(U16View v) {
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

template <typename C>
std::basic_string_view<C> DefaultText(const C* def) {
  static constexpr C kEmpty[1] = {C(0)};
  std::basic_string_view<C> d(def != nullptr ? def : kEmpty);
  while (!d.empty() && d.back() == C(' ')) d.remove_suffix(1);
  return d;
}

struct NoCaseHash {
  using is_transparent = void;
  size_t operator()(U16View s) const {
    uint64_t h = 1469598103934665603ull;
    for (const char16_t unit : s) {
      // 'A'..'Z' folded by arithmetic (no comparison per unit): both
      // differences are below zero, so bit 31 set, only for 0x41..0x5A.
      const uint32_t c = unit;
      const uint32_t upper = ((0x40u - c) & (c - 0x5Bu)) >> 31;
      h = (h ^ (c + (upper << 5))) * 1099511628211ull;
    }
    return static_cast<size_t>(h);
  }
};

struct NoCaseEq {
  using is_transparent = void;
  bool operator()(U16View a, U16View b) const { return EqualsNoCase(a, b); }
};

using NoCaseIndex = std::unordered_map<U16View, uint32_t, NoCaseHash, NoCaseEq>;

// ---- the parsed file ----

// UTF-16LE bytes and text units: a plain copy on a little-endian machine.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The position of the first '\n' in text[from, size), or size.
size_t FindLineEnd(const char16_t* text, size_t from, size_t size) {
  if constexpr (kLittleEndian) {  // the C library's byte search: an LF unit is the bytes 0A 00
    const char* bytes = reinterpret_cast<const char*>(text);
    const size_t end = size * 2;
    for (size_t b = from * 2; b < end;) {
      const void* hit = std::memchr(bytes + b, '\n', end - b);
      if (hit == nullptr) break;
      const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - bytes);
      if (at % 2 == 0 && bytes[at + 1] == 0) return at / 2;
      b = at + 1;
    }
    return size;
  }
  const U16View all(text, size);
  const size_t nl = all.find(u'\n', from);
  return nl == U16View::npos ? size : nl;
}

// The index of the first unit u (below 0x80) in s, or npos; on a
// little-endian machine by the C library's byte search, as every line of a
// parse and every name and value of a write is looked through.
size_t FindUnit(U16View s, char u) {
  if constexpr (kLittleEndian) {
    const char* bytes = reinterpret_cast<const char*>(s.data());
    const size_t end = s.size() * 2;
    for (size_t b = 0; b < end;) {
      const void* hit = std::memchr(bytes + b, u, end - b);
      if (hit == nullptr) return U16View::npos;
      const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - bytes);
      if (at % 2 == 0 && bytes[at + 1] == 0) return at / 2;
      b = at + 1;
    }
    return U16View::npos;
  }
  return s.find(static_cast<char16_t>(u));
}

std::atomic<uint64_t> parseCount{0};

// The lines of one ini file, with an index of sections and keys. Immutable
// once built, but for the key index of each section, made at the first
// lookup in it (a write looks into one section only); every view points
// into its own text.
class IniFile {
 public:
  enum class Kind : uint8_t { kOther, kHeader, kKey };
  struct Line {
    U16View text;   // as in the file, without the line end
    U16View name;   // section name (header) or key name (key)
    U16View value;  // key value, blanks trimmed, quotes kept
    Kind kind;
  };
  struct Part {  // one "[name]" header and the lines up to the next one
    uint32_t header;
    uint32_t end;
    uint32_t lastKey;  // the header itself while the part has no key
  };
  struct KeyRef {
    size_t hash;
    uint32_t line;
  };
  struct Keys {  // one entry per key name, its first line: no allocation per key
    std::vector<KeyRef> byHash;
    std::vector<uint32_t> lines;
  };
  struct Group {  // all parts of one name (a name may appear more than once)
    explicit Group(U16View n) : name(n) {}
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    ~Group() { delete keys.load(); }
    U16View name;
    std::vector<uint32_t> parts;
    mutable std::atomic<const Keys*> keys{nullptr};  // built at the first lookup of a key
  };

  IniFile(std::u16string text, bool utf16);
  // A text whose lines are known as its parse would find them (a writer's
  // own): forEachLine(add) calls add(text, name, value, kind) for each line in
  // order, the views in memory of the caller's, name and value inside text
  // (or empty); each line ends CR LF in text.
  template <typename ForEachLine>
  IniFile(std::u16string text, bool utf16, size_t lineCount, ForEachLine&& forEachLine)
      : text_(std::move(text)), utf16_(utf16) {
    parseCount.fetch_add(1, std::memory_order_relaxed);
    lines_.reserve(lineCount);
    size_t pos = 0;
    forEachLine([&](U16View raw, U16View name, U16View value, Kind kind) {
      const char16_t* const at = text_.data() + pos;
      const auto inside = [&](U16View part) {
        return part.data() == nullptr ? U16View() : U16View(at + (part.data() - raw.data()), part.size());
      };
      Place(Line{U16View(at, raw.size()), inside(name), kind == Kind::kKey ? inside(value) : U16View(), kind});
      pos += raw.size() + 2;
    });
    EndParts();
  }
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  bool utf16() const { return utf16_; }
  U16View text() const { return text_; }
  const std::vector<Line>& lines() const { return lines_; }
  const Part& part(uint32_t i) const { return parts_[i]; }
  const std::deque<Group>& groups() const { return groups_; }

  const Group* FindGroup(U16View section) const {
    auto it = groupIndex_.find(Trim(section));
    return it == groupIndex_.end() ? nullptr : &groups_[it->second];
  }
  const Line* FindKey(U16View section, U16View key) const {
    const Group* g = FindGroup(section);
    return g == nullptr ? nullptr : FindKeyIn(*g, key);
  }
  const Line* FindKeyIn(const Group& g, U16View key) const {
    const U16View k = Trim(key);
    const size_t hash = NoCaseHash{}(k);
    const Keys& keys = KeysOf(g);
    auto it = std::lower_bound(keys.byHash.begin(), keys.byHash.end(), hash,
                               [](const KeyRef& ref, size_t h) { return ref.hash < h; });
    for (; it != keys.byHash.end() && it->hash == hash; ++it) {
      if (EqualsNoCase(lines_[it->line].name, k)) return &lines_[it->line];
    }
    return nullptr;
  }
  // The first line of each key name of the section, in file order.
  const std::vector<uint32_t>& KeyLines(const Group& g) const { return KeysOf(g).lines; }
  size_t MemoryCost() const {
    return sizeof(*this) + text_.size() * sizeof(char16_t) + lines_.size() * (sizeof(Line) + 24);
  }

 private:
  void AddLine(U16View raw);
  void Place(const Line& line);
  void EndParts();
  const Keys& KeysOf(const Group& g) const;

  const std::u16string text_;
  const bool utf16_;
  std::vector<Line> lines_;
  std::vector<Part> parts_;
  std::deque<Group> groups_;
  NoCaseIndex groupIndex_;
  mutable CriticalSection keysLock_;  // held while a key index is built
};

IniFile::IniFile(std::u16string text, bool utf16) : text_(std::move(text)), utf16_(utf16) {
  parseCount.fetch_add(1, std::memory_order_relaxed);
  const char16_t* const all = text_.data();
  const size_t size = text_.size();
  size_t lineCount = 1;
  for (size_t pos = 0; pos < size; pos = FindLineEnd(all, pos, size) + 1) ++lineCount;
  lines_.reserve(lineCount);
  for (size_t pos = 0; pos < size;) {
    const size_t end = FindLineEnd(all, pos, size);
    U16View raw(all + pos, end - pos);
    while (!raw.empty() && raw.back() == u'\r') raw.remove_suffix(1);
    AddLine(raw);
    pos = end + 1;
  }
  EndParts();
}

void IniFile::EndParts() {
  for (size_t i = 0; i < parts_.size(); ++i) {
    parts_[i].end = i + 1 < parts_.size() ? parts_[i + 1].header : static_cast<uint32_t>(lines_.size());
  }
}

const IniFile::Keys& IniFile::KeysOf(const Group& g) const {
  if (const Keys* built = g.keys.load(std::memory_order_acquire)) return *built;
  CriticalSectionLock hold(keysLock_);
  if (const Keys* built = g.keys.load(std::memory_order_relaxed)) return *built;
  auto keys = std::make_unique<Keys>();
  for (uint32_t p : g.parts) {
    for (uint32_t i = parts_[p].header + 1; i < parts_[p].end; ++i) {
      if (lines_[i].kind == Kind::kKey) keys->byHash.push_back(KeyRef{NoCaseHash{}(lines_[i].name), i});
    }
  }
  // By hash, and by line within a hash, so that the first line of a name comes first.
  std::sort(keys->byHash.begin(), keys->byHash.end(),
            [](const KeyRef& a, const KeyRef& b) { return a.hash != b.hash ? a.hash < b.hash : a.line < b.line; });
  size_t kept = 0;
  for (size_t i = 0; i < keys->byHash.size(); ++i) {
    const KeyRef ref = keys->byHash[i];
    bool seen = false;
    for (size_t j = kept; j-- > 0 && keys->byHash[j].hash == ref.hash;) {
      if (EqualsNoCase(lines_[keys->byHash[j].line].name, lines_[ref.line].name)) {
        seen = true;
        break;
      }
    }
    if (!seen) keys->byHash[kept++] = ref;
  }
  keys->byHash.resize(kept);
  keys->lines.reserve(kept);
  for (const KeyRef& ref : keys->byHash) keys->lines.push_back(ref.line);
  std::sort(keys->lines.begin(), keys->lines.end());
  g.keys.store(keys.get(), std::memory_order_release);
  return *keys.release();
}

// Comments, blank lines and lines that are neither a header nor "key=value"
// inside a section are kept as kOther: written back, never read.
void IniFile::AddLine(U16View raw) {
  Line line{raw, {}, {}, Kind::kOther};
  const U16View t = Trim(raw);
  if (!t.empty() && t.front() == u'[') {
    size_t close = t.rfind(u']');
    if (close != U16View::npos) {
      line.kind = Kind::kHeader;
      line.name = Trim(t.substr(1, close - 1));
    }
  } else if (!t.empty() && t.front() != u';' && !parts_.empty()) {
    size_t eq = FindUnit(t, '=');
    U16View key = eq == U16View::npos ? U16View() : Trim(t.substr(0, eq));
    if (!key.empty()) {
      line.kind = Kind::kKey;
      line.name = key;
      line.value = Trim(t.substr(eq + 1));
    }
  }
  Place(line);
}

// Adds a classified line: a header opens a part of its group, a key is the
// last key of its part so far.
void IniFile::Place(const Line& line) {
  const uint32_t index = static_cast<uint32_t>(lines_.size());
  lines_.push_back(line);
  if (line.kind == Kind::kHeader) {
    auto [it, added] = groupIndex_.try_emplace(line.name, static_cast<uint32_t>(groups_.size()));
    if (added) groups_.emplace_back(line.name);
    groups_[it->second].parts.push_back(static_cast<uint32_t>(parts_.size()));
    parts_.push_back(Part{index, kNone, index});
  } else if (line.kind == Kind::kKey) {
    parts_.back().lastKey = index;
  }
}

char16_t UnitAt(std::string_view bytes, size_t i) {
  return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                               (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
}

std::shared_ptr<const IniFile> Decode(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    const std::string_view le = std::string_view(bytes).substr(2);
    std::u16string text(le.size() / 2, u'\0');
    if constexpr (kLittleEndian) {
      std::memcpy(text.data(), le.data(), text.size() * 2);
    } else {
      for (size_t i = 0; i < text.size(); ++i) text[i] = UnitAt(le, i);
    }
    return std::make_shared<const IniFile>(std::move(text), true);
  }
  return std::make_shared<const IniFile>(Cp1252ToU16(bytes), false);
}

std::string Encode(U16View text, bool utf16) {
  if (!utf16) return U16ToCp1252(text);
  std::string bytes(2 + text.size() * 2, '\0');
  bytes[0] = '\xFF';
  bytes[1] = '\xFE';
  if constexpr (kLittleEndian) {
    std::memcpy(bytes.data() + 2, text.data(), text.size() * 2);
  } else {
    for (size_t i = 0; i < text.size(); ++i) {
      bytes[2 + 2 * i] = static_cast<char>(text[i] & 0xFF);
      bytes[3 + 2 * i] = static_cast<char>(text[i] >> 8);
    }
  }
  return bytes;
}

// Whether bytes are the file that file was parsed from (what Decode would
// turn into the same text and encoding).
bool HoldsBytes(const IniFile& file, std::string_view bytes) {
  const U16View text = file.text();
  const bool mark = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                    static_cast<unsigned char>(bytes[1]) == 0xFE;
  if (mark != file.utf16()) return false;
  if (file.utf16()) {
    if (bytes.size() != 2 + text.size() * 2) return false;
    const std::string_view le = bytes.substr(2);
    if constexpr (kLittleEndian) return std::memcmp(le.data(), text.data(), le.size()) == 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (UnitAt(le, i) != text[i]) return false;
    }
    return true;
  }
  if (bytes.size() != text.size()) return false;
  // Each byte's unit is the text's: the bytes converted and compared a part
  // at a time, not unit by unit (a received file may be megabytes), and
  // without a block of the whole text's units.
  constexpr size_t kPart = 4096;
  for (size_t at = 0; at < bytes.size(); at += kPart) {
    const std::u16string units = Cp1252ToU16(bytes.substr(at, kPart));
    if (std::memcmp(units.data(), text.data() + at, units.size() * sizeof(char16_t)) != 0) return false;
  }
  return true;
}

// ---- the cache of parsed files ----

struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

int64_t Nanos(const timespec& ts) { return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec; }

FileStamp StampOf(const struct stat& st) {
  return FileStamp{st.st_dev, st.st_ino, st.st_size, Nanos(st.st_mtim), Nanos(st.st_ctim)};
}

// The file system's own clock (file times are real time), not the station's
// clock, which tests replace.
int64_t FileClockNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return Nanos(ts);
}

struct PathHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct PathEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

class ParseCache {
 public:
  struct Hit {
    std::shared_ptr<const IniFile> file;  // nullptr: nothing cached for this stamp
    bool trusted = false;                 // false: use it only when the file's bytes are the ones it holds
  };

  Hit Find(std::string_view path, const FileStamp& stamp) {
    CriticalSectionLock hold(cs_);
    auto it = entries_.find(path);
    if (it == entries_.end() || !(it->second.stamp == stamp)) return {};
    Entry& e = it->second;
    e.lastUse = ++uses_;
    return {e.file, e.loadedNs - e.stamp.mtimeNs >= kRacyWindowNs};
  }

  // The file still held the bytes of its entry when read at loadedNs.
  void Confirm(std::string_view path, const IniFile* file, int64_t loadedNs) {
    CriticalSectionLock hold(cs_);
    auto it = entries_.find(path);
    if (it != entries_.end() && it->second.file.get() == file) {
      it->second.loadedNs = std::max(it->second.loadedNs, loadedNs);
    }
  }

  void Store(std::string_view path, const FileStamp& stamp, std::shared_ptr<const IniFile> file,
             int64_t loadedNs) {
    const size_t cost = file->MemoryCost();
    CriticalSectionLock hold(cs_);
    auto it = entries_.find(path);
    if (it != entries_.end()) {
      total_ -= it->second.cost;
      entries_.erase(it);
    }
    if (cost > kMaxCacheBytes / 4) return;  // parsed at each use rather than crowding out the rest
    entries_.emplace(std::string(path), Entry{stamp, std::move(file), loadedNs, ++uses_, cost});
    total_ += cost;
    while (entries_.size() > kMaxCacheEntries || total_ > kMaxCacheBytes) {
      auto oldest = entries_.begin();
      for (auto e = entries_.begin(); e != entries_.end(); ++e) {
        if (e->second.lastUse < oldest->second.lastUse) oldest = e;
      }
      total_ -= oldest->second.cost;
      entries_.erase(oldest);
    }
  }

 private:
  struct Entry {
    FileStamp stamp;
    std::shared_ptr<const IniFile> file;
    int64_t loadedNs;
    uint64_t lastUse;
    size_t cost;
  };
  CriticalSection cs_;
  std::unordered_map<std::string, Entry, PathHash, PathEq> entries_;
  size_t total_ = 0;
  uint64_t uses_ = 0;
};

// Never destroyed: worker threads may still read settings while the process exits.
ParseCache& Cache() {
  static ParseCache* cache = new ParseCache;
  return *cache;
}

// One lock per file path, held for the whole read-change-replace of a write.
CriticalSection& PathLock(std::string_view path) {
  static CriticalSection* cs = new CriticalSection;
  static auto* locks = new std::unordered_map<std::string, std::unique_ptr<CriticalSection>, PathHash, PathEq>;
  CriticalSectionLock hold(*cs);
  auto it = locks->find(path);
  if (it == locks->end()) it = locks->emplace(std::string(path), std::make_unique<CriticalSection>()).first;
  return *it->second;
}

enum class OpenError { kNone, kMissing, kUnreadable };

// Reads the file to its end, in one call when it has the size it was given.
bool ReadAll(int fd, off_t sizeHint, std::string& bytes) {
  size_t done = 0;
  bytes.resize(std::min(static_cast<size_t>(std::max<off_t>(sizeHint, 0)), kMaxFileBytes) + 1);
  for (;;) {
    if (done == bytes.size()) {
      if (bytes.size() > kMaxFileBytes) return false;
      bytes.resize(std::min(bytes.size() * 2, kMaxFileBytes + 1));
    }
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return done <= kMaxFileBytes;
}

// The parsed content of a file, from the cache while the file is unchanged.
// nullptr when there is none; *error tells a missing file from one that
// exists but cannot be read. Always looks at the file (the writers use it).
std::shared_ptr<const IniFile> OpenStatedIni(const char* path, const struct stat& st, OpenError& err);

std::shared_ptr<const IniFile> OpenIniNow(const char* path, OpenError* error = nullptr) {
  OpenError dummy;
  OpenError& err = error != nullptr ? *error : dummy;
  err = OpenError::kUnreadable;
  struct stat st {};
  if (stat(path, &st) != 0) {
    if (errno == ENOENT) err = OpenError::kMissing;
    return nullptr;
  }
  return OpenStatedIni(path, st, err);
}

// OpenIniNow after its status read of the file (st), err set to kUnreadable.
std::shared_ptr<const IniFile> OpenStatedIni(const char* path, const struct stat& st, OpenError& err) {
  if (!S_ISREG(st.st_mode)) return nullptr;
  const ParseCache::Hit hit = Cache().Find(path, StampOf(st));
  if (hit.file != nullptr && hit.trusted) {
    err = OpenError::kNone;
    return hit.file;
  }
  // A writer that changes the file in place while it is read makes the
  // stamps before and after differ: read again. Renaming writers never do.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) err = OpenError::kMissing;
      return nullptr;
    }
    struct stat before {}, after {};
    const int64_t loadedNs = FileClockNowNs();
    // Read into a buffer the thread keeps (a write reads the file it replaces,
    // and a large one costs fresh memory at every read); a large one is let go.
    static thread_local std::string kept;
    std::string& bytes = kept;
    struct Release {
      std::string& b;
      ~Release() {
        if (b.capacity() > (4u << 20)) std::string().swap(b);
      }
    } release{bytes};
    bool ok = fstat(fd, &before) == 0 && S_ISREG(before.st_mode) && ReadAll(fd, before.st_size, bytes) && fstat(fd, &after) == 0;
    close(fd);
    if (!ok) return nullptr;
    const bool stable = StampOf(before) == StampOf(after);
    if (!stable && attempt < 2) continue;
    err = OpenError::kNone;
    if (stable && hit.file != nullptr && StampOf(after) == StampOf(st) && HoldsBytes(*hit.file, bytes)) {
      Cache().Confirm(path, hit.file.get(), loadedNs);
      return hit.file;
    }
    auto file = Decode(bytes);
    if (stable) Cache().Store(path, StampOf(after), file, loadedNs);
    return file;
  }
  return nullptr;
}

// The files this thread's IniReadScope has looked at, as they were then.
struct ScopedFile {
  std::string path;
  std::shared_ptr<const IniFile> file;
  OpenError error;
};
thread_local int scopeDepth = 0;
thread_local std::vector<ScopedFile> scopedFiles;

void ForgetScoped(const char* path) {
  std::erase_if(scopedFiles, [&](const ScopedFile& f) { return f.path == path; });
}

// OpenIniNow, or within an IniReadScope what it gave first in the scope.
std::shared_ptr<const IniFile> OpenIni(const char* path, OpenError* error = nullptr) {
  if (scopeDepth == 0) return OpenIniNow(path, error);
  for (const ScopedFile& f : scopedFiles) {
    if (f.path == path) {
      if (error != nullptr) *error = f.error;
      return f.file;
    }
  }
  OpenError got = OpenError::kNone;
  std::shared_ptr<const IniFile> file = OpenIniNow(path, &got);
  scopedFiles.push_back({path, file, got});
  if (error != nullptr) *error = got;
  return file;
}

// OpenIni of the file folder holds under name without regard to case, the
// path ResolveDataPath gives. An entry of that very name is the one the
// lookup picks, so where a status read finds one, that read serves the parse
// cache too (one system call less); otherwise the lookup, then OpenIni. Within
// an IniReadScope, OpenIni of the looked-up path.
std::shared_ptr<const IniFile> OpenIniIn(const std::string& folder, std::string_view name) {
  if (scopeDepth == 0) {
    const std::string path = JoinPath(folder, name);
    struct stat st {};
    OpenError err = OpenError::kUnreadable;
    if (stat(path.c_str(), &st) == 0) return OpenStatedIni(path.c_str(), st, err);
  }
  return OpenIni(ResolveDataPath(folder, name).c_str());
}

// Writes bytes to a new file beside path and renames it over path, so that
// readers see the old content or the new, never a part. *stamp is the new
// file's identity, or nullopt when another process replaced it meanwhile.
bool ReplaceFile(const char* path, std::string_view head, std::string_view body, const struct stat* old,
                 std::optional<FileStamp>* stamp) {
  static std::atomic<uint32_t> counter{0};
  const std::string target(path);
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = dir + "." + base + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  if (old != nullptr) (void)fchmod(fd, old->st_mode & 07777);  // keep the old file's mode
  bool ok = true;
  for (std::string_view bytes : {head, body}) {
    for (size_t done = 0; ok && done < bytes.size();) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      else done += static_cast<size_t>(n);
    }
  }
  struct stat written {};
  ok = ok && fdatasync(fd) == 0 && fstat(fd, &written) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  struct stat now {};
  stamp->reset();
  if (stat(path, &now) == 0 && now.st_ino == written.st_ino && now.st_dev == written.st_dev) *stamp = StampOf(now);
  return true;
}

// ---- writes ----

bool Holds(U16View s, char u) { return FindUnit(s, u) != U16View::npos; }

bool HasLineBreak(U16View s) { return Holds(s, '\r') || Holds(s, '\n'); }

enum class ChangeKind : uint8_t { kSet, kDeleteKey, kDeleteSection };

// One change with its names trimmed; views into the caller's text.
struct Change {
  ChangeKind kind;
  U16View section;
  U16View key;
  U16View value;
};

// The section name of the last change seen, as given and trimmed: a run of
// changes to one section (views of one text, unchanged while the changes are
// applied) trims and checks its name once.
struct LastSection {
  U16View given;
  U16View trimmed;
  bool held = false;
  bool Holds(U16View section) const {
    return held && section.data() == given.data() && section.size() == given.size();
  }
  void Keep(U16View section, U16View trim) {
    given = section;
    trimmed = trim;
    held = true;
  }
};

void TrimNames(Change& c, LastSection& last) {
  if (last.Holds(c.section)) {
    c.section = last.trimmed;
  } else {
    const U16View given = c.section;
    c.section = Trim(given);
    last.Keep(given, c.section);
  }
  if (c.kind != ChangeKind::kDeleteSection) c.key = Trim(c.key);
}

// Trims the names of a change and tells whether WriteIniString accepts it.
// last: the section last accepted, whose check is not repeated; breaks:
// false when no name or value of the changes holds a line break.
bool Check(Change& c, LastSection& last, bool breaks) {
  const bool checked = last.Holds(c.section);
  TrimNames(c, last);
  if (!checked && (c.section.empty() || (breaks && HasLineBreak(c.section)))) {
    last.held = false;
    return false;
  }
  if (c.kind == ChangeKind::kDeleteSection) return true;
  if (c.key.empty() || (breaks && HasLineBreak(c.key)) || Holds(c.key, '=') || c.key.front() == u'[' ||
      c.key.front() == u';') {
    return false;
  }
  return c.kind != ChangeKind::kSet || !breaks || !HasLineBreak(c.value);
}

// The text of new and replaced lines: blocks that never move, so that a
// line's view stays valid, and no allocation per line.
class LineText {
 public:
  U16View Join(U16View a, U16View b, U16View c) {
    const size_t n = a.size() + b.size() + c.size();
    if (blocks_.empty() || size_ - used_ < n) {
      // Small for a write of a few keys, growing to kBlockUnits for many.
      size_ = std::max(n, blocks_.empty() ? kFirstBlockUnits : std::min(kBlockUnits, size_ * 2));
      blocks_.emplace_back(new char16_t[size_]);
      used_ = 0;
    }
    char16_t* const start = blocks_.back().get() + used_;
    char16_t* p = std::copy(a.begin(), a.end(), start);
    p = std::copy(b.begin(), b.end(), p);
    std::copy(c.begin(), c.end(), p);
    used_ += n;
    return U16View(start, n);
  }

 private:
  static constexpr size_t kFirstBlockUnits = 256;
  static constexpr size_t kBlockUnits = 16384;  // 32 KB
  std::vector<std::unique_ptr<char16_t[]>> blocks_;
  size_t size_ = 0;  // of the last block
  size_t used_ = 0;  // of the last block
};

// Key name -> line of its first occurrence, without regard to case: open
// addressing in one array, so that a new key costs no allocation of its own.
// The names are views into text that outlives the table.
class KeyTable {
 public:
  static constexpr uint32_t kNotFound = UINT32_MAX;

  uint32_t Find(U16View key) const { return Find(key, NoCaseHash{}(key)); }
  // With the key's hash, for a key looked up and then added.
  uint32_t Find(U16View key, size_t hash) const {
    if (slots_.empty()) return kNotFound;
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.id == kEmpty) return kNotFound;
      if (slot.id != kErased && slot.hash == hash && EqualsNoCase(slot.Name(), key)) return slot.id;
    }
  }

  // Adds the key unless it is there.
  void Add(U16View key, uint32_t id) { Add(key, id, NoCaseHash{}(key)); }
  void Add(U16View key, uint32_t id, size_t hash) {
    if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.id == kEmpty) {
        slot = Slot{key.data(), static_cast<uint32_t>(key.size()), id, hash};
        ++used_;
        ++live_;
        return;
      }
      if (slot.id != kErased && slot.hash == hash && EqualsNoCase(slot.Name(), key)) return;
    }
  }

  // Room for extra keys more without a growth.
  void Reserve(size_t extra) {
    if ((used_ + extra) * 4 <= slots_.size() * 3) return;
    Grow(live_ + extra);
  }

  void Erase(U16View key) {
    if (slots_.empty()) return;
    const size_t hash = NoCaseHash{}(key);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.id == kEmpty) return;
      if (slot.id != kErased && slot.hash == hash && EqualsNoCase(slot.Name(), key)) {
        slot.id = kErased;  // the slot stays taken, so that the keys after it are still found
        --live_;
        return;
      }
    }
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr uint32_t kErased = UINT32_MAX - 1;
  struct Slot {
    const char16_t* name = nullptr;
    uint32_t size = 0;
    uint32_t id = kEmpty;
    size_t hash = 0;
    U16View Name() const { return U16View(name, size); }
  };

  // want: keys the table is to hold at 3/4 full at most.
  void Grow(size_t want = 0) {
    size_t size = 16;
    while (size * 3 < (live_ + 1) * 8 || size * 3 < want * 4) size *= 2;  // at most 3/8 full after the move
    std::vector<Slot> old(size);
    old.swap(slots_);
    used_ = live_ = 0;
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.id == kEmpty || slot.id == kErased) continue;
      size_t i = slot.hash & mask;
      while (slots_[i].id != kEmpty) i = (i + 1) & mask;
      slots_[i] = slot;
      ++used_;
      ++live_;
    }
  }

  std::vector<Slot> slots_;  // a power of two, or empty
  size_t used_ = 0;          // slots not empty (erased ones included)
  size_t live_ = 0;
};

// A parsed file being changed: the lines of each "[name]" part in order, with
// the key index of each section built when the section is first changed.
// Each change leaves the lines as writing the file, and parsing it again,
// would leave them, so a batch gives what single writes give.
class Editor {
 public:
  // added: the changes to come, each of which adds a line at most but for a
  // new section's header.
  Editor(const IniFile& base, size_t added) {
    const auto& lines = base.lines();
    lines_.reserve(lines.size() + added + 1);
    for (const IniFile::Line& l : lines) lines_.push_back(Line{l.text, l.name, l.value, l.kind, false});
    const auto& groups = base.groups();
    groups_.reserve(groups.size());
    for (uint32_t g = 0; g < groups.size(); ++g) {
      Group group;
      for (uint32_t p : groups[g].parts) {
        const IniFile::Part& part = base.part(p);
        if (parts_.size() <= p) parts_.resize(p + 1);
        Part& mine = parts_[p];
        for (uint32_t i = part.header; i < part.end; ++i) mine.lines.push_back(i);
        mine.lastKey = part.lastKey - part.header;
        group.parts.push_back(p);
      }
      groups_.push_back(std::move(group));
      groupIndex_.emplace(groups[g].name, g);
    }
    prelude_ = parts_.empty() ? static_cast<uint32_t>(lines.size()) : base.part(0).header;
  }

  // run: the changes from this one on to the same section (this one
  // included), for the room of a section's key index.
  void Apply(const Change& c, size_t run) {
    if (c.kind == ChangeKind::kDeleteSection) DeleteSection(c.section);
    if (c.kind == ChangeKind::kDeleteKey) DeleteKey(c.section, c.key);
    if (c.kind == ChangeKind::kSet) Set(c.section, c.key, c.value, run);
  }

  bool changed() const { return changed_; }

  // The new text; every line ends CR LF.
  std::u16string Text() const {
    size_t size = 0;
    ForEachLine([&size](const Line& line) { size += line.text.size() + 2; });
    std::u16string out;
    out.reserve(size);
    ForEachLine([&out](const Line& line) {
      out += line.text;
      out += u"\r\n";
    });
    return out;
  }

  // The parsed file of text, the new text: its lines are the editor's, each
  // as a parse of the text finds it (a line keeps its kind inside or outside
  // a part, and a new or replaced key line is its trimmed key, '=' and its
  // value), so the text is not parsed again.
  std::shared_ptr<const IniFile> File(std::u16string text, bool utf16) const {
    size_t count = 0;
    ForEachLine([&count](const Line&) { ++count; });
    return std::make_shared<const IniFile>(std::move(text), utf16, count, [this](auto&& add) {
      ForEachLine([&add](const Line& line) { add(line.text, line.name, line.value, line.kind); });
    });
  }

 private:
  struct Line {
    U16View text;
    U16View name;   // inside text
    U16View value;  // a key's, blanks trimmed, inside text
    IniFile::Kind kind;
    bool dead;
  };
  struct Part {
    std::vector<uint32_t> lines;  // the header first
    uint32_t lastKey = 0;         // position in lines of the last key line (0: the header)
    bool dead = false;
  };
  struct Group {
    std::vector<uint32_t> parts;  // in file order
    KeyTable keys;                // key -> line of its first occurrence, once indexed
    bool indexed = false;
  };

  template <typename F>
  void ForEachLine(F&& f) const {
    for (uint32_t i = 0; i < prelude_; ++i) f(lines_[i]);
    for (const Part& part : parts_) {
      if (part.dead) continue;
      for (uint32_t id : part.lines) {
        if (!lines_[id].dead) f(lines_[id]);
      }
    }
  }

  // The group of a section name; the last one found is kept with the view it
  // was found by, so that a run of changes to one section (views of one text,
  // unchanged while the changes are applied) hashes the name once.
  Group* FindGroup(U16View section) {
    if (lastGroup_ != kNone && section.data() == lastSection_.data() && section.size() == lastSection_.size()) {
      return &groups_[lastGroup_];
    }
    auto it = groupIndex_.find(section);
    if (it == groupIndex_.end()) return nullptr;
    lastSection_ = section;
    lastGroup_ = it->second;
    return &groups_[it->second];
  }

  void IndexKeys(Group& g) {
    if (g.indexed) return;
    for (uint32_t p : g.parts) {
      for (uint32_t id : parts_[p].lines) {
        const Line& line = lines_[id];
        if (!line.dead && line.kind == IniFile::Kind::kKey) g.keys.Add(line.name, id);
      }
    }
    g.indexed = true;
  }

  // A new key after the last key of the part; hash: the key's.
  void AddKey(Part& part, Group& g, U16View key, U16View value, size_t hash) {
    const U16View text = text_.Join(key, u"=", value);
    const uint32_t id = static_cast<uint32_t>(lines_.size());
    lines_.push_back(Line{text, text.substr(0, key.size()), Trim(text.substr(key.size() + 1)), IniFile::Kind::kKey, false});
    part.lines.insert(part.lines.begin() + part.lastKey + 1, id);
    ++part.lastKey;
    g.keys.Add(lines_[id].name, id, hash);
  }

  void Set(U16View section, U16View key, U16View value, size_t run) {
    Group* g = FindGroup(section);
    if (g == nullptr) {  // a new section at the end of the file
      const U16View header = text_.Join(u"[", section, u"]");
      const uint32_t id = static_cast<uint32_t>(lines_.size());
      lines_.push_back(Line{header, header.substr(1, section.size()), {}, IniFile::Kind::kHeader, false});
      parts_.push_back(Part{{id}, 0, false});
      groups_.push_back(Group{{static_cast<uint32_t>(parts_.size() - 1)}, {}, true});
      groups_.back().keys.Reserve(run);
      groupIndex_.emplace(lines_[id].name, static_cast<uint32_t>(groups_.size() - 1));
      lastSection_ = section;
      lastGroup_ = static_cast<uint32_t>(groups_.size() - 1);
      AddKey(parts_.back(), groups_.back(), key, value, NoCaseHash{}(key));
      changed_ = true;
      return;
    }
    if (!g->indexed) {
      IndexKeys(*g);
      g->keys.Reserve(run);
    }
    const size_t hash = NoCaseHash{}(key);
    const uint32_t found = g->keys.Find(key, hash);
    if (found == KeyTable::kNotFound) {
      AddKey(parts_[g->parts.front()], *g, key, value, hash);
      changed_ = true;
      return;
    }
    Line& line = lines_[found];  // replaced in place, the key spelled as it was
    const size_t n = line.name.size();
    if (line.text.size() == n + 1 + value.size() && line.text.substr(0, n) == line.name && line.text[n] == u'=' &&
        line.text.substr(n + 1) == value) {
      return;
    }
    line.text = text_.Join(line.name, u"=", value);
    line.name = line.text.substr(0, n);
    line.value = Trim(line.text.substr(n + 1));
    changed_ = true;
  }

  void DeleteKey(U16View section, U16View key) {
    Group* g = FindGroup(section);
    if (g == nullptr) return;
    for (uint32_t p : g->parts) {
      Part& part = parts_[p];
      bool any = false;
      for (uint32_t id : part.lines) {
        Line& line = lines_[id];
        if (!line.dead && line.kind == IniFile::Kind::kKey && EqualsNoCase(line.name, key)) {
          line.dead = true;
          any = true;
        }
      }
      if (!any) continue;
      changed_ = true;
      while (part.lastKey > 0 && (lines_[part.lines[part.lastKey]].dead ||
                                  lines_[part.lines[part.lastKey]].kind != IniFile::Kind::kKey)) {
        --part.lastKey;
      }
    }
    if (g->indexed) g->keys.Erase(key);
  }

  void DeleteSection(U16View section) {
    auto it = groupIndex_.find(section);
    if (it == groupIndex_.end()) return;
    for (uint32_t p : groups_[it->second].parts) parts_[p].dead = true;
    groupIndex_.erase(it);
    lastGroup_ = kNone;
    changed_ = true;
  }

  std::vector<Line> lines_;
  std::vector<Part> parts_;  // in file order, new sections after the others
  std::vector<Group> groups_;
  NoCaseIndex groupIndex_;
  LineText text_;                     // the text of new and replaced lines
  uint32_t prelude_ = 0;              // lines before the first header
  bool changed_ = false;
  U16View lastSection_;               // the view FindGroup last found lastGroup_ by
  uint32_t lastGroup_ = kNone;
};

// A text as an 8-bit file stores it: characters outside Windows-1252 become
// '?'. ASCII text stays as it is, without a copy; another is kept in keep.
U16View AsStored(U16View s, std::deque<std::u16string>& keep) {
  if (std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; })) return s;
  return keep.emplace_back(Cp1252ToU16(U16ToCp1252(s)));
}

// Applies the changes changeAt(0 .. count - 1) to the file in one
// replacement; nothing when any is refused. breaks: false when the caller
// knows that no name or value holds a line break. Each change is taken where the
// caller holds it, with no list of its own (an edit may hold thousands).
template <typename ChangeAt>
bool ApplyChanges(const char* path, size_t count, ChangeAt&& changeAt, bool breaks = true) {
  if (*path == '\0') return false;
  bool anySet = false;
  LastSection checked;
  for (size_t i = 0; i < count; ++i) {
    Change c = changeAt(i);
    if (!Check(c, checked, breaks)) return false;
    anySet = anySet || c.kind == ChangeKind::kSet;
  }

  CriticalSectionLock hold(PathLock(path));
  ForgetScoped(path);  // this thread's next read sees what the write leaves
  OpenError error;
  std::shared_ptr<const IniFile> file = OpenIniNow(path, &error);
  struct stat old {};
  if (file != nullptr) {
    if (stat(path, &old) != 0) return false;
  } else if (error == OpenError::kMissing) {
    if (!anySet) return true;  // nothing to delete
    file = std::make_shared<const IniFile>(std::u16string(), false);
  } else {
    return false;  // never replace a file that could not be read
  }

  Editor editor(*file, count);
  // An 8-bit file is changed as it will read back once written, so that a
  // later change of the batch sees what a later single write would see.
  std::deque<std::u16string> stored;
  size_t runEnd = 0;  // the end of the run of changes to one section (the same text)
  LastSection trimmed;
  for (size_t i = 0; i < count; ++i) {
    Change c = changeAt(i);
    if (i >= runEnd) {
      for (runEnd = i + 1; runEnd < count; ++runEnd) {
        const U16View next = changeAt(runEnd).section;
        if (next.data() != c.section.data() || next.size() != c.section.size()) break;
      }
    }
    TrimNames(c, trimmed);  // as they were checked
    if (!file->utf16()) {
      c.section = AsStored(c.section, stored);
      c.key = AsStored(c.key, stored);
      c.value = AsStored(c.value, stored);
    }
    editor.Apply(c, runEnd - i);
  }
  if (!editor.changed()) return true;
  std::u16string text = editor.Text();
  // A UTF-16 file is its byte-order mark and the text's units as they are in
  // memory (little-endian), written without a copy.
  std::string encoded;
  std::string_view head, body;
  if (file->utf16() && kLittleEndian) {
    head = std::string_view("\xFF\xFE", 2);
    body = std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  } else {
    encoded = Encode(text, file->utf16());
    body = encoded;
  }
  // What is written becomes the cache: the text in hand with the editor's
  // lines, as a parse of it would find them. It is confirmed against the file
  // at the next read, since another process may change the file in place
  // within the same tick of the file clock.
  const int64_t writtenNs = FileClockNowNs();
  std::optional<FileStamp> stamp;
  if (!ReplaceFile(path, head, body, error == OpenError::kMissing ? nullptr : &old, &stamp)) return false;
  if (stamp) Cache().Store(path, *stamp, editor.File(std::move(text), file->utf16()), writtenNs);
  return true;
}

bool Modify(const char* path, U16View section, const U16View* key, const U16View* value) {
  Change c{ChangeKind::kSet, section, {}, {}};
  if (key == nullptr) {
    c.kind = ChangeKind::kDeleteSection;
  } else {
    c.key = *key;
    if (value == nullptr) c.kind = ChangeKind::kDeleteKey;
    else c.value = *value;
  }
  return ApplyChanges(path, 1, [&c](size_t) { return c; });
}

// ---- reads ----

// A list of NUL-terminated strings ended by a second NUL, cut as Windows cuts it.
template <typename C>
class ListWriter {
 public:
  ListWriter(C* buf, size_t capacity) : buf_(buf), cap_(buf != nullptr ? capacity : 0) {}

  void Add(std::basic_string_view<C> s) {
    if (full_) return;
    if (pos_ + s.size() + 2 > cap_) {
      size_t n = cap_ >= pos_ + 2 ? cap_ - pos_ - 2 : 0;
      std::copy_n(s.data(), n, buf_ + pos_);
      full_ = true;
      return;
    }
    std::copy_n(s.data(), s.size(), buf_ + pos_);
    pos_ += s.size();
    buf_[pos_++] = C(0);
  }

  bool cut() const { return full_; }

  uint32_t Finish() {
    if (cap_ == 0) return 0;
    if (cap_ == 1) {
      buf_[0] = C(0);
      return 0;
    }
    if (full_) {
      buf_[cap_ - 2] = buf_[cap_ - 1] = C(0);
      return static_cast<uint32_t>(cap_ - 2);
    }
    buf_[pos_] = C(0);
    if (pos_ == 0) buf_[1] = C(0);
    return static_cast<uint32_t>(pos_);
  }

 private:
  C* buf_;
  size_t cap_;
  size_t pos_ = 0;
  bool full_ = false;
};

// Items in the caller's encoding: UTF-16 as stored, 8-bit converted.
void AddItem(ListWriter<char16_t>& w, U16View s) { w.Add(s); }
void AddItem(ListWriter<char>& w, U16View s) { w.Add(U16ToCp1252(s)); }

template <typename C>
size_t Capacity(uint32_t size) {
  return std::is_same_v<C, char16_t> ? size / 2 : size;
}

template <typename C>
uint32_t ListSectionNames(C* buf, uint32_t size, const char* path) {
  ListWriter<C> w(buf, Capacity<C>(size));
  if (auto file = OpenIni(path)) {
    for (const auto& g : file->groups()) AddItem(w, g.name);
  }
  return w.Finish();
}

template <typename C>
uint32_t ListSection(U16View section, C* buf, uint32_t size, const char* path, bool withValues,
                     std::basic_string_view<C> def) {
  ListWriter<C> w(buf, Capacity<C>(size));
  auto file = OpenIni(path);
  const IniFile::Group* g = file != nullptr ? file->FindGroup(section) : nullptr;
  if (g == nullptr || file->KeyLines(*g).empty()) {
    if (withValues || def.empty()) return w.Finish();
    // Windows gives the default for an empty key list and counts its characters.
    w.Add(def);
    const uint32_t n = w.Finish();
    return w.cut() || n == 0 ? n : n - 1;
  }
  std::u16string item;
  for (uint32_t i : file->KeyLines(*g)) {
    const IniFile::Line& line = file->lines()[i];
    if (!withValues) {
      AddItem(w, line.name);
      continue;
    }
    item.assign(line.name);
    item += u'=';
    item += line.value;
    AddItem(w, item);
  }
  return w.Finish();
}

// The value of a key as stored (quotes removed), or nullopt when absent.
std::optional<U16View> FindValue(const IniFile* file, U16View section, U16View key) {
  const IniFile::Line* line = file != nullptr ? file->FindKey(section, key) : nullptr;
  if (line == nullptr) return std::nullopt;
  return Unquote(line->value);
}

int ParseIniInt(U16View v) {
  size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) negative = v[i++] == u'-';
  uint32_t base = 10;
  if (i + 1 < v.size() && v[i] == u'0' && (v[i + 1] == u'x' || v[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  uint32_t result = 0;
  for (; i < v.size(); ++i) {
    char16_t c = v[i];
    uint32_t digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    else break;
    result = result * base + digit;
  }
  return static_cast<int>(negative ? 0u - result : result);
}

int IniInt(U16View section, U16View key, int def, const char* path) {
  auto file = OpenIni(path);
  std::optional<U16View> v = FindValue(file.get(), section, key);
  return v && !v->empty() ? ParseIniInt(*v) : def;
}

std::u16string Wide(const char* s) { return Cp1252ToU16(s); }

// [section] key of file (null: no file) into buf, or def, as GetIniString gives it.
uint32_t ValueInto(const IniFile* file, const char16_t* section, const char16_t* key, const char16_t* def, char16_t* buf,
                   uint32_t bufBytes) {
  std::optional<U16View> v = FindValue(file, section, key);
  return static_cast<uint32_t>(CopyU16(buf, bufBytes, v ? *v : DefaultText(def)));
}
uint32_t ValueInto(const IniFile* file, const char* section, const char* key, const char* def, char* buf,
                   uint32_t bufSize) {
  std::optional<U16View> v = FindValue(file, Wide(section), Wide(key));
  return static_cast<uint32_t>(v ? CopyA(buf, bufSize, U16ToCp1252(*v)) : CopyA(buf, bufSize, DefaultText(def)));
}

// Runs a read or write; a failure to allocate gives the fallback's answer.
template <typename F, typename G>
auto Guard(F&& body, G&& fallback) -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    return fallback();
  }
}

template <typename C>
auto EmptyResult(C* buf, uint32_t size) {
  return [buf, size]() -> uint32_t {
    if (buf != nullptr && Capacity<C>(size) > 0) buf[0] = C(0);
    return 0;
  };
}

template <typename T>
auto Value(T v) {
  return [v] { return v; };
}

}  // namespace

uint32_t GetIniString(const char16_t* section, const char16_t* key, const char16_t* def, char16_t* buf,
                      uint32_t bufBytes, IniPath path) {
  return Guard(
      [&]() -> uint32_t {
        if (section == nullptr) return ListSectionNames(buf, bufBytes, path.c_str());
        if (key == nullptr) return ListSection<char16_t>(section, buf, bufBytes, path.c_str(), false, DefaultText(def));
        if (buf == nullptr) return 0;
        return ValueInto(OpenIni(path.c_str()).get(), section, key, def, buf, bufBytes);
      },
      EmptyResult(buf, bufBytes));
}

uint32_t GetIniString(const char* section, const char* key, const char* def, char* buf, uint32_t bufSize,
                      IniPath path) {
  return Guard(
      [&]() -> uint32_t {
        if (section == nullptr) return ListSectionNames(buf, bufSize, path.c_str());
        if (key == nullptr) return ListSection<char>(Wide(section), buf, bufSize, path.c_str(), false, DefaultText(def));
        if (buf == nullptr) return 0;
        return ValueInto(OpenIni(path.c_str()).get(), section, key, def, buf, bufSize);
      },
      EmptyResult(buf, bufSize));
}

uint32_t GetIniString(const char16_t* section, const char16_t* key, const char16_t* def, char16_t* buf,
                      uint32_t bufBytes, const std::string& folder, std::string_view name) {
  if (section == nullptr || key == nullptr || buf == nullptr) {
    return GetIniString(section, key, def, buf, bufBytes, ResolveDataPath(folder, name));
  }
  return Guard([&] { return ValueInto(OpenIniIn(folder, name).get(), section, key, def, buf, bufBytes); },
               EmptyResult(buf, bufBytes));
}

uint32_t GetIniString(const char* section, const char* key, const char* def, char* buf, uint32_t bufSize,
                      const std::string& folder, std::string_view name) {
  if (section == nullptr || key == nullptr || buf == nullptr) {
    return GetIniString(section, key, def, buf, bufSize, ResolveDataPath(folder, name));
  }
  return Guard([&] { return ValueInto(OpenIniIn(folder, name).get(), section, key, def, buf, bufSize); },
               EmptyResult(buf, bufSize));
}

int GetIniInt(const char16_t* section, const char16_t* key, int def, IniPath path) {
  if (section == nullptr || key == nullptr) return def;
  return Guard([&] { return IniInt(section, key, def, path.c_str()); }, Value(def));
}

int GetIniInt(const char* section, const char* key, int def, IniPath path) {
  if (section == nullptr || key == nullptr) return def;
  return Guard([&] { return IniInt(Wide(section), Wide(key), def, path.c_str()); }, Value(def));
}

uint32_t GetIniSectionNames(char16_t* buf, uint32_t bufBytes, IniPath path) {
  return Guard([&] { return ListSectionNames(buf, bufBytes, path.c_str()); }, EmptyResult(buf, bufBytes));
}

uint32_t GetIniSectionNames(char* buf, uint32_t bufSize, IniPath path) {
  return Guard([&] { return ListSectionNames(buf, bufSize, path.c_str()); }, EmptyResult(buf, bufSize));
}

uint32_t GetIniSection(const char16_t* section, char16_t* buf, uint32_t bufBytes, IniPath path) {
  return Guard(
      [&] {
        return ListSection<char16_t>(section != nullptr ? section : u"", buf, bufBytes, path.c_str(), true, {});
      },
      EmptyResult(buf, bufBytes));
}

uint32_t GetIniSection(const char* section, char* buf, uint32_t bufSize, IniPath path) {
  return Guard(
      [&] { return ListSection<char>(Wide(section != nullptr ? section : ""), buf, bufSize, path.c_str(), true, {}); },
      EmptyResult(buf, bufSize));
}

bool WriteIniString(const char16_t* section, const char16_t* key, const char16_t* value, IniPath path) {
  if (section == nullptr) return false;
  return Guard(
      [&] {
        const U16View k = key != nullptr ? U16View(key) : U16View();
        const U16View v = value != nullptr ? U16View(value) : U16View();
        return Modify(path.c_str(), section, key != nullptr ? &k : nullptr, value != nullptr ? &v : nullptr);
      },
      Value(false));
}

bool WriteIniString(const char* section, const char* key, const char* value, IniPath path) {
  if (section == nullptr) return false;
  return Guard(
      [&] {
        const std::u16string k = key != nullptr ? Wide(key) : std::u16string();
        const std::u16string v = value != nullptr ? Wide(value) : std::u16string();
        const U16View kv(k), vv(v);
        return Modify(path.c_str(), Wide(section), key != nullptr ? &kv : nullptr, value != nullptr ? &vv : nullptr);
      },
      Value(false));
}

IniEdit::Piece IniEdit::Add(std::u16string_view s) {
  const Piece p{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(s.size())};
  text_.append(s);
  return p;
}

IniEdit::Piece IniEdit::AddSection(std::u16string_view section) {
  // Compared by size and bytes: a run of changes to one section compares its
  // name at every change.
  if (!changes_.empty()) {
    const Piece last = changes_.back().section;
    if (last.size == section.size() &&
        (section.empty() || std::memcmp(text_.data() + last.at, section.data(), section.size() * 2) == 0)) {
      return last;
    }
  }
  return Add(section);
}

void IniEdit::Set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  const Piece s = AddSection(section);
  const Piece k = Add(key);
  changes_.push_back(Change{Kind::kSet, s, k, Add(value)});
}

void IniEdit::DeleteKey(std::u16string_view section, std::u16string_view key) {
  const Piece s = AddSection(section);
  changes_.push_back(Change{Kind::kDeleteKey, s, Add(key), {}});
}

void IniEdit::DeleteSection(std::u16string_view section) {
  changes_.push_back(Change{Kind::kDeleteSection, AddSection(section), {}, {}});
}

bool WriteIniEdit(const IniEdit& edit, IniPath path) {
  return Guard(
      [&] {
        // Every name and value is in the edit's one text: a text without a
        // line break spares each of them its own look.
        return ApplyChanges(
            path.c_str(), edit.changes_.size(),
            [&edit](size_t i) {
              const IniEdit::Change& c = edit.changes_[i];
              const ChangeKind kind = c.kind == IniEdit::Kind::kSet         ? ChangeKind::kSet
                                      : c.kind == IniEdit::Kind::kDeleteKey ? ChangeKind::kDeleteKey
                                                                            : ChangeKind::kDeleteSection;
              return Change{kind, edit.View(c.section), edit.View(c.key), edit.View(c.value)};
            },
            HasLineBreak(edit.text_));
      },
      Value(false));
}

uint64_t IniParseCount() { return parseCount.load(std::memory_order_relaxed); }

IniReadScope::IniReadScope() { ++scopeDepth; }

IniReadScope::~IniReadScope() {
  if (--scopeDepth == 0) scopedFiles.clear();
}

IniSnapshot::IniSnapshot(IniPath path) {
  try {
    file_ = OpenIni(path.c_str());
  } catch (...) {
    file_.reset();
  }
}

std::u16string IniSnapshot::Value(std::u16string_view section, std::u16string_view key,
                                  std::u16string_view def) const {
  return Guard(
      [&] {
        const auto* file = static_cast<const IniFile*>(file_.get());
        return std::u16string(FindValue(file, section, key).value_or(def));
      },
      [] { return std::u16string(); });
}

IniSnapshot::Section IniSnapshot::FindSection(std::u16string_view section) const {
  Section found;
  const auto* file = static_cast<const IniFile*>(file_.get());
  if (file == nullptr) return found;
  if (const IniFile::Group* g = file->FindGroup(section)) {
    found.file_ = file_;
    found.group_ = g;
  }
  return found;
}

std::u16string IniSnapshot::Section::Value(std::u16string_view key, std::u16string_view def) const {
  return Guard(
      [&] {
        const auto* file = static_cast<const IniFile*>(file_.get());
        const auto* g = static_cast<const IniFile::Group*>(group_);
        const IniFile::Line* line = g != nullptr ? file->FindKeyIn(*g, key) : nullptr;
        return std::u16string(line != nullptr ? Unquote(line->value) : def);
      },
      [] { return std::u16string(); });
}

std::u16string IniStringU16(std::u16string_view section, std::u16string_view key, std::u16string_view def,
                            IniPath path) {
  return Guard(
      [&] {
        auto file = OpenIni(path.c_str());
        return std::u16string(FindValue(file.get(), section, key).value_or(def));
      },
      Value(std::u16string()));
}

std::string IniString(std::string_view section, std::string_view key, std::string_view def, IniPath path) {
  return Guard(
      [&] {
        auto file = OpenIni(path.c_str());
        std::optional<U16View> v = FindValue(file.get(), Cp1252ToU16(section), Cp1252ToU16(key));
        return v ? U16ToCp1252(*v) : std::string(def);
      },
      Value(std::string()));
}

}  // namespace platform
