#include "platform/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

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
// times and size, so such a cache entry is not trusted: the next read parses
// the file again, until a read comes later than that after the modification.
constexpr int64_t kRacyWindowNs = 20'000'000;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f'; }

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
    for (char16_t c : s) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      h = (h ^ c) * 1099511628211ull;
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

// The lines of one ini file, with an index of sections and keys. Immutable
// once built; every view points into its own text.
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
  struct Group {  // all parts of one name (a name may appear more than once)
    U16View name;
    std::vector<uint32_t> parts;
    NoCaseIndex keys;               // key -> line of its first occurrence
    std::vector<uint32_t> keyLines;  // those lines, in file order
  };

  IniFile(std::u16string text, bool utf16);
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  bool utf16() const { return utf16_; }
  const std::vector<Line>& lines() const { return lines_; }
  const Part& part(uint32_t i) const { return parts_[i]; }
  const std::vector<Group>& groups() const { return groups_; }

  const Group* FindGroup(U16View section) const {
    auto it = groupIndex_.find(Trim(section));
    return it == groupIndex_.end() ? nullptr : &groups_[it->second];
  }
  const Line* FindKey(U16View section, U16View key) const {
    const Group* g = FindGroup(section);
    if (g == nullptr) return nullptr;
    auto it = g->keys.find(Trim(key));
    return it == g->keys.end() ? nullptr : &lines_[it->second];
  }
  size_t MemoryCost() const {
    return sizeof(*this) + text_.size() * sizeof(char16_t) + lines_.size() * (sizeof(Line) + 48);
  }

 private:
  void AddLine(U16View raw);

  const std::u16string text_;
  const bool utf16_;
  std::vector<Line> lines_;
  std::vector<Part> parts_;
  std::vector<uint32_t> partGroup_;
  std::vector<Group> groups_;
  NoCaseIndex groupIndex_;
};

IniFile::IniFile(std::u16string text, bool utf16) : text_(std::move(text)), utf16_(utf16) {
  const U16View all(text_);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t nl = all.find(u'\n', pos);
    size_t end = nl == U16View::npos ? all.size() : nl;
    U16View raw = all.substr(pos, end - pos);
    while (!raw.empty() && raw.back() == u'\r') raw.remove_suffix(1);
    AddLine(raw);
    pos = end + 1;
  }
  for (size_t i = 0; i < parts_.size(); ++i) {
    parts_[i].end = i + 1 < parts_.size() ? parts_[i + 1].header : static_cast<uint32_t>(lines_.size());
  }
}

// Comments, blank lines and lines that are neither a header nor "key=value"
// inside a section are kept as kOther: written back, never read.
void IniFile::AddLine(U16View raw) {
  const uint32_t index = static_cast<uint32_t>(lines_.size());
  Line line{raw, {}, {}, Kind::kOther};
  const U16View t = Trim(raw);
  if (!t.empty() && t.front() == u'[') {
    size_t close = t.rfind(u']');
    if (close != U16View::npos) {
      line.kind = Kind::kHeader;
      line.name = Trim(t.substr(1, close - 1));
      auto [it, added] = groupIndex_.try_emplace(line.name, static_cast<uint32_t>(groups_.size()));
      if (added) groups_.push_back(Group{line.name, {}, {}, {}});
      groups_[it->second].parts.push_back(static_cast<uint32_t>(parts_.size()));
      partGroup_.push_back(it->second);
      parts_.push_back(Part{index, kNone, index});
    }
  } else if (!t.empty() && t.front() != u';' && !parts_.empty()) {
    size_t eq = t.find(u'=');
    U16View key = eq == U16View::npos ? U16View() : Trim(t.substr(0, eq));
    if (!key.empty()) {
      line.kind = Kind::kKey;
      line.name = key;
      line.value = Trim(t.substr(eq + 1));
      parts_.back().lastKey = index;
      Group& g = groups_[partGroup_.back()];
      if (g.keys.try_emplace(key, index).second) g.keyLines.push_back(index);
    }
  }
  lines_.push_back(line);
}

std::shared_ptr<const IniFile> Decode(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string text((bytes.size() - 2) / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                      (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
    }
    return std::make_shared<const IniFile>(std::move(text), true);
  }
  return std::make_shared<const IniFile>(Cp1252ToU16(bytes), false);
}

std::string Encode(U16View text, bool utf16) {
  if (!utf16) return U16ToCp1252(text);
  std::string bytes;
  bytes.reserve(2 + text.size() * 2);
  bytes += "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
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
  std::shared_ptr<const IniFile> Find(std::string_view path, const FileStamp& stamp) {
    CriticalSectionLock hold(cs_);
    auto it = entries_.find(path);
    if (it == entries_.end()) return nullptr;
    Entry& e = it->second;
    if (!(e.stamp == stamp) || e.loadedNs - e.stamp.mtimeNs < kRacyWindowNs) return nullptr;
    e.lastUse = ++uses_;
    return e.file;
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

bool ReadAll(int fd, std::string& bytes) {
  char chunk[16384];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || bytes.size() + static_cast<size_t>(n) > kMaxFileBytes) return false;
    if (n == 0) return true;
    bytes.append(chunk, static_cast<size_t>(n));
  }
}

// The parsed content of a file, from the cache while the file is unchanged.
// nullptr when there is none; *error tells a missing file from one that
// exists but cannot be read.
std::shared_ptr<const IniFile> OpenIni(const char* path, OpenError* error = nullptr) {
  OpenError dummy;
  OpenError& err = error != nullptr ? *error : dummy;
  err = OpenError::kUnreadable;
  struct stat st {};
  if (stat(path, &st) != 0) {
    if (errno == ENOENT) err = OpenError::kMissing;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) return nullptr;
  if (auto cached = Cache().Find(path, StampOf(st))) {
    err = OpenError::kNone;
    return cached;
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
    std::string bytes;
    bool ok = fstat(fd, &before) == 0 && S_ISREG(before.st_mode) && ReadAll(fd, bytes) && fstat(fd, &after) == 0;
    close(fd);
    if (!ok) return nullptr;
    const bool stable = StampOf(before) == StampOf(after);
    if (!stable && attempt < 2) continue;
    auto file = Decode(bytes);
    if (stable) Cache().Store(path, StampOf(after), file, loadedNs);
    err = OpenError::kNone;
    return file;
  }
  return nullptr;
}

// Writes bytes to a new file beside path and renames it over path, so that
// readers see the old content or the new, never a part. *stamp is the new
// file's identity, or nullopt when another process replaced it meanwhile.
bool ReplaceFile(const char* path, const std::string& bytes, const struct stat* old,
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
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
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

bool HasLineBreak(U16View s) { return s.find_first_of(u"\r\n") != U16View::npos; }

// The new text of a file: its lines with some dropped, one replaced and at
// most one inserted after a given line or at the end; every line ends CR LF.
struct Rewrite {
  std::vector<bool> drop;
  uint32_t replace = kNone;
  uint32_t insertAfter = kNone;  // kNone with insert set: at the end
  std::u16string replacement;
  std::u16string insert;

  std::u16string Apply(const IniFile& file) const {
    std::u16string out;
    auto emit = [&out](U16View line) {
      out += line;
      out += u"\r\n";
    };
    const auto& lines = file.lines();
    for (uint32_t i = 0; i < lines.size(); ++i) {
      if (!drop.empty() && drop[i]) continue;
      emit(i == replace ? U16View(replacement) : lines[i].text);
      if (i == insertAfter) out += insert;
    }
    if (insertAfter == kNone) out += insert;
    return out;
  }
};

// What to change: nullopt when the file already reads as asked.
std::optional<std::u16string> Edit(const IniFile& file, U16View section, const U16View* key, const U16View* value) {
  const IniFile::Group* group = file.FindGroup(section);
  Rewrite rw;
  if (key == nullptr || value == nullptr) {  // delete a section or a key
    if (group == nullptr) return std::nullopt;
    rw.drop.assign(file.lines().size(), false);
    bool any = false;
    for (uint32_t p : group->parts) {
      const IniFile::Part& part = file.part(p);
      for (uint32_t i = part.header; i < part.end; ++i) {
        const IniFile::Line& line = file.lines()[i];
        if (key == nullptr || (line.kind == IniFile::Kind::kKey && EqualsNoCase(line.name, *key))) {
          rw.drop[i] = true;
          any = true;
        }
      }
    }
    if (!any) return std::nullopt;
    return rw.Apply(file);
  }
  if (group == nullptr) {
    rw.insert = u"[" + std::u16string(section) + u"]\r\n" + std::u16string(*key) + u"=" + std::u16string(*value) + u"\r\n";
    return rw.Apply(file);
  }
  auto it = group->keys.find(*key);
  if (it != group->keys.end()) {
    const IniFile::Line& line = file.lines()[it->second];
    rw.replace = it->second;
    rw.replacement = std::u16string(line.name) + u"=" + std::u16string(*value);
    if (rw.replacement == line.text) return std::nullopt;
    return rw.Apply(file);
  }
  rw.insertAfter = file.part(group->parts.front()).lastKey;
  rw.insert = std::u16string(*key) + u"=" + std::u16string(*value) + u"\r\n";
  return rw.Apply(file);
}

bool Modify(const char* path, U16View sectionIn, const U16View* keyIn, const U16View* value) {
  const U16View section = Trim(sectionIn);
  U16View keyTrimmed;
  const U16View* key = nullptr;
  if (keyIn != nullptr) {
    keyTrimmed = Trim(*keyIn);
    key = &keyTrimmed;
  }
  if (*path == '\0' || section.empty() || HasLineBreak(section)) return false;
  if (key != nullptr && (key->empty() || HasLineBreak(*key) || key->find(u'=') != U16View::npos ||
                         key->front() == u'[' || key->front() == u';')) {
    return false;
  }
  if (key != nullptr && value != nullptr && HasLineBreak(*value)) return false;

  CriticalSectionLock hold(PathLock(path));
  OpenError error;
  std::shared_ptr<const IniFile> file = OpenIni(path, &error);
  struct stat old {};
  if (file != nullptr) {
    if (stat(path, &old) != 0) return false;
  } else if (error == OpenError::kMissing) {
    if (key == nullptr || value == nullptr) return true;  // nothing to delete
    file = std::make_shared<const IniFile>(std::u16string(), false);
  } else {
    return false;  // never replace a file that could not be read
  }
  std::optional<std::u16string> text = Edit(*file, section, key, value);
  if (!text) return true;
  std::string bytes = Encode(*text, file->utf16());
  std::optional<FileStamp> stamp;
  if (!ReplaceFile(path, bytes, error == OpenError::kMissing ? nullptr : &old, &stamp)) return false;
  if (stamp) Cache().Store(path, *stamp, Decode(bytes), FileClockNowNs());
  return true;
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
  if (g == nullptr || g->keyLines.empty()) {
    if (withValues || def.empty()) return w.Finish();
    // Windows gives the default for an empty key list and counts its characters.
    w.Add(def);
    const uint32_t n = w.Finish();
    return w.cut() || n == 0 ? n : n - 1;
  }
  std::u16string item;
  for (uint32_t i : g->keyLines) {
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
        auto file = OpenIni(path.c_str());
        std::optional<U16View> v = FindValue(file.get(), section, key);
        return static_cast<uint32_t>(CopyU16(buf, bufBytes, v ? *v : DefaultText(def)));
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
        auto file = OpenIni(path.c_str());
        std::optional<U16View> v = FindValue(file.get(), Wide(section), Wide(key));
        return static_cast<uint32_t>(v ? CopyA(buf, bufSize, U16ToCp1252(*v)) : CopyA(buf, bufSize, DefaultText(def)));
      },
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
