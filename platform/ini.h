// Profile (ini file) functions with the semantics the station's code expects
// of the Windows ones.
//
// Two forms of every call: 8-bit text (Windows-1252) and UTF-16 (char16_t).
// Both read either kind of file: an 8-bit file, or a UTF-16LE file that starts
// with the byte-order mark FF FE. Paths are UTF-8 file-system paths.
//
// Reads:
//   - sections and keys match without regard to ASCII case;
//   - values lose their leading and trailing blanks, then one pair of
//     surrounding quotes ("..." or '...');
//   - an absent key yields the default (nullptr = ""), a present empty key "";
//   - values are cut to the buffer and always NUL-terminated. 8-bit buffer
//     sizes are in bytes; UTF-16 buffer sizes are in BYTES too (the size of
//     the caller's buffer), holding bufBytes / 2 code units;
//   - a file that cannot be opened reads as empty (every key absent);
//   - malformed lines (no '=', a section header without ']', stray text)
//     are skipped.
// Writes replace the file atomically (a temporary file in the same folder,
// renamed over the old one), one writer per file at a time; many changes
// can go in one replacement (IniEdit). Parsed files are cached by path and
// file identity (inode, size, change and modification times), so a repeated
// read costs no parse; a writer keeps what it wrote as the cache. Every call
// is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A file path given as a C string or a std::string, without a copy.
class IniPath {
 public:
  IniPath(const char* path) : path_(path != nullptr ? path : "") {}  // NOLINT: implicit on purpose
  IniPath(const std::string& path) : path_(path.c_str()) {}          // NOLINT: implicit on purpose
  const char* c_str() const { return path_; }

 private:
  const char* path_;
};

// The value of [section] key into buf; returns the characters copied, without
// the terminator (bufSize - 1, or bufBytes / 2 - 1, when the value was cut).
// key == nullptr: the names of the section's keys instead, each terminated by
// a NUL and the list by a second NUL. section == nullptr: the section names
// likewise. A list that does not fit is cut, ends in two NULs, and the call
// returns the buffer's capacity minus 2.
uint32_t GetIniString(const char* section, const char* key, const char* def, char* buf,
                      uint32_t bufSize, IniPath path);
uint32_t GetIniString(const char16_t* section, const char16_t* key, const char16_t* def,
                      char16_t* buf, uint32_t bufBytes, IniPath path);
// The same for the file folder holds under name without regard to case (the
// path platform::ResolveDataPath gives), found with one system call less where
// the name as given is there.
uint32_t GetIniString(const char* section, const char* key, const char* def, char* buf,
                      uint32_t bufSize, const std::string& folder, std::string_view name);
uint32_t GetIniString(const char16_t* section, const char16_t* key, const char16_t* def,
                      char16_t* buf, uint32_t bufBytes, const std::string& folder, std::string_view name);

// The value as an integer: leading blanks, an optional sign, then decimal
// digits or "0x" and hex digits, up to the first other character (32-bit
// wrap-around as on Windows). Text without digits gives 0; an absent or
// empty value gives def.
int GetIniInt(const char* section, const char* key, int def, IniPath path);
int GetIniInt(const char16_t* section, const char16_t* key, int def, IniPath path);

// Every section name, as the double-NUL list above.
uint32_t GetIniSectionNames(char* buf, uint32_t bufSize, IniPath path);
uint32_t GetIniSectionNames(char16_t* buf, uint32_t bufBytes, IniPath path);

// Every key of a section as "key=value" strings, as the double-NUL list above.
uint32_t GetIniSection(const char* section, char* buf, uint32_t bufSize, IniPath path);
uint32_t GetIniSection(const char16_t* section, char16_t* buf, uint32_t bufBytes, IniPath path);

// Sets [section] key = value. value == nullptr deletes the key; key == nullptr
// deletes the whole section. A new key goes after the last key of its
// section, a new section at the end of the file; comments and lines the
// parser does not know are kept as they are. A missing file is created as
// 8-bit text; a UTF-16 file stays UTF-16 (with its byte-order mark) and an
// 8-bit file stays 8-bit (characters outside Windows-1252 become '?').
// Returns false, leaving the file as it was, when the file cannot be read or
// replaced, when section is nullptr, or when a name or value holds a line
// break (which would add lines of its own), a key holds '=' or begins with
// '[' or ';', or a name is empty. Writing the value a key already has, or
// deleting what is not there, succeeds without touching the file.
bool WriteIniString(const char* section, const char* key, const char* value, IniPath path);
bool WriteIniString(const char16_t* section, const char16_t* key, const char16_t* value,
                    IniPath path);

// A batch of changes to one file. WriteIniEdit applies them in the order they
// were added, with the result the same WriteIniString calls one after another
// would give, and writes the file once.
class IniEdit {
 public:
  // [section] key = value.
  void Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  // Deletes every line of the key in the section.
  void DeleteKey(std::u16string_view section, std::u16string_view key);
  // Deletes the section: every header of that name with the lines after it.
  void DeleteSection(std::u16string_view section);
  bool empty() const { return changes_.empty(); }
  // Room for changes changes whose names and values hold units units in all,
  // for an edit whose size is known before it is made.
  void Reserve(size_t changes, size_t units) {
    changes_.reserve(changes);
    text_.reserve(units);
  }

 private:
  friend bool WriteIniEdit(const IniEdit& edit, IniPath path);
  enum class Kind : uint8_t { kSet, kDeleteKey, kDeleteSection };
  struct Piece {  // a name or value in text_
    uint32_t at = 0;
    uint32_t size = 0;
  };
  struct Change {
    Kind kind;
    Piece section;
    Piece key;
    Piece value;
  };
  Piece Add(std::u16string_view s);
  Piece AddSection(std::u16string_view section);
  std::u16string_view View(Piece p) const { return std::u16string_view(text_.data() + p.at, p.size); }
  std::vector<Change> changes_;
  std::u16string text_;  // the names and values of the changes, one after another (a run of
                         // changes to one section holds its name once)
};

// Applies edit in one atomic replacement of the file. Returns false, leaving
// the file as it was, when the file cannot be read or replaced, or when
// WriteIniString would refuse any one of the changes (then none is made).
// An edit that changes nothing leaves the file untouched, and one that only
// deletes creates no missing file.
bool WriteIniEdit(const IniEdit& edit, IniPath path);

// A file parsed once, for an operation that reads many keys of one file (a
// file too large for the parse cache is otherwise parsed at every read). It
// holds the file as it was when made; reads give what the calls above give.
class IniSnapshot {
 public:
  explicit IniSnapshot(IniPath path);
  // The value of [section] key, uncut, or def when the key is absent.
  std::u16string Value(std::u16string_view section, std::u16string_view key, std::u16string_view def) const;

  // One section of the snapshot, looked up once for the reads of many of its
  // keys; Value(key, def) gives what the snapshot's Value(section, key, def)
  // gives.
  class Section {
   public:
    std::u16string Value(std::u16string_view key, std::u16string_view def) const;

   private:
    friend class IniSnapshot;
    std::shared_ptr<const void> file_;
    const void* group_ = nullptr;  // null when the file or the section is absent
  };
  Section FindSection(std::u16string_view section) const;

 private:
  std::shared_ptr<const void> file_;  // the parsed file; null when it could not be read
};

// While one lives on a thread, every file the reads of that thread open is
// looked at once: later reads within the scope take what the first one found
// (the same parse, or the same absence) without looking at the file again, so
// a change made meanwhile by another thread or process is seen once the scope
// ends. A write on this thread is seen by its next read. For work that reads
// the same settings many times and may see them as of its start, such as the
// handling of one received frame. Scopes nest; the outermost one counts.
class IniReadScope {
 public:
  IniReadScope();
  ~IniReadScope();
  IniReadScope(const IniReadScope&) = delete;
  IniReadScope& operator=(const IniReadScope&) = delete;
};

// How many times a file's text has been parsed since the program started:
// once for each read the cache could not serve, and once for the new text of
// each write that changed a file. Only tests use it, to count what the cache
// saves; reading it costs one atomic load.
uint64_t IniParseCount();

// The value of [section] key, uncut, or def when the key is absent.
std::string IniString(std::string_view section, std::string_view key, std::string_view def,
                      IniPath path);
std::u16string IniStringU16(std::u16string_view section, std::u16string_view key,
                            std::u16string_view def, IniPath path);

}  // namespace platform
