/*
 * Builds the JSON documents that describe the station's configuration (templates, hot keys, alert
 * subjects, system settings, code names) and handles requests that store update information and
 * RTU settings. Some builders serve two uses: without an event they answer a get request and add a
 * status block, with one they report only what changed. Settings, zones and hot-key names are
 * copied under their locks first, and the document is then written from the copies. The request
 * handlers clear the pending event id, parse the body, apply what is valid, and answer with a code
 * and the event id found.
 */
#include "station/api/config_documents.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/activation/activation_record.h"
#include "station/activation/hot_keys.h"
#include "station/api/api_envelope.h"
#include "station/api/api_state.h"
#include "station/api/api_text.h"
#include "station/api/request_json.h"
#include "station/api/software_update.h"
#include "station/api/update_information.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/core/zone_record.h"
#include "station/logs/system_log.h"
#include "station/network/ip_link.h"
#include "station/rtuconfig/rtu_windows.h"

namespace {

// UI texts of the builders' system-log lines.
constexpr int kTextHotkey = 15;
constexpr int kTextVarnettAssist = 16;
constexpr int kTextFunctionNames = 51;
constexpr int kTextSystemConfiguration = 78;
constexpr int kTextActivation = 390;
constexpr int kTextConfiguration = 491;
constexpr int kTextTemplate = 590;
constexpr int kTextApiPost = 894;
constexpr int kTextSendRtuStatus = 905;

// The action assumed when a builder gets no event: the document then carries the request name and
// a status block.
constexpr uint32_t kActionRequest = 6;
// Reported as one element numbered "all" instead of one element per record.
constexpr uint32_t kActionDeleteAll = 4;
// As an event's first record it selects the whole table, and the event's end record is then
// ignored.
constexpr uint32_t kAllRecords = 0xFFFFFFFFu;

// Each subject occupies 512 bytes, but only the first 128 UTF-16 units (256 bytes) hold text; the
// writer leaves the rest zero.
constexpr size_t kSubjectRecordBytes = 512;
constexpr size_t kSubjectChars = 128;
constexpr size_t kMaxSubjects = 1000;

// Limits the list of refused RTU numbers and the caller's list of changed ones; in the latter it
// is also the index of the counter.
constexpr uint32_t kInvalidListSize = 512;
constexpr uint32_t kHighestConfigRtu = 511;

// Widens byte by byte without decoding, so it suits plain ASCII only; text that may hold other
// characters goes through WidenApiText or WidenRequestText.
std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// Pads to at least two digits and never cuts: 7 gives "07", 205 gives "205".
std::u16string TwoDigits(uint32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u", n);
  return Ascii(text);
}

// A UTF-16 field of a packed record (perhaps at an odd address), up to its
// terminator or its width.
std::u16string Bounded(const void* field, size_t units) {
  std::u16string out;
  const auto* bytes = static_cast<const unsigned char*>(field);
  for (size_t i = 0; i < units; ++i) {
    char16_t c;
    std::memcpy(&c, bytes + 2 * i, sizeof c);
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

// Stops at the field's size as well as at a NUL, so a field filled to its last byte is not read
// past its end.
std::u16string BoundedAnsi(const char* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n] != 0) ++n;
  return WidenApiText(std::string_view(text, n));
}

// Formats errno before any other call can change it, then turns the document into error reply
// 1001. The caller returns the 400 directly.
int32_t OpenFailure(ApiDocument& doc, const char* requestName, const char* fileName) {
  char text[64];
  std::snprintf(text, sizeof text, "CreateFile error 0x%x ", static_cast<unsigned>(errno));
  LogError((std::string(text) + fileName).c_str(), __LINE__, "api");
  BuildErrorReply(doc, requestName, 1001);
  return 400;
}

// Probes that a data file can be opened, matching its name without regard to case. No handle is
// kept; a failure leaves its reason in errno for OpenFailure.
bool DataFileOpens(const char* name) {
  const std::string path = platform::FindFileNoCase(DataFolder, name);
  if (path.empty()) {
    // A name that matches no file involves no failed open, so errno is set by hand; otherwise the
    // log would show the code of some earlier call.
    errno = ENOENT;
    return false;
  }
  std::FILE* f = std::fopen(platform::JoinPath(DataFolder, path).c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// Deleting one record and deleting all read the same in the document; an unlisted action, the
// request included, gives an empty text.
std::u16string ActionText(uint32_t action) {
  switch (action) {
    case 1: return u"add";
    case 2: return u"modify";
    case 3:
    case 4: return u"delete";
    default: return u"";
  }
}

// Red sits in the lowest byte of the colour value, so the bytes are printed from low to high:
// 0x00FF8040 becomes "#4080FF".
std::u16string ColourText(ButtonColour c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return Ascii(text);
}

// The hot keys' names, copied from the table the UI thread keeps.
std::vector<std::u16string> HotKeyNames() {
  std::vector<std::u16string> names(kHotKeyCount);
  // Held only while the names are copied, so the UI thread does not wait for the document to be
  // written.
  platform::CriticalSectionLock lock(HotKeyTableLock);
  for (uint32_t i = 0; i < kHotKeyCount; ++i) names[i] = ActivationName(HotKeyTable[i]);
  return names;
}

// ---- Code names ------------------------------------------------------------

// The code name of a stored function name: after its first blank, up to the
// next '-'; for slots 50..199 the duration text follows, up to the next '-'.
struct CodeName {
  std::u16string name;
  std::u16string duration;
};

// "12 Fire-30-x" gives name "Fire" and duration "30"; "12 Fire" gives "Fire" and "0". A stored
// text without a blank gives two empty strings, which BuildSystemJson takes as an unused slot.
CodeName SplitCodeName(std::u16string_view stored) {
  CodeName out;
  const size_t blank = stored.find(u' ');
  if (blank == std::u16string_view::npos) return out;
  std::u16string_view rest = stored.substr(blank + 1);
  const size_t dash = rest.find(u'-');
  out.name = std::u16string(rest.substr(0, dash));
  if (dash != std::u16string_view::npos) {
    std::u16string_view after = rest.substr(dash + 1);
    out.duration = std::u16string(after.substr(0, after.find(u'-')));
  }
  if (out.duration.empty()) out.duration = u'0';
  return out;
}

// Everything the builders need from the active settings, taken in one locked pass so that names
// and durations in one document belong together.
struct SettingsCopy {
  std::vector<CodeName> codeNames;  // slot 0..199
  std::vector<uint32_t> durations;  // function number 0..200
  std::u16string plexnote;
  uint8_t ipServerKind = 0;
};

// Returns false, with the copy untouched, while no settings are loaded.
bool CopySettings(SettingsCopy& out) {
  platform::CriticalSectionLock lock(ActiveSettingsLock);
  if (ActiveSettings == nullptr) return false;
  out.codeNames.resize(200);
  for (uint32_t slot = 0; slot < 200; ++slot) {
    out.codeNames[slot] = SplitCodeName(Bounded(ActiveSettings->functionNames[slot], 256));
  }
  out.durations.resize(201);
  // Timing is indexed by function number, not by slot: slot 0 is function 1, so the 200 slots need
  // entries up to index 200.
  for (uint32_t n = 0; n <= 200; ++n) out.durations[n] = ActiveSettings->functionTiming[n].durationSeconds;
  out.plexnote = BoundedAnsi(ActiveSettings->serverAddressText, sizeof ActiveSettings->serverAddressText);
  out.ipServerKind = ActiveSettings->ipServerKind;
  return true;
}

void AppendCodeName(ApiDocument& doc, uint32_t number, const std::u16string& name, const std::u16string& duration) {
  OpenObject(doc);
  AppendStringMember(doc, u"number", TwoDigits(number));
  AppendStringMember(doc, u"name", name);
  AppendStringMember(doc, u"duration", duration, true);
  CloseObject(doc);
}

// ---- subject.dat -------------------------------------------------------------

std::vector<std::u16string> ReadSubjectFile(const std::string& path) {
  // An unreadable file gives an empty list, so a change document built from it reports each
  // current subject as added.
  std::vector<std::u16string> subjects;
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes)) return subjects;
  // An incomplete record at the end of the file is ignored: 1100 bytes yield two subjects, and the
  // last 76 bytes are dropped.
  for (size_t at = 0; at + kSubjectRecordBytes <= bytes.size() && subjects.size() < kMaxSubjects;
       at += kSubjectRecordBytes) {
    std::u16string s;
    for (size_t i = 0; i < kSubjectChars; ++i) {
      // Joins the low and high byte explicitly, so the result does not depend on the machine's
      // byte order. The casts to unsigned keep a byte of 0x80 or more from spreading its sign into
      // the upper half.
      const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(bytes[at + 2 * i]) |
                                               (static_cast<uint8_t>(bytes[at + 2 * i + 1]) << 8));
      if (c == 0) break;
      s.push_back(c);
    }
    subjects.push_back(std::move(s));
  }
  return subjects;
}

// Inverse of ReadSubjectFile: subject r starts at byte r * 512, low byte first. The buffer starts
// out zeroed, which supplies the terminators; a subject of the full 128 units has none within its
// text area, and the reader stops there by count.
std::string SubjectFileBytes(const std::vector<std::u16string>& subjects) {
  std::string bytes(subjects.size() * kSubjectRecordBytes, '\0');
  for (size_t r = 0; r < subjects.size(); ++r) {
    for (size_t i = 0; i < subjects[r].size() && i < kSubjectChars; ++i) {
      bytes[r * kSubjectRecordBytes + 2 * i] = static_cast<char>(subjects[r][i] & 0xFF);
      bytes[r * kSubjectRecordBytes + 2 * i + 1] = static_cast<char>(subjects[r][i] >> 8);
    }
  }
  return bytes;
}

// The subjects of alertassist.ini: on every line that holds
// "ButtonPlexnoteSubject", the text after its '=' up to the next '='.
bool ReadAlertAssistSubjects(const std::string& path, std::vector<std::u16string>& out) {
  // Returns false only if the file cannot be opened, with the reason still in errno for the
  // caller's log line. A file without subjects is a success with an empty list.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char16_t line[1024];
  // The size passed is in bytes, 2048 for these 1024 units.
  while (ReadLineW(f, line, sizeof line) == 1) {
    std::u16string_view text(line);
    if (text.find(u"ButtonPlexnoteSubject") == std::u16string_view::npos) continue;
    const size_t eq = text.find(u'=');
    if (eq == std::u16string_view::npos) continue;
    std::u16string_view value = text.substr(eq + 1);
    // "ButtonPlexnoteSubject3=Fire=x" gives "Fire"; without a second '=' the find returns npos and
    // the whole rest of the line is kept.
    value = value.substr(0, value.find(u'='));
    // Cut to what a subject.dat record can hold before anything is compared. A longer text would
    // come back shortened from the file and be reported as one deletion and one addition each
    // time. The copy is also needed because the view points into the line buffer, which the next
    // read overwrites.
    std::u16string subject(value.substr(0, kSubjectChars));
    if (subject.empty()) continue;  // a button without a subject
    // Several buttons may share a subject; it is listed once, at its first place.
    if (std::find(out.begin(), out.end(), subject) != out.end()) continue;
    if (out.size() >= kMaxSubjects) break;
    out.push_back(std::move(subject));
  }
  std::fclose(f);
  return true;
}

// ---- Requests ---------------------------------------------------------------

// Control characters (C0, DEL, C1) taken out of a text from outside.
std::u16string WithoutControls(std::u16string text) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }),
             text.end());
  return text;
}

// An absolute http or https address without blanks or control characters.
bool IsHttpUrl(std::string_view url) {
  // Only the address is lowered, so the prefix must be given in lower case.
  auto startsNoCase = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    }
    return true;
  };
  size_t hostStart;
  if (startsNoCase("https://")) hostStart = 8;
  else if (startsNoCase("http://")) hostStart = 7;
  else return false;
  if (hostStart >= url.size() || url[hostStart] == '/' || url[hostStart] == '?' || url[hostStart] == '#') {
    return false;
  }
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Cuts the text to size - 1 bytes and terminates it. The size must be at least 1, since 0 would
// wrap around; bytes behind the terminator keep their old content.
void CopyField(char* field, size_t size, std::string_view text) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

// The RTU number of a request ("number"). Only a text of decimal digits is a
// number (saturating); any other text is none, and its value as a decimal
// reads (blanks, a sign, the leading digits; 0 without digits) is what the
// invalid list names.
struct RequestRtuNumber {
  bool digitsOnly;
  uint32_t value;  // listed as a signed number
};
// "12" gives {true, 12}, " 12" gives {false, 12}, "-5x" gives {false, 0xFFFFFFFB}, which is -5 as
// a signed number, and an empty text gives {false, 0}.
RequestRtuNumber ReadRequestRtuNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  const size_t firstDigit = i;  // 0: no blank or sign ahead of the digits
  uint64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Capped after each digit, so n * 10 + 9 stays far inside 64 bits however many digits follow.
    n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(text[i] - '0'), 0xFFFFFFFFu);
  }
  // True only if digits start at the first character and run to the last; i > 0 excludes the empty
  // text.
  if (firstDigit == 0 && i == text.size() && i > 0) return {true, static_cast<uint32_t>(n)};
  // Clamped to the range of a signed 32-bit number, whose negative side reaches one further:
  // "-9999999999" becomes -2147483648.
  const int64_t value = negative ? -static_cast<int64_t>(std::min<uint64_t>(n, 0x80000000u))
                                 : static_cast<int64_t>(std::min<uint64_t>(n, 0x7FFFFFFFu));
  return {false, static_cast<uint32_t>(static_cast<int32_t>(value))};
}

// A decimal fraction of a request; nothing when the text is not one number.
std::optional<double> RequestCoordinate(std::string_view text) {
  // Looks at no more than 64 characters. Blanks at either end are dropped, so " 48.5 " is 48.5,
  // while a blank inside is refused by the character check.
  std::string s(text.substr(0, 64));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  const std::string body = s.substr(i);
  if (body.empty()) return std::nullopt;
  // Also keeps out "inf" and "nan", which from_chars would accept as numbers.
  for (char c : body) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
  }
  // from_chars takes a leading '-' but no '+', so the plus sign is stepped over.
  const char* begin = body.data() + (body[0] == '+' ? 1 : 0);
  const char* end = body.data() + body.size();
  double value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // The whole text must be used up: in "1.2.3" the conversion stops at the second point, ptr is
  // not at the end, and nothing is returned.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// ---- Documents ----------------------------------------------------------------

int32_t BuildTemplatesJson(ApiDocument& doc, uint32_t slot, const PushEvent* event, int32_t kind) {
  // Kind 1 lists the activation templates, another kind the hot keys. Without an event the action
  // is a request for all records, so the event's fields are read only when there is one.
  const bool templates = kind == 1;
  const uint32_t action = event != nullptr ? event->action : kActionRequest;
  const uint32_t first = event != nullptr ? event->firstRecord : kAllRecords;
  const uint32_t end = event != nullptr ? event->endRecord : 0;
  const char* request = templates ? "get activationtemplates" : "get hotkeys";
  if (action > 0) {
    WriteApiLogLine(platform::FormatW(u"%s: %s %s", UiText(kTextApiPost),
                                      UiText(templates ? kTextTemplate : kTextHotkey), UiText(kTextConfiguration)));
  }
  uint32_t count = 0;
  if (templates) {
    // The file is probed before the group is marked as read and before the document is begun, so a
    // failure leaves the group unmarked and the reply holds nothing but the error.
    if (!DataFileOpens(kTemplatesFileName)) return OpenFailure(doc, "get activationtemplates", kTemplatesFileName);
    MarkGroupRead(kApiGroupActivationTemplates, slot);
    count = CountTemplates();
  } else {
    if (!DataFileOpens(kHotKeyFileName)) return OpenFailure(doc, "get hotkey", kHotKeyFileName);
    MarkGroupRead(kApiGroupHotkeys, slot);
    count = kHotKeyCount;
  }
  // Filled for hot keys only; templates are read from their file one at a time in the loop below.
  std::vector<std::u16string> hotKeyNames;
  HotKeyScreen screen;
  if (!templates) {
    hotKeyNames = HotKeyNames();
    screen = ReadHotKeyScreen();
  }

  OpenObject(doc);
  if (action == kActionRequest) {
    AppendStringMember(doc, u"request", Ascii(request));
    AppendStatusBlock(doc, 0, Ascii(request), nullptr, nullptr);
  }
  AppendStationBlock(doc, templates ? u"activationtemplate_configuration" : u"hotkey_configuration");
  OpenArrayMember(doc, templates ? u"activationtemplates" : u"hotkeys");

  // Writes one list element. The index serves only to look up a hot key's colours; a value of
  // kHotKeyCount or more leaves them out.
  auto element = [&](const std::u16string& number, const std::u16string& name, uint32_t index) {
    OpenObject(doc);
    AppendStringMember(doc, u"number", number);
    AppendStringMember(doc, u"name", name);
    if (action != kActionRequest) AppendStringMember(doc, u"action", ActionText(action));
    if (!templates && index < kHotKeyCount) {
      const HotKeyLook& look = screen.keys[index];
      // A colour name the table does not know shows the default colour.
      const ButtonColour back = look.colour.value_or(MakeButtonColour(0, 128, 128));
      AppendStringMember(doc, u"backgroundcolor", ColourText(back));
      AppendStringMember(doc, u"textcolor", ColourText(HotKeyTextColourForName(look.colourName)));
    }
    CloseObject(doc);
  };

  if (action == kActionDeleteAll) {
    // kHotKeyCount is one past the last key, so the "all" element carries no colours.
    element(u"all", u"", kHotKeyCount);
  } else {
    const bool every = first == kAllRecords;
    // Of an event's record numbers only the low 16 bits count, and the end is exclusive: first 4
    // and end 6 report indexes 4 and 5, numbered "05" and "06".
    const uint32_t from = every ? 0 : (first & 0xFFFF);
    const uint32_t to = every ? count : (end & 0xFFFF);
    for (uint32_t index = from; index < to; ++index) {
      // Outside the hot keys or templates.dat: skipped, except for a deleted
      // template, which is named by the event alone (its record is gone).
      const bool deletedTemplate = templates && action == 3;
      // Indexes only rise, so the first one past the table ends the loop.
      if (index >= count && !deletedTemplate) break;
      std::u16string name;
      if (templates) {
        if (action == 3) {
          name = event != nullptr ? Bounded(event->name, 256) : u"";
        } else {
          ActivationRecord rec;
          if (!ReadTemplate(index, rec)) break;  // a short read ends the list
          name = ActivationName(rec);
        }
      } else {
        name = hotKeyNames[index];
        // Unnamed keys are left out of the full list only. An event for a key that has just lost
        // its name must still be reported, with an empty name.
        if (every && name.empty()) continue;
      }
      element(TwoDigits(index + 1), name, index);
    }
  }
  CloseArray(doc);
  if (action > 0) AppendStringMember(doc, u"postdate", PostDateText());
  EndDocument(doc);
  return FinishOrFail(doc, request) ? 200 : 400;
}

// Lists the subjects of alertassist.ini. A request gets all of them; an event gets the difference
// to subject.dat, which holds the list last stored. A nonzero write stores the current list there,
// so the next difference is measured from it, and this applies to requests too.
int32_t BuildAlertAssistJson(ApiDocument& doc, uint32_t, const PushEvent* event, int32_t write) {
  const uint32_t action = event != nullptr ? event->action : kActionRequest;
  if (action != kActionRequest) {
    WriteApiLogLine(platform::FormatW(u"%s: %s %s", UiText(kTextApiPost), UiText(kTextVarnettAssist),
                                      UiText(kTextConfiguration)));
  }
  const std::string iniPath = platform::ResolveDataPath(DataFolder, "alertassist.ini");
  const std::string subjectPath = platform::ResolveDataPath(DataFolder, "subject.dat");
  std::vector<std::u16string> current;
  std::vector<std::u16string> previous;
  {
    // subject.dat is read and rewritten by one build at a time.
    platform::CriticalSectionLock lock(ApiLock);
    if (!ReadAlertAssistSubjects(iniPath, current)) {
      char text[64];
      std::snprintf(text, sizeof text, "CreateFile fails 0x%x alertassist.ini", static_cast<unsigned>(errno));
      LogError(text, __LINE__, "api");
      BuildErrorReply(doc, "get alertassist", 1001);
      return 400;
    }
    // Must come before the write below: read afterwards, the old list would equal the current one
    // and the change document would be empty.
    if (action != kActionRequest) previous = ReadSubjectFile(subjectPath);
    // If the list cannot be stored, the reply is an error and no changes are sent.
    if (write != 0 && !platform::WriteFileAtomic(subjectPath, SubjectFileBytes(current))) {
      char text[64];
      std::snprintf(text, sizeof text, "CreateFile fails 0x%x subject.dat", static_cast<unsigned>(errno));
      LogError(text, __LINE__, "api");
      BuildErrorReply(doc, "get alertassist", 1001);
      return 400;
    }
  }
  // Both lists are local copies by now, so the document is written after ApiLock has been
  // released.
  OpenObject(doc);
  if (action == kActionRequest) {
    AppendStringMember(doc, u"request", u"get alertassist");
    AppendStatusBlock(doc, 0, u"get alertassist", nullptr, nullptr);
  }
  AppendStationBlock(doc, action == kActionRequest ? u"alertassist" : u"alertassist_configuration");
  OpenArrayMember(doc, u"alertassist");
  auto subjectElement = [&](const std::u16string& subject, std::u16string_view change) {
    OpenObject(doc);
    // A request's element holds the subject alone; an empty change text stands for that case.
    AppendStringMember(doc, u"subject", subject, change.empty());
    if (!change.empty()) AppendStringMember(doc, u"action", change, true);
    CloseObject(doc);
  };
  auto contains = [](const std::vector<std::u16string>& list, const std::u16string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
  };
  if (action == kActionRequest) {
    for (const std::u16string& s : current) subjectElement(s, u"");
  } else {
    // With A and B stored and B and C current, this gives A "delete" and then C "add"; B is not
    // mentioned. A mere change of order produces no element.
    for (const std::u16string& s : previous) {
      if (!contains(current, s)) subjectElement(s, u"delete");
    }
    for (const std::u16string& s : current) {
      if (!contains(previous, s)) subjectElement(s, u"add");
    }
  }
  CloseArray(doc);
  AppendStringMember(doc, u"postdate", PostDateText());
  EndDocument(doc);
  return FinishOrFail(doc, "get alertassist") ? 200 : 400;
}

// Reports one alert with its subject and body. Without an event the three event texts are empty,
// but the document is still complete.
void BuildAlertAssistEvent(ApiDocument& doc, const PushEvent* event) {
  WriteApiLogLine(platform::FormatW(u"%s: %s %s", UiText(kTextApiPost), UiText(kTextActivation),
                                    UiText(kTextVarnettAssist)));
  OpenObject(doc);
  AppendStationBlock(doc, u"alertassist");
  OpenObjectMember(doc, u"alertassist");
  AppendStringMember(doc, u"subject", event != nullptr ? Bounded(event->name, 256) : u"");
  AppendStringMember(doc, u"body", event != nullptr ? BoundedAnsi(event->text, sizeof event->text) : u"", true);
  CloseObject(doc);
  AppendStringMember(doc, u"postdate", PostDateText());
  AppendStringMember(doc, u"eventID", event != nullptr ? BoundedAnsi(event->eventId, sizeof event->eventId) : u"");
  EndDocument(doc);
  FinishOrFail(doc, "alertassist");
}

// Form 1 answers a get request with a status block; another form is a post, which writes a log
// line and carries a post date instead. Settings and zones are copied first, each under its own
// lock, and neither lock is held while the document is written.
int32_t BuildSystemJson(ApiDocument& doc, int32_t form, uint32_t slot) {
  const bool request = form == 1;
  if (!request) WriteApiLogLine(platform::FormatW(u"%s: %s", UiText(kTextApiPost), UiText(kTextSystemConfiguration)));
  SettingsCopy settings;
  if (!DataFileOpens("base.dat") || !CopySettings(settings)) return OpenFailure(doc, "get system", "base.dat");
  MarkGroupRead(kApiGroupSystem, slot);
  struct Zone {
    uint32_t number;
    std::u16string name;
    bool groupA;
  };
  std::vector<Zone> zones;
  {
    // This runs on a REST thread: the zones are copied under their lock.
    platform::CriticalSectionLock lock(ZoneTableLock);
    for (uint32_t z = 0; z < kZoneCount; ++z) {
      std::u16string name = Bounded(ZoneTable[z].name, 128);
      // Unnamed zones are skipped, but the others keep their place in the table as number: if only
      // entries 0 and 4 have names, zones 1 and 5 are listed.
      if (!name.empty()) zones.push_back({z + 1, std::move(name), ZoneTable[z].group != 0});
    }
  }
  std::string addresses[2] = {IpLinkServerAddress(0), IpLinkServerAddress(1)};
  const int32_t states[2] = {IpLinkState[0], IpLinkState[1]};

  OpenObject(doc);
  if (request) {
    AppendStringMember(doc, u"request", u"get system");
    AppendStatusBlock(doc, 0, u"get system", nullptr, nullptr);
  }
  AppendStationBlock(doc, u"system_configuration");
  OpenArrayMember(doc, u"codenames");
  // Slots 0 to 49 are functions 1 to 50. Their duration comes from the timing table, indexed by
  // function number, not from the stored name.
  for (uint32_t slotIndex = 0; slotIndex < 50; ++slotIndex) {
    const CodeName& c = settings.codeNames[slotIndex];
    if (c.name.empty()) continue;
    AppendCodeName(doc, slotIndex + 1, c.name, Ascii(std::to_string(settings.durations[slotIndex + 1])));
  }
  // These slots are numbered 61 to 210 (50 + 11 to 199 + 11), which keeps them clear of the fixed
  // functions 51 to 59 below. Their duration is the text split from the stored name.
  for (uint32_t slotIndex = 50; slotIndex < 200; ++slotIndex) {
    const CodeName& c = settings.codeNames[slotIndex];
    if (c.name.empty()) continue;
    AppendCodeName(doc, slotIndex + 11, c.name, c.duration);
  }
  // The fixed functions follow the stored ones, so the array is not in order of number.
  AppendCodeName(doc, 51, u"Master Reset", u"0");
  AppendCodeName(doc, 52, u"Quiet Test", u"15");
  AppendCodeName(doc, 53, u"Cancel", u"0");
  AppendCodeName(doc, 56, u"Poll Request", u"0");
  AppendCodeName(doc, 59, u"LED Display Time Sync", u"15");
  CloseArray(doc);
  OpenArrayMember(doc, u"zonenames");
  for (const Zone& z : zones) {
    OpenObject(doc);
    // Not padded, unlike code names: zone 5 is "5", while function 5 is "05".
    AppendStringMember(doc, u"number", Ascii(std::to_string(z.number)));
    AppendStringMember(doc, u"name", z.name);
    AppendStringMember(doc, u"group", z.groupA ? u"A" : u"B", true);
    CloseObject(doc);
  }
  CloseArray(doc);
  AppendStringMember(doc, u"plexnote", settings.plexnote);
  OpenObjectMember(doc, u"vrnt_ip");
  AppendStringMember(doc, u"transport", settings.ipServerKind == 1 ? u"Plexnote" : u"VarnettIP");
  OpenArrayMember(doc, u"server");
  for (uint32_t link = 0; link < 2; ++link) {
    OpenObject(doc);
    AppendStringMember(doc, u"id", link == 0 ? u"1" : u"2");
    AppendStringMember(doc, u"ip_address", WidenApiText(addresses[link]));
    // Two link states count as online, 1 and 2; any other value is offline.
    AppendStringMember(doc, u"status", states[link] == 1 || states[link] == 2 ? u"online" : u"offline", true);
    CloseObject(doc);
  }
  CloseArray(doc, true);
  CloseObject(doc);
  if (!request) AppendStringMember(doc, u"postdate", PostDateText());
  EndDocument(doc);
  return FinishOrFail(doc, "get system") ? 200 : 400;
}

// Reports the code names flagged in the event, for functions 1 to 50 only. The current name and
// duration are read from the settings when the document is built; the event itself says only which
// slots to list.
void BuildCodeNamesEvent(ApiDocument& doc, const PushEvent* event) {
  WriteApiLogLine(platform::FormatW(u"%s: %s", UiText(kTextApiPost), UiText(kTextFunctionNames)));
  SettingsCopy settings;
  const bool haveSettings = CopySettings(settings);
  OpenObject(doc);
  AppendStationBlock(doc, u"codenames");
  OpenArrayMember(doc, u"codenames");
  // Without settings or an event the array stays empty and the document is still finished.
  for (uint32_t i = 0; haveSettings && event != nullptr && i < 50; ++i) {
    if (event->codeNameFlags[i] == 0) continue;
    // Flag 3 reports number "04" with durations[4]. Unlike in BuildSystemJson, a flagged slot is
    // listed even if its name is empty.
    AppendCodeName(doc, i + 1, settings.codeNames[i].name, Ascii(std::to_string(settings.durations[i + 1])));
  }
  CloseArray(doc);
  AppendStringMember(doc, u"postdate", PostDateText());
  EndDocument(doc);
  FinishOrFail(doc, "codenames");
}

// ---- Requests -------------------------------------------------------------------

int32_t HandleAppVersionRequest(ApiDocument* reply, const char* requestText, const char*, int32_t flavour) {
  // Cleared before parsing, so that a request without a usable body does not answer with the event
  // id of an earlier one.
  ClearPendingEventId();
  uint32_t code = 0;
  RequestJson json;
  // A null or empty text is not parsed and stores nothing; the reply is still built.
  const size_t length = requestText != nullptr ? std::strlen(requestText) : 0;
  if (length > 0 && json.Parse(requestText, length)) {
    const json_value* root = json.RootObject();
    if (root != nullptr) {
      auto record = std::make_unique<UpdateInformation>();
      // The struct is written to the file byte for byte, so all of it is zeroed, padding included.
      // Members the request does not give are then stored as empty texts.
      std::memset(record.get(), 0, sizeof(UpdateInformation));
      TakeEventId(root);
      const json_value* app = ObjectMember(root, "appVersion");
      if (app != nullptr) {
        // An absent member reads as an empty text, the same as one given empty.
        auto text = [&](const char* name) {
          const std::optional<std::string_view> v = StringMember(app, name);
          return v ? RequestTextToAnsi(*v) : std::string();
        };
        const std::string available = text("update available");
        // Only "true", in any mix of case, sets the flag; a missing member or another text means
        // no update.
        record->updateAvailable = platform::EqualsNoCase(available, "true") ? 1 : 0;
        CopyField(record->version, sizeof record->version, text("version"));
        CopyField(record->releaseNotes, sizeof record->releaseNotes, text("release notes"));
        // Only absolute http(s) addresses: the update downloads from them.
        const std::string url = text(flavour == 1 ? "varnettIP url" : "varnett url");
        // An address that does not fit is left empty, not cut as the version and the notes are,
        // because a shortened address would name a different file.
        if (IsHttpUrl(url) && url.size() < sizeof record->downloadUrl) {
          CopyField(record->downloadUrl, sizeof record->downloadUrl, url);
        }
        const std::string clientUrl = text("client url");
        if (IsHttpUrl(clientUrl) && clientUrl.size() < sizeof record->clientDownloadUrl) {
          CopyField(record->clientDownloadUrl, sizeof record->clientDownloadUrl, clientUrl);
        }
      }
      // Flavour 1 has its own file as well as its own address member, so the two kinds of update
      // do not overwrite each other.
      const std::string path =
          platform::ResolveDataPath(DataFolder, flavour == 1 ? kUpdateIpServerFileName : kUpdateFileName);
      if (!platform::WriteFileAtomic(
              path, std::string_view(reinterpret_cast<const char*>(record.get()), sizeof(UpdateInformation)))) {
        LogError("Error opening update_software.dat", __LINE__, "api");
      }
    }
    CheckForUpdate();
    if (IsClientStation == 0) MarkFileChanged(kChangedUpdate);
  }
  // A caller may pass no reply to have the request carried out only; the window message below is
  // then skipped too.
  if (reply == nullptr) return static_cast<int32_t>(code);
  const std::string eventId = PendingEventId();
  OpenObject(*reply);
  AppendStringMember(*reply, u"request", u"post AppVersion");
  AppendStatusBlock(*reply, code, u"Varnett: POST AppVersion", nullptr, eventId.c_str());
  EndDocument(*reply);
  if (!FinishOrFail(*reply, "post AppVersion")) return 1001;
  const HWND dialog = UpdateDialogWindow();
  // Posted, not sent, so this thread does not wait for the dialog to handle it.
  if (dialog != nullptr) PostMessage(dialog, WM_USER + 1, 0, 0);
  return static_cast<int32_t>(code);
}

// The station block and the post date are the whole content; the event's type only selects which
// of two names the block carries.
int32_t BuildAppVersionEvent(ApiDocument& doc, const PushEvent* event) {
  WriteApiLogLine(platform::FormatW(u"%s: %s", UiText(kTextApiPost), UiText(kTextSendRtuStatus)));
  OpenObject(doc);
  AppendStationBlock(doc, event != nullptr && event->type == kPushIpServerVersion ? u"get appversion_vrntip"
                                                                                  : u"get appversion");
  AppendStringMember(doc, u"postdate", PostDateText());
  EndDocument(doc);
  return FinishOrFail(doc, "get appversion") ? 200 : 400;
}

// Applies name, address and coordinates to each RTU in the request. A faulty element sets the code
// and is skipped or applied in part, but the elements after it are still handled. Name and address
// go to the RTU's ini, coordinates to its record. The numbers accepted are added to changedRtus,
// if given.
int32_t HandleConfigRtuRequest(ApiDocument& reply, const char* requestText, const char*, uint32_t* changedRtus) {
  ClearPendingEventId();
  // One entry longer than the limit and zeroed, so a zero follows the last number even when the
  // list is full.
  uint32_t invalid[kInvalidListSize + 1] = {};
  uint32_t invalidCount = 0;
  uint32_t code = 0;
  // 0 would end the list before the numbers after it: it is not listed.
  auto listInvalid = [&](uint32_t number) {
    if (number == 0) return;
    for (uint32_t i = 0; i < invalidCount; ++i) {
      // Two bad coordinates of the same RTU list its number once.
      if (invalid[i] == number) return;
    }
    if (invalidCount < kInvalidListSize) invalid[invalidCount++] = number;
  };
  auto setCode = [&](uint32_t next) {
    // 14030 is set only if there is no code yet, while 14010 and 14020 replace what is there:
    // 14020 then 14030 stays 14020, and 14030 then 14010 becomes 14010.
    if (next != 14030 || code == 0) code = next;
  };
  RequestJson json;
  const size_t length = requestText != nullptr ? std::strlen(requestText) : 0;
  const json_value* root = length > 0 && json.Parse(requestText, length) ? json.RootObject() : nullptr;
  const json_value* rtus = nullptr;
  if (root != nullptr) {
    TakeEventId(root);
    rtus = ArrayMember(root, "rtu");
  }
  for (unsigned e = 0; rtus != nullptr && e < rtus->u.array.length; ++e) {
    const json_value* element = rtus->u.array.values[e];
    if (element == nullptr || element->type != json_object) continue;
    const std::optional<std::string_view> numberText = StringMember(element, "number");
    // A missing number is treated as 0 and not a number: the code becomes 14020, but nothing is
    // added to the list.
    const RequestRtuNumber read = numberText ? ReadRequestRtuNumber(*numberText) : RequestRtuNumber{false, 0};
    const uint32_t number = read.value;
    // The digit test comes first, so " 12" is refused although 12 may exist. The limit is the
    // lower of the station's RTU count and 511.
    if (!read.digitsOnly || number < 1 || number > RtuCount || number > kHighestConfigRtu) {
      listInvalid(number);
      setCode(14020);
      continue;
    }
    auto record = std::make_unique<RtuRecord>();
    auto readRecord = [&](RtuRecord*& rec) {
      // read_rtu receives the address of this pointer, so it is aimed at the buffer anew before
      // each read. Records count from 0: RTU 1 is record 0.
      rec = record.get();
      return read_rtu(&rec, number - 1) == sizeof(RtuRecord);
    };
    RtuRecord* rec = nullptr;
    bool readable;
    {
      // This first read only shows that the record exists. The lock is dropped again so that it is
      // not held during the ini writes.
      platform::CriticalSectionLock fileLock(RtuFileLock);
      readable = readRecord(rec);
    }
    if (!readable) {
      listInvalid(number);
      setCode(14010);
      continue;
    }
    // The caller's array needs 513 entries with the last one, the counter, set beforehand. The RTU
    // is entered as soon as its record has been read, before any member is applied, so it appears
    // even if its coordinates are then refused.
    if (changedRtus != nullptr && changedRtus[kInvalidListSize] < kInvalidListSize) {
      changedRtus[changedRtus[kInvalidListSize]++] = number;
    }
    auto member = [&](const char* name) -> std::optional<std::u16string> {
      const std::optional<std::string_view> v = StringMember(element, name);
      if (!v) return std::nullopt;
      // Line breaks and other control characters are removed before the text can reach
      // AccessRtuIni as a value.
      std::u16string text = WithoutControls(WidenRequestText(*v));
      if (text.size() > 255) text.resize(255);
      return text;
    };
    // An absent or empty name leaves the stored one alone, so a request cannot blank it; the
    // address below follows the same rule.
    if (const auto name = member("name"); name && !name->empty()) {
      std::u16string value = *name;
      // The size is in bytes and includes the terminator: four characters are passed as 10 bytes.
      AccessRtuIni(1, number, u"Name", value.data(), static_cast<uint32_t>((value.size() + 1) * 2));
    }
    if (const auto address = member("address"); address && !address->empty()) {
      char16_t value[128] = {};  // the address in a 256-byte buffer
      // At most 127 units are copied into the zeroed buffer, so the last one remains as
      // terminator.
      std::copy_n(address->begin(), std::min<size_t>(address->size(), 127), value);
      AccessRtuIni(1, number, u"Address", value, sizeof value);
    }
    // A coordinate text: within its limits, or the element is listed (14030).
    auto coordinate = [&](const char* name, double limit) -> std::optional<std::string> {
      const std::optional<std::string_view> v = StringMember(element, name);
      // An absent coordinate is no error: the stored one is kept and the code is unchanged.
      if (!v) return std::nullopt;
      const std::optional<double> value = RequestCoordinate(v->substr(0, 255));
      // The limits themselves are allowed: latitude 90 passes, 90.01 is refused.
      if (!value || *value < -limit || *value > limit) {
        listInvalid(number);
        setCode(14030);
        return std::nullopt;
      }
      char text[64];
      // Stored in one form however it was sent: "48.5" and "4.85e1" both become "48.500000".
      std::snprintf(text, sizeof text, "%.6f", *value);
      return std::string(text);
    };
    const std::optional<std::string> latitude = coordinate("latitude", 90.0);
    const std::optional<std::string> longitude = coordinate("longitude", 180.0);
    // The record is read again and written under the RTU-file lock, so that
    // a change made meanwhile is kept.
    platform::CriticalSectionLock fileLock(RtuFileLock);
    if (!readRecord(rec)) {
      setCode(14010);
      continue;
    }
    // Each coordinate is applied on its own, so a refused latitude does not keep a valid longitude
    // from being stored.
    if (latitude) CopyField(rec->latitude, sizeof rec->latitude, *latitude);
    if (longitude) CopyField(rec->longitude, sizeof rec->longitude, *longitude);
    // Writes the whole record back, still under the lock taken before the second read; a short
    // write sets the code like a failed read.
    if (write_rtu(&rec, number - 1) != sizeof(RtuRecord)) setCode(14010);
  }
  const std::string eventId = PendingEventId();
  OpenObject(reply);
  AppendStringMember(reply, u"request", u"put config_rtu");
  AppendStatusBlock(reply, code, u"Varnett: PUT config_rtu", invalid, eventId.c_str());
  EndDocument(reply);
  if (!FinishOrFail(reply, "put config_rtu")) return 1001;
  // The window is told only after the reply has been completed, and whether or not single RTUs
  // were refused.
  const HWND window = GeneralParametersWindowHandle();
  if (window != nullptr) PostMessage(window, WM_USER + 1, 0, 0);
  return static_cast<int32_t>(code);
}

// Takes only the event id from the body and returns it with status 0. A body that is empty or
// cannot be parsed gets the same status.
int32_t HandleMessageTemplatesRequest(ApiDocument& reply, const char* requestText) {
  ClearPendingEventId();
  RequestJson json;
  const size_t length = requestText != nullptr ? std::strlen(requestText) : 0;
  if (length > 0 && json.Parse(requestText, length)) TakeEventId(json.RootObject());
  const std::string eventId = PendingEventId();
  OpenObject(reply);
  AppendStringMember(reply, u"request", u"put messagetemplates");
  AppendStatusBlock(reply, 0, u"Varnett: PUT messagetemplates", nullptr, eventId.c_str());
  EndDocument(reply);
  return FinishOrFail(reply, "put messagetemplates") ? 0 : 1001;
}
