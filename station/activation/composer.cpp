/*
 * Translates between what the composer's pages show and the fixed-size activation record, in both
 * directions, and sends a live announcement to chosen sites. Destinations travel as text lines
 * whose first three characters are the number, so the functions that write lines and
 * DestinationLineValue, which reads them back, have to agree. StoreFunctionPage zeroes the whole
 * record; the mass-notification page and the editor's kept fields can only be stored after it.
 * Lists in a record end at the first empty entry, so the storing functions clear what follows the
 * last one used.
 */
#include "station/activation/composer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/activate_record.h"
#include "station/activation/function_codes.h"
#include "station/activation/side_output_services.h"
#include "station/activation/site_numbers.h"
#include "station/activation/zones.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/text_helpers.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"
#include "station/link/link_records.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/core/rtu_ini.h"
#include "station/core/timer_wait.h"

ActivationRecord SelectSitesRecord;
HWND ManualActivationWindow = nullptr;

namespace {

// The special functions of the list, after the function names.
constexpr struct {
  // An index into u_strings. The codes beside these, 51 to 59, lie in the gap that the numbered
  // function names leave.
  int text;
  uint8_t code;
} kSpecialFunctions[] = {{140, 51}, {54, 52},  {141, 53}, {574, 54},  {142, 55},
                         {389, 56}, {542, 57}, {544, 58}, {1017, 59}};

std::u16string Number3(uint32_t n) { return platform::FormatW(u"%03d", n); }

std::u16string ZoneLine(uint32_t zone) { return platform::FormatW(u"%03d %s", zone, ZoneName(zone)); }

std::u16string RtuLineOfVirtual(uint32_t virtualNumber) {
  // The line shows the virtual number, but the name is read by the actual one; a virtual number
  // without an actual one keeps an empty name.
  char16_t name[256] = {};
  const uint32_t actual = ActualSiteNumberOf(virtualNumber);
  if (actual != 0) AccessRtuIni(0, actual, u"Name", name, sizeof name);
  return platform::FormatW(u"%03d %s", virtualNumber, name);
}

bool Contains(const std::vector<DestinationLine>& lines, const DestinationLine& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

// ---- Function page ----

std::vector<FunctionEntry> FunctionPageEntries(const BaseRecord& settings, bool clientStation) {
  std::vector<FunctionEntry> entries;
  entries.push_back({u"", 0});
  for (uint32_t k = 0; k < 200; ++k) {
    // Names 0 to 49 get codes 1 to 50 and names 50 to 199 get 61 to 210: k = 49 gives 50, k = 50
    // gives 61. ManualActivationName undoes this mapping, so both must change together.
    const uint8_t code = static_cast<uint8_t>(k < 50 ? k + 1 : k + 11);
    entries.push_back({platform::FieldTextU16(settings.functionNames[k], 256), code});
  }
  for (const auto& f : kSpecialFunctions) {
    if (f.code == kCodeLivePa && clientStation) continue;
    entries.push_back({u_strings[f.text], f.code});
  }
  return entries;
}

int FunctionEntryIndex(const std::vector<FunctionEntry>& entries, uint8_t code) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].code == code) return static_cast<int>(i);
  }
  return -1;
}

bool HidesOutOfServiceSites() {
  return CurrentUser.hideOutOfService != 0 && CurrentUser.rights[kUserGlobalAdministrator] == 0;
}

std::vector<DestinationLine> IndividualSiteLines() {
  std::vector<DestinationLine> lines;
  for (auto& text : ZoneSiteLines(HidesOutOfServiceSites())) lines.push_back({std::move(text), kDestinationRtu});
  return lines;
}

void ZoneGroupLines(std::vector<DestinationLine>& groupA, std::vector<DestinationLine>& groupB) {
  groupA.clear();
  groupB.clear();
  for (uint32_t z = 1; z <= ZoneNumberLimit(); ++z) {
    const ZoneRecord& zone = ZoneTable[z - 1];
    if (zone.members[0][0] == '\0') continue;
    if (zone.group != 0) {
      groupA.push_back({ZoneLine(z), kDestinationZoneA});
    } else {
      groupB.push_back({ZoneLine(z), kDestinationZoneB});
    }
  }
}

std::vector<DestinationLine> StoredDestinationLines(const ActivationRecord& rec) {
  std::vector<DestinationLine> lines;
  for (uint32_t i = 0; i < kMaxActivationEntries; ++i) {
    const ActivationDestination& d = rec.destinations[i];
    if (d.kind == kDestinationRtu) {
      // A site entry of number 0 is skipped without ending the list, unlike an unknown kind.
      if (d.value != 0) lines.push_back({RtuLineOfVirtual(d.value), d.kind});
    } else if (d.kind == kDestinationZoneA || d.kind == kDestinationZoneB) {
      // A zone number outside the table has no name to look up; the line then shows just the
      // number.
      lines.push_back({d.value >= 1 && d.value <= kZoneCount ? ZoneLine(d.value) : Number3(d.value) + u" ", d.kind});
    } else if (d.kind == kDestinationAllCall) {
      lines.push_back(AllSirensLine());
    } else {
      break;  // kind 0 ends the list, and so does any kind the page does not know
    }
  }
  return lines;
}

uint32_t DestinationLineValue(std::u16string_view text) {
  // Reads "007 North" as 7. A result of zero or below becomes 0, so a negative never turns into a
  // huge unsigned number.
  const int64_t n = platform::ParseInt(text.substr(0, 3));
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

DestinationLine AllSirensLine() { return {u_strings[575], kDestinationAllCall}; }

bool HasAllSirens(const std::vector<DestinationLine>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const DestinationLine& l) { return l.kind == kDestinationAllCall; });
}

bool AddDestinationLines(std::vector<DestinationLine>& dest, const std::vector<DestinationLine>& individual,
                         const std::vector<DestinationLine>& groupA, const std::vector<DestinationLine>& groupB) {
  // All Sirens stands alone: true tells the caller that the list is that one line, whether it was
  // before or became so here.
  if (HasAllSirens(dest)) return true;
  for (const auto& line : individual) {
    if (line.text == u_strings[575]) {
      dest = {AllSirensLine()};
      return true;
    }
    const DestinationLine added{line.text, kDestinationRtu};
    if (!Contains(dest, added)) dest.push_back(added);
  }
  for (const auto* group : {&groupA, &groupB}) {
    for (const auto& line : *group) {
      if (!Contains(dest, line)) dest.push_back(line);
    }
  }
  return false;
}

void StoreDestinationLines(ActivationRecord& rec, const std::vector<DestinationLine>& lines) {
  uint32_t n = 0;
  for (const auto& line : lines) {
    if (n >= kMaxActivationEntries) break;
    rec.destinations[n++] = {line.kind, line.kind == kDestinationAllCall ? 0 : DestinationLineValue(line.text)};
  }
  // The cleared entries end the list for readers, which stop at kind 0, and remove a longer
  // earlier list. The flag below is set but never cleared here, so callers zero the record first.
  for (uint32_t i = n; i < kActivationListEntries; ++i) rec.destinations[i] = {};
  if (n > 0) rec.flags |= kActivationHasDestinations;
}

void StoreFunctionPage(ActivationRecord& rec, const FunctionPageFields& fields, uint8_t openedWith) {
  std::memset(&rec, 0, sizeof rec);
  rec.function = fields.function >= 0 ? static_cast<uint8_t>(fields.function) : openedWith;
  // The one text field goes to the wave path for 55 or the spoken text for 57; with other codes it
  // is not stored.
  if (rec.function == 55) {
    platform::CopyToField(rec.wavePath, sizeof rec.wavePath,
                          platform::U16ToCp1252(std::u16string_view(fields.text).substr(0, 255)));
  } else if (rec.function == 57) {
    platform::CopyU16(rec.speechText, sizeof rec.speechText, std::u16string_view(fields.text).substr(0, 1022));
  }
  StoreDestinationLines(rec, fields.destinations);
  if (fields.autoPoll) rec.flags |= kActivationAutoPoll;
  if (fields.repeatAllCall) rec.flags |= kActivationRepeatAllCall;
  std::memcpy(rec.voiceMessages, fields.voiceMessages, sizeof rec.voiceMessages);
  // The last of the 20 places stays 0 as the end mark, leaving 19 messages at most.
  rec.voiceMessages[19] = 0;
}

// ---- voice.txt ----

std::vector<uint16_t> VoiceSelection(const uint16_t voiceMessages[20]) {
  std::vector<uint16_t> out;
  // The first 0 ends the list: 5, 7, 0, 9 gives 5 and 7.
  for (int i = 0; i < 19 && voiceMessages[i] != 0; ++i) out.push_back(voiceMessages[i]);
  return out;
}

// ---- Tone, sign ----

bool ToneTimingComplete(const ToneBlock& t) {
  // A blank digit or tone field needs no timing. Digits need both the digit and the gap time, and
  // each tone its own seconds: tone A filled in with blank seconds makes the block incomplete.
  auto empty = [](const char* field, size_t size) { return platform::FieldText(field, size).empty(); };
  if (!empty(t.dtmfDigits, sizeof t.dtmfDigits) &&
      (empty(t.digitTimeMs, sizeof t.digitTimeMs) || empty(t.gapTimeMs, sizeof t.gapTimeMs))) {
    return false;
  }
  if (!empty(t.aToneHz, sizeof t.aToneHz) && empty(t.aToneSeconds, sizeof t.aToneSeconds)) return false;
  if (!empty(t.bToneHz, sizeof t.bToneHz) && empty(t.bToneSeconds, sizeof t.bToneSeconds)) return false;
  return true;
}

int SignModeIndex(uint16_t code) {
  for (int i = 0; i < 25; ++i) {
    if (kSignModes[i].code == code) return i;
  }
  return 0;
}

int SignColourIndex(char code) {
  for (int i = 0; i < 12; ++i) {
    if (kSignColours[i].code == code) return i;
  }
  return 0;
}

// ---- Mass-notification message page ----

std::vector<std::string> SplitServerList(std::string_view list) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < list.size() && names.size() < kMaxActivationEntries) {
    size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view name = list.substr(start, end - start);
    // A name of 255 characters or more ends the split: the names before it are kept, it and what
    // follows are not.
    if (name.size() >= 255) break;
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

int PriorityIndex(char priority) {
  for (int i = 0; i < 3; ++i) {
    if (kPriorityCodes[i] == priority) return i;
  }
  // Index 3 is the fourth entry of kPriorityCodes, so an unknown code is written back by
  // StorePlexnotePage as that entry.
  return 3;
}

void StorePlexnotePage(ActivationRecord& rec, const PlexnoteFields& fields) {
  std::memset(rec.recipients, 0, sizeof rec.recipients);
  uint32_t n = 0;
  if (!fields.templateName.empty()) {
    // The template shares the recipient list and uses up one of its places; ReadPlexnoteFields
    // tells it apart by its id alone.
    platform::CopyToField(rec.recipients[n].name, sizeof rec.recipients[n].name, fields.templateName);
    rec.recipients[n++].id = kRecipientTemplate;
  }
  for (const auto& r : fields.recipients) {
    if (n >= kMaxActivationEntries) break;  // entry 255 stays the terminator
    rec.recipients[n++] = r;
  }
  std::memset(rec.customResponse, 0, sizeof rec.customResponse);
  platform::CopyToField(rec.customResponse, sizeof rec.customResponse, fields.customResponse);
  rec.priority = kPriorityCodes[std::clamp(fields.priority, 0, 3)];
  rec.expiryHours = fields.expiryHours;
  rec.noSnooze = fields.noSnooze ? 1 : 0;
  std::memset(rec.messageText, 0, sizeof rec.messageText);
  platform::CopyToField(rec.messageText, sizeof rec.messageText, fields.body.substr(0, 1023));
}

PlexnoteFields ReadPlexnoteFields(const ActivationRecord& rec) {
  PlexnoteFields f;
  // An empty name ends the list even if later entries are filled; of several template entries the
  // last wins.
  for (uint32_t i = 0; i < kMaxActivationEntries && rec.recipients[i].name[0] != '\0'; ++i) {
    const RecipientEntry& r = rec.recipients[i];
    if (r.id == kRecipientTemplate) {
      f.templateName = platform::FieldText(r.name, sizeof r.name);
    } else {
      f.recipients.push_back(r);
    }
  }
  f.customResponse = platform::FieldText(rec.customResponse, sizeof rec.customResponse);
  f.priority = PriorityIndex(rec.priority);
  f.expiryHours = rec.expiryHours;
  f.noSnooze = rec.noSnooze != 0;
  f.body = platform::FieldText(rec.messageText, sizeof rec.messageText);
  return f;
}

// ---- Editor ----

EditorKeptFields KeepEditorFields(const ActivationRecord& rec) {
  // To be taken before StoreFunctionPage clears the record, since it does not set these three
  // again; FinishEditorSave puts them back.
  return {rec.hotKey, rec.number, platform::FieldText(rec.marker, sizeof rec.marker).substr(0, 255)};
}

bool IsTemplateRecord(const ActivationRecord& rec) {
  return platform::FieldText(rec.marker, sizeof rec.marker) == kTemplateMarker;
}

void FinishEditorSave(ActivationRecord& rec, const EditorKeptFields& kept, std::u16string_view keyName) {
  // A terminated copy is made because a view need not end in a null. Trimming comes before the cut
  // to 255, so leading blanks do not use up the name's length.
  std::u16string name(keyName.substr(0, 1023));
  name.push_back(u'\0');
  const char16_t* trimmed = TrimW(name.data());
  SetActivationName(rec, std::u16string_view(trimmed).substr(0, 255));
  rec.hotKey = kept.hotKey;
  rec.number = kept.number;
  std::memset(rec.marker, 0, sizeof rec.marker);
  platform::CopyToField(rec.marker, sizeof rec.marker, kept.marker.substr(0, 49));
  rec.recordSize = kActivationRecordSize;
}

// ---- Manual Activation, Select Site(s) ----

std::u16string ManualActivationName(const BaseRecord& settings, uint8_t code) {
  for (const auto& f : kSpecialFunctions) {
    if (f.code == code) return u_strings[f.text];
  }
  if (code >= 1 && code <= 50) return platform::FieldTextU16(settings.functionNames[code - 1], 256);
  // Code 61 is name 50 and 210 is name 199. Codes 0, 60 and above 210 belong to no name and give a
  // blank.
  if (code >= 61 && code <= 210) return platform::FieldTextU16(settings.functionNames[code - 11], 256);
  return u" ";
}

bool UsesVoicePictureSet() {
  auto rec = std::make_unique<RtuRecord>();
  for (uint32_t n = 1; n <= std::min(RtuCount, kMaxRtus); ++n) {
    if (!ReadRtu(n, *rec)) break;
    const std::string type = platform::FieldText(rec->unitType, sizeof rec->unitType);
    if (type.starts_with("T") || type.starts_with("H") || type.starts_with("YD")) return true;
  }
  return false;
}

int32_t SendSelectedSites(HWND dialog, const std::vector<DestinationLine>& lines, ActivationRecord* caller) {
  ActivationRecord& rec = SelectSitesRecord;
  // Old audio and destinations are dropped before the list is checked, so even a press with no
  // site chosen clears them.
  std::memset(&rec, 0, sizeof rec);
  DiscardPendingAudio();
  std::fill(std::begin(IpLinkAudioDestinationList), std::end(IpLinkAudioDestinationList), 0);
  rec.function = kCodeLivePa;
  SetActivationName(rec, u_strings[18]);
  rec.hotKey = 0;
  StoreDestinationLines(rec, lines);
  if (lines.empty()) {
    platform::MessageBoxU16(dialog, u_strings[359], u_strings[30], MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  // With a voice repeater the record is only handed over: 1 then means the caller has it, not that
  // anything was sent.
  if (ActiveSettings != nullptr && ActiveSettings->voiceRepeater >= 1 && caller != nullptr) {
    std::memcpy(caller, &rec, sizeof rec);
    return 1;
  }
  if (ActivateRecord(dialog, rec, 0) == 0) return 0;
  // Set before the wait, whose condition needs it back at 0 and the queue empty; left at 0, an
  // empty queue would end the wait at once.
  SendPauseTicks = 10;
  // Only the timers run (the transmit tick empties the queue and counts the
  // pause down); a stalled link ends the wait at the announcement's limit.
  if (!PumpTimersUntil([] { return SendPauseTicks.load() == 0 && OutgoingQueueCount() == 0; },
                       kAnnouncementWaitLimitMs)) {
    LOG_ERROR("Select Sites: the queue did not empty in time");
    // 0 also stands for this time-out, though the activation itself had been accepted.
    return 0;
  }
  return 1;
}
