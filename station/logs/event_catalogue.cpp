/*
 * Turns an event number into the text, state, stored sub-code and out-of-sync flag of a log
 * record, and decides which earlier records a new event clears. BuildEventRecord sets defaults,
 * then tries the pass/fail table, the fixed texts, the range of speaker inputs and last a switch
 * for events with their own format. Activation, poll request and staging events also consume the
 * pending EventSourceStation. The first two check the frame's time stamp only if a station was
 * pending. EventClears works on the stored fields, so texts and sub-codes written here are also
 * what pairing relies on later.
 */
#include "station/logs/event_catalogue.h"

#include <cstring>
#include <string_view>

#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/event_sounds.h"
#include "station/core/function_names.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/logs/command_time_check.h"
#include "station/logs/log_helpers.h"

// Global state read and reset by TakeStationText, which serves events 16, 32 and 65. Building a
// record for another code leaves the value pending.
int32_t EventSourceStation = 0;

namespace {

// UI texts of the catalogue.
constexpr int kPass = 440, kFail = 441;
constexpr int kOpen = 428, kClosed = 447, kActive = 478, kInput = 966, kOutput = 1018;
constexpr int kActivation = 390, kAct = 1202, kOutOfSync = 380, kPollRequest = 389, kStaging = 841;
constexpr int kCommFail = 202, kRepeaterSet1 = 222, kRepeaterSet2 = 223;
constexpr int kPlexnote = 353, kVarnettIp = 1190, kServer = 624, kOffline = 943, kOnline = 1213;
constexpr int kServerlistMismatch = 1218;
constexpr int kAudio = 147;

// Byte offsets into RtuRecord, so a change to the record's layout must be carried over here. The
// clock bytes lie in the order minute, hour, day, month.
constexpr size_t kRouteOffset1 = 617, kRouteOffset2 = 653;
constexpr size_t kClockMinute = 24236, kClockHour = 24237, kClockDay = 24238, kClockMonth = 24239;

// Selects the text format in PassFailText; the state depends only on whether the pass or the fail
// code came in.
enum class PassFailKind { kPlain, kTimeSync, kAudioA, kNumbered, kChannel };
struct PassFail {
  int32_t pass, fail;
  int subject;
  PassFailKind kind;
};
// A pair listed here gets texts and states, but its pass clears its fail only with a row in
// kPairings as well. 5 / 6, for example, has none. The subject is 0 for kChannel because that
// format does not use it.
constexpr PassFail kPassFail[] = {
    {1, 2, 376, PassFailKind::kPlain},      {3, 4, 226, PassFailKind::kPlain},
    {5, 6, 378, PassFailKind::kPlain},      {7, 8, 379, PassFailKind::kPlain},
    {9, 10, 382, PassFailKind::kPlain},     {17, 18, 178, PassFailKind::kTimeSync},
    {22, 23, 836, PassFailKind::kPlain},    {24, 25, 383, PassFailKind::kAudioA},
    {26, 27, 384, PassFailKind::kPlain},    {28, 29, 385, PassFailKind::kPlain},
    {33, 34, 377, PassFailKind::kPlain},    {50, 51, 234, PassFailKind::kPlain},
    {52, 53, 238, PassFailKind::kPlain},    {66, 67, 239, PassFailKind::kPlain},
    {79, 80, 1015, PassFailKind::kPlain},   {85, 86, 1059, PassFailKind::kPlain},
    {20, 21, 813, PassFailKind::kNumbered}, {71, 72, 910, PassFailKind::kNumbered},
    {75, 76, 0, PassFailKind::kChannel},
};

// Events of one or two fixed words ("%s %s").
struct Fixed {
  int32_t code;
  int first, second;  // second 0 = one word only
  // Given per row, as the code number does not tell it: 14 (Door Closed) has 2, 15 (Door Open) has
  // 0.
  uint8_t state;
};
constexpr Fixed kFixed[] = {
    {13, 837, 0, 2},    {14, 835, 447, 2},  {15, 835, 428, 0},  {19, 381, 0, 2},   {30, 229, 442, 2},
    {31, 229, 834, 0},  {35, 89, 441, 0},   {37, 840, 0, 2},    {54, 392, 441, 0}, {68, 244, 0, 2},
    {89, 853, 414, 0},  {90, 853, 416, 2},  {91, 859, 414, 0},  {92, 859, 416, 2}, {93, 1182, 414, 0},
    {94, 1182, 416, 2}, {95, 378, 1191, 0},
};

// Inputs 1 to 6 of an IP speaker unit, events 38 (Active) / 39 (Open) to 48 / 49.
constexpr const char16_t* kInputDefaults[] = {u"FOB #1", u"FOB #2", u"FOB #3", u"FOB #4", u"Rear Input",
                                              u"Alert Button"};

// Pairing: the new event clears earlier records of these codes.
struct Pairing {
  int32_t code;
  int32_t clears1, clears2;  // clears2 0 = none
};
// EventClears stops at the first row of a code, so a code may have one row only and clear at most
// two others. 88 uses both places: a link coming online ends an offline record and a serverlist
// mismatch.
constexpr Pairing kPairings[] = {
    {1, 2, 0},   {3, 4, 0},   {13, 12, 0}, {14, 15, 0}, {17, 18, 0}, {22, 23, 0}, {28, 29, 0},
    {30, 31, 0}, {33, 34, 0}, {52, 53, 0}, {74, 73, 0}, {75, 76, 0}, {79, 80, 0}, {88, 87, 96},
};

void SetText(SystemLogRecord& rec, std::u16string_view text) { platform::CopyU16(rec.text, sizeof rec.text, text); }

std::u16string Words(int first, int second) {
  if (second == 0) return UiText(first);
  return platform::FormatW(u"%s %s", UiText(first), UiText(second));
}

const RtuRecord* AsRtu(const void* data) { return static_cast<const RtuRecord*>(data); }
// The data must be zero-terminated UTF-16; a null pointer counts as an empty text.
std::u16string AsText(const void* data) {
  return data != nullptr ? std::u16string(static_cast<const char16_t*>(data)) : std::u16string();
}

std::u16string PassFailText(const PassFail& entry, bool pass, uint8_t subCode, const void* data) {
  const char16_t* result = UiText(pass ? kPass : kFail);
  switch (entry.kind) {
    case PassFailKind::kPlain:
      return platform::FormatW(u"%s %s", UiText(entry.subject), result);
    case PassFailKind::kTimeSync: {
      const RtuRecord* rtu = AsRtu(data);
      // The clock bytes are read only for a failure with a record. A pass, or a failure without
      // data, gets the short form.
      if (pass || rtu == nullptr) return platform::FormatW(u"%s %s", UiText(entry.subject), result);
      // Clock bytes 5, 14, 3, 11 give "11/03 14:05".
      return platform::FormatW(u"%s %s %02d/%02d %02d:%02d", UiText(entry.subject), result,
                               RtuSignedByte(*rtu, kClockMonth), RtuSignedByte(*rtu, kClockDay),
                               RtuSignedByte(*rtu, kClockHour), RtuSignedByte(*rtu, kClockMinute));
    }
    case PassFailKind::kAudioA: {
      const RtuRecord* rtu = AsRtu(data);
      // For unit types containing "Orvalent" the subject is plain "Audio" instead of "Audio A".
      // Without a record the table's subject is used.
      const bool speaker = rtu != nullptr && Contains(RtuUnitType(*rtu), "Orvalent");
      return platform::FormatW(u"%s %s", UiText(speaker ? kAudio : entry.subject), result);
    }
    case PassFailKind::kNumbered:
      // The sub-code counts from 0 here and the display from 1, so 2 becomes "03". The channel
      // format below shows its number unchanged.
      return platform::FormatW(u"%s %02d, %s", UiText(entry.subject), subCode + 1, result);
    case PassFailKind::kChannel:
      // EventClears rebuilds the failure text in this very format to find the channel, so the two
      // must be changed together.
      return platform::FormatW(u"Ch%d %s", subCode, result);
  }
  return {};
}

// Comm Fail and the relay route that failed.
std::u16string CommFailText(uint8_t subCode, const void* data) {
  const RtuRecord* rtu = AsRtu(data);
  const char16_t* route = u"";
  auto routeSet = [&](size_t offset) {
    // Three blanks mean that no route is set. The comparison covers exactly 3 bytes and does not
    // need a terminator.
    return rtu != nullptr && std::memcmp(reinterpret_cast<const char*>(rtu) + offset, "   ", 3) != 0;
  };
  if (subCode == 1 && routeSet(kRouteOffset1)) route = UiText(kRepeaterSet1);
  if (subCode == 2 && routeSet(kRouteOffset2)) route = UiText(kRepeaterSet2);
  // With no route the text keeps the blank after the first part, "Comm Fail ".
  return platform::FormatW(u"%s %s", UiText(kCommFail), route);
}

// The name of an input of an IP speaker unit, from orvalent.ini.
std::u16string InputName(uint32_t number, const std::u16string& key, const std::u16string& def) {
  char16_t section[32];
  platform::FormatWTo(section, sizeof section, u"RTU %03d", number);
  char16_t value[256];
  // The default comes back when the unit's section or key is missing. Number 12 reads section "RTU
  // 012".
  platform::GetIniString(section, key.c_str(), def.c_str(), value, sizeof value, DataFolder, "orvalent.ini");
  return value;
}

// The text of the station that sent the command being handled ("%03d"), or
// "" for none; the pending station is taken.
std::u16string TakeStationText() {
  const int32_t station = EventSourceStation;
  if (station == 0) return {};
  // Resetting on reading ties the station to one event; a second call returns "" until the receive
  // path sets it again.
  EventSourceStation = 0;
  return platform::FormatW(u"%03d", station);
}

std::u16string FunctionText(uint8_t code) {
  // Codes below 200 carry names from the station's settings, the higher ones fixed UI texts. A
  // name made only of dashes is kept as stored, so "---" stays "---". A code with no case below
  // yields "", and the activation text then ends in ", ".
  if (code < 200) return FunctionCodeName(Settings(), FunctionCodeOfByte(code), DashOnlyName::kAsStored);
  switch (code) {
    case 244: return UiText(1017);
    case 246: return UiText(838);
    case 247: return UiText(839);
    case 248: return UiText(880);
    case 250: return UiText(18);
    case 251:
    case 252: return UiText(90);
    case 253: return UiText(141);
    case 254: return UiText(140);
    case 255: return UiText(54);
    default: return {};
  }
}

// present governs whether the time is printed, outOfSync whether the record is flagged. They are
// independent: a check can report out of sync and deliver no time.
struct Stamp {
  bool present = false;
  bool outOfSync = false;
  SYSTEMTIME time{};
};

// The received frame's time stamp, checked only when a sending station was pending.
Stamp CheckStamp(bool fromStation, const DecodedLinkFrame* frame) {
  Stamp stamp;
  // Leaves the time zeroed and the check uncalled when no station was pending or there is no
  // frame.
  if (!fromStation || frame == nullptr) return stamp;
  stamp.outOfSync = CheckReceivedCommandTime(frame, UseUtcTime, &stamp.time) != 0;
  // The time starts as all zeros, so a year or month other than 0 shows that the check filled it
  // in.
  stamp.present = stamp.time.wYear != 0 || stamp.time.wMonth != 0;
  return stamp;
}

uint32_t ActivationText(uint8_t function, const DecodedLinkFrame* frame, SystemLogRecord& rec) {
  // The station has to be taken before the stamp is checked, because its text being empty is what
  // suppresses the check.
  const std::u16string station = TakeStationText();
  const Stamp stamp = CheckStamp(!station.empty(), frame);
  const std::u16string name = FunctionText(function);
  const SYSTEMTIME& t = stamp.time;
  rec.state = 2;
  if (!stamp.present) {
    SetText(rec, platform::FormatW(u"%s%s, %s", UiText(kActivation), station, name));
  } else if (!stamp.outOfSync) {
    // The year is shown in two digits, 2026 as 26. The out-of-sync form below opens with the
    // shorter word kAct.
    SetText(rec, platform::FormatW(u"%s%s %02d/%02d/%02d %02d:%02d, %s", UiText(kActivation), station, t.wMonth,
                                   t.wDay, t.wYear - 2000, t.wHour, t.wMinute, name));
  } else {
    SetText(rec, platform::FormatW(u"%s%s %02d/%02d/%02d %02d:%02d %s, %s", UiText(kAct), station, t.wMonth, t.wDay,
                                   t.wYear - 2000, t.wHour, t.wMinute, UiText(kOutOfSync), name));
  }
  // Decided by outOfSync alone, so a record whose text shows no time can still be flagged. The
  // flag turns state 2 into 0, and the returned 1 tells the caller.
  if (!stamp.outOfSync) return 0;
  rec.outOfSync = 1;
  rec.state = 0;
  return 1;
}

uint32_t PollRequestText(const DecodedLinkFrame* frame, SystemLogRecord& rec) {
  const std::u16string station = TakeStationText();
  const Stamp stamp = CheckStamp(!station.empty(), frame);
  const SYSTEMTIME& t = stamp.time;
  rec.state = 2;
  if (!stamp.present) {
    SetText(rec, platform::FormatW(u"%s%s", UiText(kPollRequest), station));
  } else if (!stamp.outOfSync) {
    // Unlike an activation, a poll request shows the full year and the seconds and has no function
    // name.
    SetText(rec, platform::FormatW(u"%s%s %02d/%02d/%04d %02d:%02d:%02d", UiText(kPollRequest), station, t.wMonth,
                                   t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond));
  } else {
    SetText(rec, platform::FormatW(u"%s%s %02d/%02d/%04d %02d:%02d:%02d %s", UiText(kPollRequest), station,
                                   t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond, UiText(kOutOfSync)));
  }
  if (!stamp.outOfSync) return 0;
  rec.outOfSync = 1;
  rec.state = 0;
  return 1;
}

// Staging command: bit i sets character i to '1', bit i + 4 to '0' (which wins).
void StagingText(uint8_t subCode, SystemLogRecord& rec) {
  const std::u16string station = TakeStationText();
  // An 'x' remains where neither bit is set. Sub-code 0x13 has bits 0, 1 and 4: characters 0 and 1
  // become '1', then bit 4 turns character 0 into '0', giving "01xx".
  char16_t mask[5] = u"xxxx";
  for (int i = 0; i < 4; ++i) {
    if (subCode & (1u << i)) mask[i] = u'1';
    if (subCode & (1u << (i + 4))) mask[i] = u'0';
  }
  SetText(rec, platform::FormatW(u"%s%s, %s", UiText(kStaging), station, mask));
  rec.state = 2;
}

// Server link offline / online (87, 88).
std::u16string ServerLinkText(uint8_t subCode, int state) {
  const BaseRecord* base = Settings();
  // Server kind 1 has no link number in its text, even though the sub-code is still stored. Event
  // 96 does not come through here and keeps its wording for that kind.
  if (base != nullptr && base->ipServerKind == 1) return platform::FormatW(u"%s %s", UiText(kPlexnote), UiText(state));
  return platform::FormatW(u"%s %s%d %s", UiText(kVarnettIp), UiText(kServer), subCode + 1, UiText(state));
}

}  // namespace

// Writes four fields of rec and leaves the others, such as the event code and source, to the
// caller. Only events 16 and 32 can return 1. It is not free of side effects: it may consume the
// pending station and, for event 12, play a sound.
uint32_t BuildEventRecord(int32_t code, uint32_t number, uint8_t subCode, const void* data,
                          const DecodedLinkFrame* frame, SystemLogRecord& rec) {
  std::memset(rec.text, 0, sizeof rec.text);
  rec.state = 2;
  rec.subCode = 0;
  rec.outOfSync = 0;

  // No code occurs both here and in a later step, so the order of the lookups does not affect the
  // result. A new code must keep to that, as the first match returns.
  for (const PassFail& entry : kPassFail) {
    if (code == entry.pass || code == entry.fail) {
      const bool pass = code == entry.pass;
      SetText(rec, PassFailText(entry, pass, subCode, data));
      rec.state = pass ? 2 : 0;
      return 0;
    }
  }
  for (const Fixed& entry : kFixed) {
    if (code == entry.code) {
      SetText(rec, Words(entry.first, entry.second));
      rec.state = entry.state;
      return 0;
    }
  }
  if (code >= 38 && code <= 49) {
    // Two codes per input, the even one for active: 41 gives (41 - 38) / 2 = 1, which is key
    // "name2", default "FOB #2", and Open with state 2.
    const int input = (code - 38) / 2;
    const bool active = (code % 2) == 0;
    const std::u16string name = InputName(number, platform::FormatW(u"name%d", input + 1), kInputDefaults[input]);
    SetText(rec, platform::FormatW(u"%s %s", name, UiText(active ? kActive : kOpen)));
    rec.state = active ? 0 : 2;
    return 0;
  }
  switch (code) {
    case 12:
      // The sound belongs to building the record, so building it twice would sound twice.
      if (HasChannelWithPollingMode(kPollingSequential)) PlayEventSound("comm fail");
      SetText(rec, CommFailText(subCode, data));
      rec.state = 0;
      return 0;
    case 16:
      return ActivationText(subCode, frame, rec);
    case 32:
      return PollRequestText(frame, rec);
    case 36:
      SetText(rec, AsText(data));
      rec.state = 0;
      return 0;
    case 65:
      StagingText(subCode, rec);
      return 0;
    case 73:
    case 74:
      SetText(rec, platform::FormatW(u"%s %s", UiText(code == 73 ? 982 : 983), AsText(data)));
      rec.state = code == 73 ? 0 : 2;
      return 0;
    case 81:
    case 82: {
      // The sub-code is already the input's number from 1 and is not shifted. It shares the ini
      // keys with events 38 to 49, so "name5" also names the input of event 46.
      const std::u16string name = InputName(number, platform::FormatW(u"name%d", subCode),
                                            platform::FormatW(u"%s %d", UiText(kInput), subCode));
      SetText(rec, platform::FormatW(u"%s %s", name, UiText(code == 82 ? kActive : kOpen)));
      rec.state = code == 82 ? 0 : 2;
      rec.subCode = subCode;
      return 0;
    }
    case 83:
    case 84:
      SetText(rec, platform::FormatW(u"%s %d %s", UiText(kOutput), subCode, UiText(code == 83 ? kOpen : kClosed)));
      rec.state = code == 83 ? 2 : 0;
      rec.subCode = subCode;
      return 0;
    case 87:
    case 88:
      SetText(rec, ServerLinkText(subCode, code == 87 ? kOffline : kOnline));
      rec.state = code == 87 ? 0 : 2;
      // Must be stored, because EventClears matches server links by this sub-code.
      rec.subCode = subCode;
      return 0;
    case 96:
      SetText(rec, platform::FormatW(u"%s %s%d %s %s", UiText(kVarnettIp), UiText(kServer), subCode + 1,
                                     UiText(kOnline), UiText(kServerlistMismatch)));
      rec.state = 0;
      rec.subCode = subCode;
      return 0;
    default:
      return 0;  // no entry: empty text, state 2
  }
}

// Tells that a code has a pairing at all; whether it clears a given record takes EventClears.
bool IsClearingEvent(int32_t code) {
  for (const Pairing& p : kPairings) {
    if (p.code == code) return true;
  }
  return false;
}

bool EventClears(int32_t code, const std::string& source, uint8_t subCode, const SystemLogRecord& earlier) {
  for (const Pairing& p : kPairings) {
    if (p.code != code) continue;
    // clears2 is tested against 0 first, so that an earlier record with event code 0 does not
    // match a row that has no second code.
    if (earlier.eventCode != p.clears1 && (p.clears2 == 0 || earlier.eventCode != p.clears2)) return false;
    // Stands before the source test, so a server link is cleared even if the new event has an
    // empty source.
    if (code == 88) return earlier.subCode == subCode;  // the same server link, any source
    // An empty source matches nothing, not even another empty one. Otherwise records without a
    // known unit would clear one another.
    if (source.empty() || platform::FieldText(earlier.source, sizeof earlier.source) != source) return false;
    if (code == 75) {
      // Events 75 and 76 store sub-code 0, so the channel is known only from the text. A pass on
      // channel 2 looks for "Ch2 Fail" and leaves "Ch1 Fail" alone.
      const std::u16string channelFail = platform::FormatW(u"Ch%d %s", subCode, UiText(kFail));
      return platform::FieldTextU16(earlier.text, 50) == channelFail;
    }
    return true;
  }
  return false;
}
