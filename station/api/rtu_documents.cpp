// The RTU status documents and events, the last-activation reply and event,
// the station summary, and the ping and "get delta" replies.
//
// Records are read in blocks (read_rtu_records), not one file open per RTU.
// The UI-owned tables (RtuMapState, LastActivationImage) are copied under
// their locks before a document is built. A document the caller's buffer
// cannot hold whole is replaced by an error reply (1001, status 400).
#include "station/api/rtu_documents.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/api/api_envelope.h"
#include "station/api/api_state.h"
#include "station/api/api_text.h"
#include "station/api/buffer_pool.h"
#include "station/api/publishers.h"
#include "station/core/error_log.h"
#include "station/core/push_transports.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/rtu_map_state.h"
#include "station/core/rtu_record.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/core/time_helpers.h"
#include "station/core/ui_strings.h"
#include "station/link/command_log.h"
#include "station/logs/status_formatter_table.h"

namespace {

constexpr int kTextLastActivation = 89;
constexpr int kTextDeleteSite = 181;
constexpr int kTextSendRtuStatus = 905;
constexpr uint32_t kBlockRecords = 8;
constexpr size_t kFormatterUnits = 100000;

void LogApiError(const char* text, int line) { LogError(text, line, "api"); }
#define API_ERROR(text) LogApiError((text), __LINE__)

std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

std::u16string Three(int64_t n) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%03lld", static_cast<long long>(n));
  return Ascii(digits);
}

std::u16string PostDate(SYSTEMTIME* stamp = nullptr) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  if (stamp != nullptr) *stamp = now;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d:%03dZ", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond, now.wMilliseconds);
  return Ascii(text);
}

// True when rtu.dat can be read (a client station serves its mirror); else
// logs the system error.
bool RtuFileOpens() {
  if (IsClientStation) return true;
  int error = 0;
  if (platform::FileStampOf(platform::ResolveDataPath(DataFolder, "rtu.dat"), &error)) return true;
  char line[64];
  std::snprintf(line, sizeof line, "CreateFile error 0x%x\n", static_cast<unsigned>(error));
  API_ERROR(line);
  return false;
}

// Block buffers (kBlockRecords records, 900 KB), the formatters' member
// buffer and the RTU objects' text are kept between documents, for whichever
// thread builds the next one: fresh ones would be fresh pages to fault in
// every time.
struct RecordBlock {
  RtuRecord records[kBlockRecords];
};
BufferPool<RecordBlock>& g_blocks = *new BufferPool<RecordBlock>(8);  // never destroyed: workers may outlive exit
BufferPool<std::vector<char16_t>>& g_memberTexts = *new BufferPool<std::vector<char16_t>>(4);
BufferPool<std::u16string>& g_objectTexts = *new BufferPool<std::u16string>(4);

// A window of kBlockRecords records of rtu.dat or rtu1.dat, read in one go
// when the reader comes to the block (again).
class RecordBlocks {
 public:
  explicit RecordBlocks(bool secondFile) : second_(secondFile), block_(g_blocks), records_(block_->records) {}
  RecordBlocks(const RecordBlocks&) = delete;
  RecordBlocks& operator=(const RecordBlocks&) = delete;
  // The record of index (RTU number - 1), or null when it cannot be read.
  const RtuRecord* Get(uint32_t index) { return Get(index, FirstOf(index), FirstOf(index) + kBlockRecords - 1); }
  // The same, where the caller asks for no other records of this block than
  // those from low to high (index among them) before it asks for another
  // block: coming to the block reads only those, at the same moment and
  // under the same lock, so every record asked for is the same.
  const RtuRecord* Get(uint32_t index, uint32_t low, uint32_t high) {
    const uint32_t first = FirstOf(index);
    if (first != first_ || got_ < 0) {
      Read(first, std::max(std::min(low, index), first), std::min(std::max(high, index), first + kBlockRecords - 1));
    } else if (index < low_ || index > high_) {
      Read(first, first, first + kBlockRecords - 1);  // not asked for: the whole block
    }
    if (got_ < 0 || index - low_ >= static_cast<uint32_t>(got_)) return nullptr;
    return &records_[index - first_];
  }
  // Keeps the block in step after the record was written to its file.
  void Update(uint32_t index, const RtuRecord& rec) {
    if (got_ >= 0 && index >= low_ && index - low_ < static_cast<uint32_t>(got_)) records_[index - first_] = rec;
  }

 private:
  static uint32_t FirstOf(uint32_t index) { return index - index % kBlockRecords; }
  void Read(uint32_t first, uint32_t low, uint32_t high) {
    first_ = first, low_ = low, high_ = high;
    got_ = read_rtu_records(second_, low, high - low + 1, &records_[low - first]);
  }
  bool second_;
  PooledBuffer<RecordBlock> block_;
  RtuRecord* records_;
  uint32_t first_ = UINT32_MAX, low_ = 0, high_ = 0;  // the block, the records read of it
  int32_t got_ = -1;
};

// Copies the RTU's rtu.dat record to rtu1.dat when it differs from what
// rtu1.dat holds; false (logged) when the write fails.
bool KeepReportedRecord(uint32_t index, const RtuRecord& rec, const RtuRecord& reported, RecordBlocks& second) {
  if (std::memcmp(&rec, &reported, sizeof(RtuRecord)) == 0) return true;
  RtuRecord copy = rec;
  RtuRecord* p = &copy;
  if (write_rtu1(&p, index) != kRtuRecordSize) {
    API_ERROR("write_rtu1 error");
    return false;
  }
  second.Update(index, rec);
  return true;
}

// rtu_config.ini "CommunicationMode": 1 out of service, 2 one way, 3 two way
// without sensors, 0 anything else (two way).
int ModeOfValue(std::u16string_view v) {
  if (v == u"1") return 1;
  if (v == u"2") return 2;
  if (v == u"3") return 3;
  return 0;
}

int CommunicationMode(uint32_t number) {
  char16_t value[16] = {};
  AccessRtuConfigIni(0, number, u"CommunicationMode", value, sizeof value);
  return ModeOfValue(value);
}

// The files a document reads for every RTU, read once for the document (a
// document asks for thousands of keys; one lookup each would find, check and
// perhaps parse the file thousands of times): rtu.ini, rtu_config.ini and
// orvalent.ini parsed once, each under its lock, and mapping.dat. The family
// formatters are handed them with each RTU's rtu1.dat record.
class DocumentSources {
 public:
  DocumentSources() {
    // The names are found before the locks: finding one may list the folder.
    const std::string rtuIni = platform::ResolveDataPath(DataFolder, "rtu.ini");
    const std::string rtuConfigIni = platform::ResolveDataPath(DataFolder, "rtu_config.ini");
    const std::string orvalentIni = platform::ResolveDataPath(DataFolder, "orvalent.ini");
    {
      platform::CriticalSectionLock hold(RtuIniLock);
      rtuIni_.emplace(rtuIni);
    }
    {
      platform::CriticalSectionLock hold(RtuConfigIniLock);
      rtuConfigIni_.emplace(rtuConfigIni);
    }
    orvalentIni_.emplace(orvalentIni);
    const bool mapped = LoadSiteMapping(mapping_);
    sources_.rtuIni = &*rtuIni_;
    sources_.rtuConfigIni = &*rtuConfigIni_;
    sources_.orvalentIni = &*orvalentIni_;
    sources_.siteMappingGiven = true;
    sources_.siteMapping = mapped ? mapping_.data() : nullptr;
  }
  DocumentSources(const DocumentSources&) = delete;
  DocumentSources& operator=(const DocumentSources&) = delete;

  // The RTU's communication mode ("CommunicationMode" as a read into a
  // 16-unit buffer gives it).
  int ModeOf(uint32_t number) const {
    char16_t value[16] = {};
    platform::CopyU16(value, sizeof value, rtuConfigIni_->Value(u"RTU " + Three(number), u"CommunicationMode", u"0"));
    return ModeOfValue(value);
  }
  // The sources of one RTU's formatter call, with its rtu1.dat record.
  const StatusFormatSources& For(uint32_t number, const RtuRecord* reported) {
    sources_.reportedNumber = number;
    sources_.reported = reported;
    return sources_;
  }

 private:
  std::optional<platform::IniSnapshot> rtuIni_, rtuConfigIni_, orvalentIni_;
  SiteMappingTable mapping_{};
  StatusFormatSources sources_;
};

std::string UnitType(const RtuRecord& rec) { return platform::FieldText(rec.unitType, sizeof rec.unitType); }

bool Begins(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool Has(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

// The unit families of the RTU status document, in the order of their arrays.
enum Family : int { kCalvorn, kDunmeric, kOrvalent, kDmr800, kRepeater, kBase, kNx400, kNxbru, kFamilies, kNoFamily };
constexpr const char16_t* kFamilyArrays[kFamilies] = {u"calvorncontroller", u"dunmeric",       u"orvalent",
                                                      u"dmr800",            u"repeater",       u"base",
                                                      u"orvalent-nx400",    u"orvalent-nxbru"};

Family FamilyOf(std::string_view type) {
  if (Has(type, "KTW") && type != "KTW Repeater") return kCalvorn;
  if (Has(type, "Whelen")) return kCalvorn;
  if (Begins(type, "YD") || Begins(type, "TQ") || type == "HAXL*408N" || type == "HUXL") return kDunmeric;
  if (type == "Orvalent-NX" || type == "Orvalent-PA") return kOrvalent;
  if (type == "DIV-800") return kDmr800;
  if (type == "KTW Repeater") return kRepeater;
  if (Begins(type, "BASE")) return kBase;
  if (type == "Orvalent-NX400" || type == "Orvalent-NX35" || type == "LN300") return kNx400;
  if (type == "Orvalent-NXBRU") return kNxbru;
  return kNoFamily;
}

std::optional<StatusFormatterSlot> FormatterOf(std::string_view type) {
  if (type == "KTW Repeater") return StatusFormatterSlot::kRepeater;
  if (Begins(type, "KTW") || Has(type, "Whelen")) return StatusFormatterSlot::kController;
  if (Begins(type, "YD") || Begins(type, "TQ") || Begins(type, "HAXL") || Begins(type, "HUXL")) {
    return StatusFormatterSlot::kVoiceSiren;
  }
  if (type == "Orvalent-NX" || type == "Orvalent-PA") return StatusFormatterSlot::kOrvalent;
  if (type == "DIV-800") return StatusFormatterSlot::kSatelliteTerminal;
  if (Begins(type, "BAS")) return StatusFormatterSlot::kBase;
  if (type == "Orvalent-NX400" || type == "Orvalent-NX35" || type == "LN300") return StatusFormatterSlot::kNx400;
  if (type == "Orvalent-NXBRU") return StatusFormatterSlot::kNxbru;
  return std::nullopt;
}

std::u16string_view IconColor(int mode, uint32_t mapCode) {
  if (mode == 1) return u"black";
  if (mode == 2) return u"gray";
  static constexpr const char16_t* kColors[] = {u"blue",      u"violet",    u"green",       u"red",
                                                u"green_blink", u"red_blink", u"yellow_blink"};
  return mapCode < 7 ? kColors[mapCode] : u"";
}

// Appends the JSON members the unit type's status formatter writes (mode 2),
// its reads taken from the document's sources where the family can.
void AppendFormatterMembers(std::u16string& out, const RtuRecord& rec, std::string_view type,
                            const StatusFormatSources& sources, std::vector<char16_t>& json) {
  const auto slot = FormatterOf(type);
  if (!slot) return;
  const SourcedStatusFormatter sourced = RegisteredSourcedStatusFormatter(*slot);
  const StatusFormatter formatter = RegisteredStatusFormatter(*slot);
  if (sourced == nullptr && formatter == nullptr) return;
  static_assert(kFormatterUnits * 2 <= kStatusJsonBytes);
  if (json.size() != kStatusJsonBytes / 2) json.assign(kStatusJsonBytes / 2, u'\0');
  json[0] = 0;  // the formatter appends to the text
  if (sourced != nullptr) {
    sourced(&sources, nullptr, 2, &rec, json.data(), nullptr, nullptr);
  } else {
    formatter(nullptr, 2, &rec, json.data(), nullptr, nullptr);
  }
  json.back() = 0;
  out.append(json.data(), platform::U16Length(json.data(), json.size()));
}

// Appends one RTU object to a family's array text. The shared members are
// written into scratch, a small document reused for every RTU; the array
// text grows without a bound of its own (the final document bounds it).
void AppendRtuObject(std::u16string& out, std::vector<char16_t>& scratch, const RtuRecord& rec,
                     const RtuRecord& reported, int mode, std::string_view type, const StatusFormatSources& sources,
                     std::vector<char16_t>& members) {
  scratch[0] = 0;
  ApiDocument d(scratch.data(), scratch.size() * 2);
  OpenObject(d);
  AppendStringMember(d, u"statusready", rec.commState != 0 ? u"true" : u"false");
  AppendStringMember(d, u"communicationmode",
                     mode == 1 ? u"outofservice" : mode == 2 ? u"oneway" : mode == 3 ? u"twowaynosensors" : u"twoway");
  AppendBareMember(d, u"outofservice", mode == 1 ? u"true" : u"false");
  AppendBareMember(d, u"oneway", mode == 2 ? u"true" : u"false");
  AppendBareMember(d, u"dtmftwoway", (rec.optionBits & 1) != 0 ? u"true" : u"false");
  AppendStringMember(d, u"iconcolor", IconColor(mode, rec.mapCode));
  AppendBareMember(d, u"iconcolor_changed", rec.mapCode != reported.mapCode ? u"true" : u"false");
  AppendStringMember(d, u"latitude", WidenApiText(platform::FieldText(rec.latitude, sizeof rec.latitude)));
  AppendStringMember(d, u"longitude", WidenApiText(platform::FieldText(rec.longitude, sizeof rec.longitude)));
  out += d.view();
  AppendFormatterMembers(out, rec, type, sources, members);
  // Strip the last member's comma, close the object.
  if (out.size() >= 3 && out.compare(out.size() - 3, 3, u",\r\n") == 0) out.erase(out.size() - 3, 1);
  out += u"},\r\n";
}

// The chosen RTU numbers of a request text, or nullopt when it is not an
// "rtus" list. Numbers are virtual site numbers unless actual is set.
std::optional<std::vector<uint32_t>> ChooseRtus(const char* requestText, bool actual) {
  std::vector<uint32_t> chosen;
  const uint32_t count = std::min<uint32_t>(RtuCount, kMaxRtus);
  if (requestText != nullptr) {
    const std::string_view text(requestText);
    const size_t eq = text.find('=');
    if (text.substr(0, eq) != "rtus") return std::nullopt;
    std::string_view rest = eq == std::string_view::npos ? std::string_view() : text.substr(eq + 1);
    SiteMappingTable mapping{};
    const bool mapped = !actual && LoadSiteMapping(mapping);
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      int64_t n = 0;
      const auto r = std::from_chars(item.data(), item.data() + item.size(), n);
      if (r.ec != std::errc() || n < 1) continue;
      if (!actual) {
        // Virtual site number to the lowest actual number that carries it.
        if (n > 999) continue;
        char digits[4];
        std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(n));
        if (!mapped) {
          // Without a mapping the numbers map to themselves.
        } else {
          n = 0;
          for (uint32_t a = 0; a < kMaxRtus; ++a) {
            if (std::memcmp(&mapping[3 * a], digits, 3) == 0) {
              n = a + 1;
              break;
            }
          }
        }
      }
      if (n < 1 || n > count || (n >= 300 && n <= 316)) continue;
      chosen.push_back(static_cast<uint32_t>(n));
    }
  }
  if (chosen.empty()) {
    for (uint32_t n = 1; n <= count; ++n) chosen.push_back(n);
  }
  return chosen;
}

// The virtual site number of an actual one, as a number (0 when unmapped).
uint32_t VirtualNumber(const SiteMappingTable& mapping, bool mapped, uint32_t actual) {
  if (!mapped) return actual;
  if (actual < 1 || actual > kMaxRtus) return 0;
  uint32_t n = 0;
  for (int i = 0; i < 3; ++i) {
    const uint8_t c = mapping[3 * (actual - 1) + i];
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The finished document, or the error reply (1001, 400) in its place when
// the buffer could not hold it.
int32_t Finish(ApiDocument& doc, const char* requestName) {
  if (!doc.refused()) return 200;
  API_ERROR("document too large for its buffer");
  BuildErrorReply(doc, requestName, 1001);
  return 400;
}

// A copy of the last-activation record and the map state, taken under their locks.
struct ActivationView {
  std::vector<uint8_t> image = std::vector<uint8_t>(kLastActivationFileSize);
  std::vector<RtuMapEntry> map = std::vector<RtuMapEntry>(kMapStateEntries);
  ActivationView() {
    {
      platform::CriticalSectionLock lock(LastActivationLock);
      std::memcpy(image.data(), LastActivationImage, kLastActivationFileSize);
    }
    platform::CriticalSectionLock lock(RtuMapStateLock);
    std::copy(RtuMapState, RtuMapState + kMapStateEntries, map.begin());
  }
};

// "rtudetails" (when wanted) and the "lastactivation" object, shared by the
// reply and the event; the event leaves out out-of-service and one-way RTUs.
void AppendLastActivation(ApiDocument& doc, bool perRtu, bool event) {
  const ActivationView view;
  if (perRtu) {
    OpenObjectMember(doc, u"rtudetails");
    OpenArrayMember(doc, u"rtus");
  }
  uint32_t total = 0, pass = 0, fail = 0, pending = 0;
  RecordBlocks records(false);
  const uint32_t count = std::min<uint32_t>(RtuCount, kMaxRtus);
  for (uint32_t i = 0; i < count; ++i) {
    if (view.image[kLastActivationNewFlags + i] == 0) continue;
    const RtuRecord* rec = records.Get(i);
    if (rec == nullptr) {
      API_ERROR("read_rtu error");
      break;
    }
    if (event) {
      const int mode = CommunicationMode(i + 1);
      if (mode == 1 || mode == 2) continue;
    }
    ++total;
    const RtuMapEntry& entry = view.map[i];
    const char16_t* result;
    if (entry.colourClass == 0 && entry.commFail == 0) {
      result = u"pending";
      ++pending;
    } else if (rec->lastActivationFlags != 0 || entry.commFail != 0) {
      result = u"fail";
      ++fail;
    } else {
      result = u"pass";
      ++pass;
    }
    if (perRtu) {
      OpenObject(doc);
      AppendStringMember(doc, u"number", Three(i + 1));
      AppendStringMember(doc, u"lastactivationstatus", result);
      CloseObject(doc);
    }
  }
  if (perRtu) {
    CloseArray(doc, true);
    CloseObject(doc);
  }

  const uint8_t function = view.image[kLastActivationLastCode];
  std::u16string number, name, time;
  if (function < 50) {
    number = Three(function + 1);
    std::u16string full;
    {
      platform::CriticalSectionLock lock(ActiveSettingsLock);
      if (ActiveSettings != nullptr) {
        full = platform::FieldTextU16(ActiveSettings->functionNames[function], 256);
      }
    }
    const size_t blank = full.find(u' ');
    if (blank != std::u16string::npos) {
      const size_t dash = full.find(u'-', blank + 1);
      name = full.substr(blank + 1, dash == std::u16string::npos ? std::u16string::npos : dash - blank - 1);
    }
  } else if (function == 254) {
    name = u"Quiet Test";
  } else if (function == 255) {
    name = u"Standby";
  }
  SYSTEMTIME stored;
  std::memcpy(&stored, view.image.data() + kLastActivationStoreTime, sizeof stored);
  if (ValidateSystemTime(&stored) != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", stored.wYear, stored.wMonth, stored.wDay,
                  stored.wHour, stored.wMinute, stored.wSecond);
    time = Ascii(text);
  }
  OpenObjectMember(doc, u"lastactivation");
  AppendStringMember(doc, u"type", u"function");
  AppendStringMember(doc, u"number", number);
  AppendStringMember(doc, u"name", name);
  AppendStringMember(doc, u"timeofactivation", time);
  AppendStringMember(doc, u"totalnumofrtu", Three(total));
  AppendStringMember(doc, u"totalpass", Three(pass));
  AppendStringMember(doc, u"totalfail", Three(fail));
  AppendStringMember(doc, u"totalpending", Three(pending));
  CloseObject(doc);
}

}  // namespace

int32_t BuildRtuJson(ApiDocument& doc, const char* requestText, int32_t mode, uint32_t slot) {
  if (mode == 0) WriteApiPostLine(u_strings[kTextSendRtuStatus]);
  if (!RtuFileOpens()) {
    BuildErrorReply(doc, "get rtu", 1001);
    return 400;
  }
  MarkGroupRead(kApiGroupRtu, slot);
  const auto chosen = ChooseRtus(requestText, mode == 2);
  if (!chosen) {
    API_ERROR("request text is not an rtus list");
    BuildErrorReply(doc, "get rtu", 400);
    return 400;
  }

  OpenObject(doc);
  if (mode != 0) {
    AppendStringMember(doc, u"request", u"put rtu");
    AppendStatusBlock(doc, 0, u"put rtu", nullptr, nullptr);
  }
  AppendStationBlock(doc, u"rtu");

  // The RTU objects in the order of the list, each family's in turn taken
  // from there into the document.
  PooledBuffer<std::u16string> objects(g_objectTexts);
  PooledBuffer<std::vector<char16_t>> members(g_memberTexts);
  objects->clear();
  struct Span {
    size_t start, length;
  };
  std::array<std::vector<Span>, kFamilies> spans;
  RecordBlocks current(false), reported(true);
  DocumentSources sources;
  std::vector<char16_t> scratch(4096, u'\0');
  uint32_t counted = 0;
  Family lastFamily = kNoFamily;
  // The list's numbers in one block until it moves to another are read when
  // it comes to the block, those records only.
  const std::vector<uint32_t>& list = *chosen;
  uint32_t runBlock = UINT32_MAX, runLow = 0, runHigh = 0;
  for (size_t at = 0; at < list.size(); ++at) {
    const uint32_t number = list[at];
    if (objects->size() >= kApiDocumentBytes / 2) {
      // More than any document holds: stop here, the append below refuses it.
      break;
    }
    const uint32_t index = number - 1;
    if (index / kBlockRecords != runBlock) {
      runBlock = index / kBlockRecords;
      runLow = runHigh = index;
      for (size_t next = at + 1; next < list.size() && (list[next] - 1) / kBlockRecords == runBlock; ++next) {
        runLow = std::min(runLow, list[next] - 1);
        runHigh = std::max(runHigh, list[next] - 1);
      }
    }
    const RtuRecord* rec = current.Get(index, runLow, runHigh);
    if (rec == nullptr) {
      API_ERROR("read_rtu error");
      break;
    }
    const RtuRecord* before = reported.Get(index, runLow, runHigh);
    if (before == nullptr) {
      API_ERROR("read_rtu1 error");
      break;
    }
    const std::string type = UnitType(*rec);
    const Family family = FamilyOf(type);
    if (family == kNoFamily) {
      char line[80];
      std::snprintf(line, sizeof line, "RTU %03u of no unit family skipped", number);
      API_ERROR(line);
      continue;
    }
    const size_t was = objects->size();
    AppendRtuObject(*objects, scratch, *rec, *before, sources.ModeOf(number), type, sources.For(number, before),
                    *members);
    spans[family].push_back(Span{was, objects->size() - was});
    const RtuRecord snapshot = *rec;
    if (!KeepReportedRecord(index, snapshot, *before, reported)) break;
    lastFamily = family;
    ++counted;
  }

  if (mode == 0) {
    AppendStringMember(doc, u"devicetype", lastFamily == kNoFamily ? u"" : kFamilyArrays[lastFamily]);
  } else {
    AppendStringMember(doc, u"numberrtus", Three(counted));
  }
  const std::u16string_view all(*objects);
  for (int f = 0; f < kFamilies; ++f) {
    if (!spans[f].empty()) {
      doc.Append(u"\"" + std::u16string(kFamilyArrays[f]) + u"\":[\r\n");
      for (size_t i = 0; i < spans[f].size(); ++i) {
        // Every object ends in "},\r\n"; the array's last loses its comma.
        const std::u16string_view object = all.substr(spans[f][i].start, spans[f][i].length);
        if (i + 1 < spans[f].size()) {
          doc.Append(object);
        } else {
          doc.Append(object.substr(0, object.size() - 3));
          doc.Append(u"\r\n");
        }
      }
      doc.Append(u"],\r\n");
    } else if (mode != 0) {
      doc.Append(u"\"" + std::u16string(kFamilyArrays[f]) + u"\":[ ],\r\n");
    }
  }
  if (objects->capacity() > kApiDocumentBytes / 2) std::u16string().swap(*objects);  // an oversized text is not kept
  AppendStringMember(doc, u"postdate", PostDate());
  EndDocument(doc);
  return Finish(doc, "get rtu");
}

int32_t BuildResetRtusEvent(ApiDocument& doc, const PushEvent* event, uint32_t slot) {
  WriteApiPostLine(u_strings[kTextSendRtuStatus]);
  if (!RtuFileOpens()) {
    BuildErrorReply(doc, "get rtu", 1001);
    return 400;
  }
  MarkGroupRead(kApiGroupRtu, slot);
  OpenObject(doc);
  AppendStationBlock(doc, u"reset_rtus");
  OpenArrayMember(doc, u"rtus");
  SiteMappingTable mapping{};
  const bool mapped = LoadSiteMapping(mapping);
  RecordBlocks current(false), reported(true);
  for (uint32_t i = 0; event != nullptr && i < 512; ++i) {
    const uint32_t number = event->rtuBlock[i];
    if (number < 1 || number > 511) break;
    if (number >= 300 && number <= 316) continue;
    const int mode = CommunicationMode(number);
    if (mode == 1 || mode == 2) continue;
    const RtuRecord* rec = current.Get(number - 1);
    if (rec == nullptr) {
      API_ERROR("read_rtu error");
      break;
    }
    const RtuRecord* before = reported.Get(number - 1);
    if (before == nullptr) {
      API_ERROR("read_rtu1 error");
      break;
    }
    AppendStringElement(doc, Three(VirtualNumber(mapping, mapped, number)));
    const RtuRecord snapshot = *rec;
    if (!KeepReportedRecord(number - 1, snapshot, *before, reported)) break;
  }
  CloseArray(doc);
  AppendStringMember(doc, u"iconcolor", u"blue");
  AppendBareMember(doc, u"iconcolor_changed", u"true");
  SYSTEMTIME now;
  AppendStringMember(doc, u"postdate", PostDate(&now));
  SetLastPushTime(now);
  EndDocument(doc);
  return Finish(doc, "get rtu");
}

void BuildDeleteRtusEvent(ApiDocument& doc, const PushEvent* event) {
  WriteApiPostLine(u_strings[kTextDeleteSite]);
  OpenObject(doc);
  AppendStationBlock(doc, u"delete_rtus");
  OpenArrayMember(doc, u"rtus");
  const uint32_t last = event != nullptr ? std::min<uint32_t>(event->number, kMaxRtus) : 0;
  for (uint32_t n = RtuCount + 1; n <= last; ++n) AppendStringElement(doc, Three(n));
  CloseArray(doc);
  AppendStringMember(doc, u"postdate", PostDate());
  EndDocument(doc);
  Finish(doc, "get rtu");
}

int32_t BuildLastActivationReply(ApiDocument& doc, int32_t perRtu) {
  OpenObject(doc);
  AppendStringMember(doc, u"request", u"get lastactivation");
  AppendStatusBlock(doc, 0, u"get lastactivation", nullptr, nullptr);
  AppendStationBlock(doc, u"");
  AppendLastActivation(doc, perRtu != 0, false);
  EndDocument(doc);
  return Finish(doc, "get lastactivation");
}

void BuildLastActivationEvent(ApiDocument& doc) {
  WriteApiPostLine(u_strings[kTextLastActivation]);
  OpenObject(doc);
  AppendStationBlock(doc, u"lastactivation");
  AppendLastActivation(doc, true, true);
  AppendStringMember(doc, u"postdate", PostDate());
  EndDocument(doc);
  Finish(doc, "get lastactivation");
}

void BuildStatusSummary(ApiDocument& doc, int32_t online) {
  uint32_t commFail = 0;
  RecordBlocks records(false);
  const uint32_t count = std::min<uint32_t>(RtuCount, kMaxRtus);
  for (uint32_t i = 0; i < count; ++i) {
    const RtuRecord* rec = records.Get(i);
    if (rec == nullptr) {
      API_ERROR("read_rtu error");
      break;
    }
    if (platform::FieldText(rec->overallStatusText, sizeof rec->overallStatusText) == "Alarm") ++commFail;
  }
  OpenObject(doc);
  AppendStringMember(doc, u"ossaryid", WidenApiText(CloudStationId()));
  AppendBareMember(doc, u"online", online != 0 ? u"true" : u"false");
  AppendIntMember(doc, u"numberrtus", RtuCount);
  AppendIntMember(doc, u"numcommfail", commFail);
  CloseObject(doc, true);
}

int32_t BuildPingReply(ApiDocument& doc) {
  OpenObject(doc);
  AppendStringMember(doc, u"request", u"get ping");
  AppendStatusBlock(doc, 0, u"get ping", nullptr, nullptr);
  AppendStationBlock(doc, u"");
  EndDocument(doc);
  Finish(doc, "get ping");
  return 0;
}

int32_t BuildDeltaReply(ApiDocument& doc, uint32_t slot) {
  static constexpr const char16_t* kMembers[kApiGroupCount] = {u"system", u"hotkeys",     u"systemlog",
                                                               u"voice",  u"rtu",         u"systemalarm",
                                                               u"activationtemplates"};
  OpenObject(doc);
  AppendStringMember(doc, u"request", u"get delta");
  AppendStatusBlock(doc, 0, u"get delta", nullptr, nullptr);
  AppendStationBlock(doc, u"");
  for (uint32_t g = 0; g < kApiGroupCount; ++g) {
    NoteGroupFileChange(g, slot);
    AppendStringMember(doc, kMembers[g], GroupReadFlag(g, slot) ? u"false" : u"true", g + 1 == kApiGroupCount);
  }
  doc.Append(u"}");
  return Finish(doc, "get delta") == 200 ? 200 : 400;
}
