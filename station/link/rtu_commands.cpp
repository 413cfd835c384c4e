/*
 * Turns station commands into the information field of a link frame and puts it on the outgoing
 * queue. The send functions that start with an IsClientStation test hand a request to LinkCommand
 * on a client station and queue nothing there. Otherwise they take CommandLock, load CurrentRtu
 * with ReadCurrentRtu or MakeSyntheticRtu, build the payload and queue it. That order matters,
 * because the queue gets the address from the loaded record and not from an argument. A refused
 * frame is reported once the lock's scope has ended.
 */
#include "station/link/rtu_commands.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/link_command.h"
#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/link_records.h"
#include "station/link/neighbour_services.h"
#include "station/link/paging_relay.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"
#include "station/logs/system_log.h"
#include "station/link/remote_request_records.h"
#include "station/core/rtu_ini.h"

// CurrentRtu is one shared record, so loading it and queueing the frame must happen under a single
// hold of this lock. Otherwise another thread could load a different RTU in between and the frame
// would go to the wrong address.
platform::CriticalSection CommandLock;

namespace {

constexpr int kTextFail = 441;
// The activation commands treat this number like a group address: no record is read for it, and it
// may be repeated.
constexpr uint32_t kDynamicZone = 999;
// Bounds the copy into SendRtuText's buffer, which has 4 more bytes for the header. It does not
// promise that the frame fits: the queue can still refuse a shorter text.
constexpr uint32_t kMaxTextData = 1020;
constexpr uint32_t kMaxClientData = 256;   // the request's data field
constexpr uint32_t kMaxClientLength = 255;  // what its length byte can say

// Link commands of a client station.

bool IsGroupOrDynamic(uint32_t d) { return IsGroupAddress(d) || d == kDynamicZone; }

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Low byte first, whatever the host's byte order: 300 goes out as 2C 01 00 00.
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The request records a client station fills for the server station, built
// by the byte builders below (their layouts are the records').
static_assert(sizeof(RemotePollRequest) == kClientPollPayload);
static_assert(sizeof(RemoteActivationRequest) == kClientActivatePayload);
static_assert(sizeof(RemoteDataRequest) == kClientSendPayload);

// The commands that carry a number travel with it in LinkArgument.
void SendNumberToServer(int32_t command, uint32_t number) {
  // Must be set before LinkCommand, since the null record leaves this global as the number's only
  // carrier.
  LinkArgument = number;
  LinkCommand(command, nullptr);
}

// A frame the queue refused: the operator sees it in the status bar and the
// system log (the queue has logged why). Called only after CommandLock is
// released: on the control-station link's thread the status bar is a blocking
// send to the UI thread, which may itself be waiting for CommandLock.
int32_t ReportRefused(uint32_t destination) {
  SetStatusBarText(1, u_strings[kTextFail]);
  const std::u16string text = platform::FormatW(u"Frame to %03u not queued", destination);
  WriteSystemLog(0, 0, text.c_str());
  // The fixed 0 lets a command end with "return ReportRefused(...)".
  return 0;
}

// Needs CommandLock held and CurrentRtu loaded. explicitDestination is 0 unless the frame goes out
// under the group base address while its queue entry must keep the zone or number that was asked
// for. Returns 0 when the frame is refused.
int32_t Queue(const uint8_t* info, uint32_t length, uint8_t oneWay, uint32_t explicitDestination, uint8_t repeatIndex,
              const RtuBitMap* map) {
  return QueueLinkFrame(info, length, 1, oneWay, explicitDestination, repeatIndex, 0, map);
}

std::u16string ConfigValue(uint32_t number, const char16_t* key, const char16_t* def) {
  platform::CriticalSectionLock lock(RtuConfigIniLock);
  // The section number is padded to three digits, so RTU 5 is looked up under "RTU 005".
  const std::u16string section = platform::FormatW(u"RTU %03u", number);
  return platform::IniStringU16(section, key, def, platform::ResolveDataPath(DataFolder, "rtu_config.ini"));
}

uint8_t ConfigByte(uint32_t number, const char16_t* key, const char16_t* def = u"0") {
  // The cast keeps the low 8 bits only: a configured 300 would come out as 44.
  return static_cast<uint8_t>(platform::ParseInt(ConfigValue(number, key, def)));
}

// Any other text in the field counts as off.
bool Enabled(const char* field, size_t size) { return platform::FieldText(field, size) == "ENABLED"; }

uint8_t AnyHighMessage(const uint16_t* messages) {
  if (messages == nullptr) return 0;
  // Stops at 19 because the 20th message is sent as 0, so its value must not select the longer
  // layout with high bytes.
  for (int i = 0; i < 19; ++i) {
    if (messages[i] > 255) return 1;
  }
  return 0;
}

}  // namespace

// A function of 0 would wrap to 255, the code of the quiet test, so the activation commands return
// early on 0.
uint8_t WireFunctionCode(uint8_t function) { return function < 201 ? static_cast<uint8_t>(function - 1) : function; }

uint8_t ToBcd(uint32_t value) {
  // Keeps the tens within one nibble. 46 gives 4 << 4 | 6 = 0x46.
  value %= 100;
  return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

SYSTEMTIME FrameTime() {
  SYSTEMTIME t;
  if (UseUtcTime != 0) {
    GetSystemTime(&t);
  } else {
    GetLocalTime(&t);
  }
  return t;
}

// Writes 8 bytes, or 72 with a map, and returns that length, so out must have room for 72. The map
// is placed between the month and the closing UTC mark, second and year, and the first byte (12 or
// 13) tells the two layouts apart.
uint32_t BuildPollPayload(uint8_t* out, const SYSTEMTIME& t, const RtuBitMap* map) {
  const uint8_t utc = UseUtcTime != 0 ? 'U' : 0;
  out[0] = map != nullptr ? 13 : 12;
  out[1] = ToBcd(t.wMinute);
  out[2] = ToBcd(t.wHour);
  // A BCD day is at most 0x31, which leaves the top two bits free for the year modulo 4. For the
  // 17th in 2025 that is 0x17 | (1 << 6) = 0x57.
  out[3] = static_cast<uint8_t>(ToBcd(t.wDay) | ((t.wYear % 4) << 6));
  out[4] = ToBcd(t.wMonth);
  if (map == nullptr) {
    out[5] = utc;
    out[6] = ToBcd(t.wSecond);
    out[7] = ToBcd(t.wYear % 100);
    return 8;
  }
  std::memcpy(out + 5, map->bytes, 64);
  out[69] = utc;
  out[70] = ToBcd(t.wSecond);
  out[71] = ToBcd(t.wYear % 100);
  return 72;
}

// Returns the length written. Without messages it is 8 bytes, and messages and map do not reach
// the output. With them it is 28 bytes, plus 64 for a map and 20 more if a message number exceeds
// 255, so out needs room for up to 112.
uint32_t BuildActivationPayload(uint8_t* out, uint8_t function, const SYSTEMTIME& t, const uint16_t* messages,
                                const RtuBitMap* map, bool withMessages) {
  const bool high = AnyHighMessage(messages) != 0;
  out[1] = WireFunctionCode(function);
  out[2] = ToBcd(t.wMinute);
  out[3] = ToBcd(t.wHour);
  out[4] = ToBcd(t.wDay);
  out[5] = ToBcd(t.wMonth);
  if (!withMessages) {
    out[0] = 16;
    out[6] = ToBcd(t.wSecond);
    out[7] = ToBcd(t.wYear % 100);
    return 8;
  }
  uint16_t list[20] = {};
  if (messages != nullptr) std::memcpy(list, messages, sizeof(uint16_t) * 19);  // the 20th always goes out as 0
  for (int i = 0; i < 20; ++i) out[6 + i] = static_cast<uint8_t>(list[i] & 0xFF);
  uint32_t at = 26;
  // The kind byte tells the receiver which optional parts follow: 16 neither, 18 the map, 19 the
  // high bytes, 20 both.
  if (map != nullptr) {
    out[0] = high ? 20 : 18;
    std::memcpy(out + 26, map->bytes, 64);
    at = 90;
  } else {
    out[0] = high ? 19 : 16;
  }
  out[at] = ToBcd(t.wSecond);
  out[at + 1] = ToBcd(t.wYear % 100);
  at += 2;
  // The high bytes come last, after the time, so the low bytes keep their place in each layout.
  // Message 400 (0x0190) in slot 1 puts 0x90 at offset 7 and 1 at offset 29, or at 93 when a map
  // is present.
  if (high) {
    for (int i = 0; i < 20; ++i) out[at + i] = static_cast<uint8_t>(list[i] >> 8);
    at += 20;
  }
  return at;
}

// Takes the option flags and delays from the record and the voice settings from the RTU's section
// in rtu_config.ini. The unit type decides the layout, and with it the returned length of 4, 8, 9
// or 11 bytes.
uint32_t BuildGeneralParameters(uint8_t* out, const RtuRecord& rec, uint32_t number) {
  // Bit 0x04 is set for every unit; the other bits depend on the record.
  uint8_t o = 0x04;
  if (Enabled(rec.autoStatusReporting, sizeof rec.autoStatusReporting)) o |= 0x80;
  if (Enabled(rec.acFailReporting, sizeof rec.acFailReporting)) o |= 0x40;
  if (Enabled(rec.timeCheckEnable, sizeof rec.timeCheckEnable)) o |= 0x20;
  if (Enabled(rec.trunkingMode, sizeof rec.trunkingMode)) o |= 0x10;
  if (rec.optionBits & 0x01) o |= 0x08;
  if (rec.localActivationOnTones != 0) o |= 0x02;
  if (rec.hasSdCard != 0) o |= 0x01;
  // Sent in steps of 50, so a text of "250" becomes 5; the division drops a remainder.
  const uint8_t f =
      static_cast<uint8_t>(platform::ParseInt(platform::FieldText(rec.frontPorchText, sizeof rec.frontPorchText)) / 50);
  const std::string type = platform::FieldText(rec.unitType, sizeof rec.unitType);
  const bool nxbru = type == "Orvalent-NXBRU";
  const bool ln300 = type == "LN300";
  const bool ipFamily = type == "Orvalent-NX400" || type == "Orvalent-NX" || type == "Orvalent-PA" ||
                        type == "Orvalent-NX35" || ln300;
  const bool ydnt = type == "YDNT-B";
  // rfind with position 0 is a prefix test. The firmware byte is compared with the number 6, not
  // the character '6'. YDNT-B also starts with "YD", but the ydnt test further down comes first
  // and keeps it on its own layout.
  const bool ydVoice = type.rfind("YD", 0) == 0 && rec.firmwareVersion[0] == 6;

  out[0] = 11;
  out[1] = 0xA5;
  out[2] = o;
  // Other unit types get the short form, and no INI value is read for them.
  if (!ydnt && !nxbru && !ipFamily && !ydVoice) {
    out[3] = f;
    return 4;
  }
  // Relays 3 and 4 skip to bits 4 and 5 because bits 2 and 3 carry the two NXBRU options.
  uint8_t r = 0;
  if (ConfigByte(number, u"voip_relay1") != 0) r |= 0x01;
  if (ConfigByte(number, u"voip_relay2") != 0) r |= 0x02;
  if (ConfigByte(number, u"voip_relay3") != 0) r |= 0x10;
  if (ConfigByte(number, u"voip_relay4") != 0) r |= 0x20;
  if (nxbru) {
    if (ConfigByte(number, u"voip_radio_ptt") != 0) r |= 0x04;
    if (ConfigByte(number, u"voip_send_on_timeout") != 0) r |= 0x08;
  }
  // The same payload byte has two sources: an LN300 takes it from the allCallRepeater text, the
  // other types from the low byte of voiceUnderrunDelay.
  const uint8_t v = ln300 ? static_cast<uint8_t>(platform::ParseInt(
                                platform::FieldText(rec.allCallRepeater, sizeof rec.allCallRepeater)))
                          : static_cast<uint8_t>(rec.voiceUnderrunDelay & 0xFF);
  const uint8_t power = ConfigByte(number, u"voip_power");
  const uint8_t ambient = ConfigByte(number, u"voip_ambient");
  if (ydnt || nxbru || ipFamily) {
    out[3] = power;
    out[4] = ambient;
    out[5] = r;
    out[6] = f;
    out[7] = v;
    if (ydnt) {
      out[8] = ConfigByte(number, u"amp1");
      out[9] = ConfigByte(number, u"amp2");
      // Only an exact 1 switches this on; a 2 is sent as 0, unlike the relay settings, where any
      // nonzero value counts.
      out[10] = ConfigByte(number, u"firepanel") == 1 ? 1 : 0;
      return 11;
    }
    if (nxbru) {
      out[8] = ConfigByte(number, u"voip_carrier_holdoff", u"10");
      return 9;
    }
    return 8;
  }
  // The remaining YD units get the same five values, but with the front porch first instead of
  // fourth.
  out[3] = f;
  out[4] = power;
  out[5] = ambient;
  out[6] = r;
  out[7] = v;
  return 8;
}

void BuildClientPoll(uint8_t out[kClientPollPayload], int32_t destination, const RtuBitMap* map) {
  // Clearing first means that a request without a map carries a 0 flag and an empty map field, and
  // that the unused tail holds no stack contents.
  std::memset(out, 0, kClientPollPayload);
  PutU32(out, static_cast<uint32_t>(destination));
  if (map != nullptr) {
    out[4] = 1;
    std::memcpy(out + 5, map->bytes, 64);
  }
}

void BuildClientActivate(uint8_t out[kClientActivatePayload], int32_t destination, uint8_t function,
                         const uint16_t* messages, uint8_t oneWay, const RtuBitMap* map) {
  std::memset(out, 0, kClientActivatePayload);
  PutU32(out, static_cast<uint32_t>(destination));
  // This is the plain function code; WireFunctionCode is applied only when a frame payload is
  // built.
  out[4] = function;
  if (messages != nullptr) {
    // Reads 20 entries, one more than the frame builder does, so callers must pass a full array of
    // 20. They fill offsets 6 to 45, right up to the oneWay byte.
    for (int i = 0; i < 20; ++i) PutU16(out + 6 + 2 * i, messages[i]);
  }
  out[46] = oneWay;
  if (map != nullptr) {
    out[47] = 1;
    std::memcpy(out + 48, map->bytes, 64);
  }
}

void BuildClientSend(uint8_t out[kClientSendPayload], int32_t destination, const uint8_t* data, uint32_t length,
                     uint32_t synthetic, const RtuBitMap* map) {
  std::memset(out, 0, kClientSendPayload);
  PutU32(out, static_cast<uint32_t>(destination));
  // The clamp keeps the copy inside the data field at offsets 4 to 259. A count of 256 would be
  // stored as 0 in the length byte, which is why SendRtuData stops at 255.
  const uint32_t n = length < kMaxClientData ? length : kMaxClientData;
  if (data != nullptr) std::memcpy(out + 4, data, n);
  out[260] = static_cast<uint8_t>(n);
  PutU32(out + 264, synthetic);
  if (map != nullptr) {
    PutU32(out + 324, 1);
    std::memcpy(out + 328, map->bytes, 64);
  }
}

int32_t SendRtuData(int32_t destination, const uint8_t* payload, uint32_t length, uint32_t synthetic,
                    const RtuBitMap* map) {
  if (IsClientStation != 0) {
    // The request's length byte carries at most 255: a longer payload would
    // reach the server station cut or empty, so it is not sent.
    if (length > kMaxClientLength) {
      LOG_ERROR("payload too long for the server station's Send request: not sent");
      return 0;
    }
    RemoteDataRequest request;
    // The builder clears and fills kClientSendPayload bytes through this cast; the static_assert
    // on the record size is what keeps that within the object.
    BuildClientSend(reinterpret_cast<uint8_t*>(&request), destination, payload, length, synthetic, map);
    LinkCommand(kLinkSend, &request);
    return 1;
  }
  // Negative numbers become 0, so the cast cannot turn them into a large destination.
  const uint32_t d = destination > 0 ? static_cast<uint32_t>(destination) : 0;
  const bool dynamicZoning = ActiveSettings != nullptr && ActiveSettings->dynamicZoning != 0;
  {
    platform::CriticalSectionLock lock(CommandLock);
    // A real record is needed only for a single RTU. A group address or a nonzero synthetic gets a
    // made-up record instead.
    if (!IsGroupAddress(d) && synthetic == 0) {
      if (!ReadCurrentRtu(d)) return 0;
    } else {
      MakeSyntheticRtu(dynamicZoning ? GroupAddressBase : d);
    }
    // With dynamic zoning the frame is addressed to the group base and the zone travels
    // separately: for 320 the record is made for the base and explicitDestination is 320. The base
    // itself needs no zone, hence the strict comparison.
    const uint32_t explicitDestination = (dynamicZoning && synthetic == 1 && d > GroupAddressBase) ? d : 0;
    // Success returns from inside the lock's scope; a refusal falls out of the scope first, so the
    // report runs unlocked.
    if (Queue(payload, length, 0, explicitDestination, 0, map) != 0) return 1;
  }
  return ReportRefused(d);
}

int32_t SendClearCounters(int32_t number) {
  if (IsClientStation != 0) {
    SendNumberToServer(kLinkClearCounters, static_cast<uint32_t>(number));
    return 1;
  }
  const uint8_t info[7] = {10, 0, 0, 0, 0, 0, 0};
  {
    platform::CriticalSectionLock lock(CommandLock);
    // The sign is tested before the cast, which would turn -1 into a huge RTU number.
    if (number < 1 || !ReadCurrentRtu(static_cast<uint32_t>(number))) return 0;
    if (Queue(info, sizeof info, 0, 0, 0, nullptr) != 0) return 1;
  }
  return ReportRefused(static_cast<uint32_t>(number));
}

int32_t SendActivation(uint8_t function, uint32_t destination, uint8_t repeat, uint8_t oneWay) {
  if (function == 0) return 0;
  if (IsClientStation != 0) {
    RemoteActivationRequest request;
    BuildClientActivate(reinterpret_cast<uint8_t*>(&request), static_cast<int32_t>(destination), function, nullptr,
                        oneWay, nullptr);
    LinkCommand(kLinkActivate, &request);
    // A client marks its own RTUs as well, since it queues no frame here. The repeat argument is
    // not part of the request.
    MarkRtusPending(static_cast<int32_t>(destination), 0, nullptr);
    return 1;
  }
  // Only destinations without a record of their own are repeated; a single RTU gets one copy even
  // when repeat is set.
  const uint32_t copies = (repeat != 0 && IsGroupOrDynamic(destination)) ? 3 : 1;
  // Read once before the loop, so the copies carry the same time and differ only in their repeat
  // index.
  const SYSTEMTIME t = FrameTime();
  int32_t queued = 1;
  {
    platform::CriticalSectionLock lock(CommandLock);
    for (uint32_t i = 0; i < copies; ++i) {
      if (IsGroupOrDynamic(destination)) {
        MakeSyntheticRtu(destination);
      } else if (!ReadCurrentRtu(destination)) {
        return 0;  // no record: nothing more is queued and no relay happens
      }
      MarkRtusPending(static_cast<int32_t>(destination), 0, nullptr);
      uint8_t info[8];
      BuildActivationPayload(info, function, t, nullptr, nullptr, false);
      // A refused copy does not stop the loop: the rest are still tried, and the result is 0 if
      // any one failed.
      if (Queue(info, sizeof info, oneWay, 0, static_cast<uint8_t>(i), nullptr) == 0) queued = 0;
    }
  }
  if (queued == 0) ReportRefused(destination);
  // The relay takes a zero-based index, so RTU 7 is passed as 6. Code 255 is never relayed.
  if (function != 255) RelayActivationToPager(static_cast<int32_t>(destination) - 1, function, nullptr);
  return queued;
}

int32_t SendMessageActivation(uint8_t function, uint32_t destination, const uint16_t* messages, uint8_t repeat,
                              uint8_t oneWay, const RtuBitMap* map) {
  if (function == 0) return 0;
  if (IsClientStation != 0) {
    RemoteActivationRequest request;
    BuildClientActivate(reinterpret_cast<uint8_t*>(&request), static_cast<int32_t>(destination), function, messages,
                        oneWay, map);
    LinkCommand(kLinkActivate, &request);
    MarkRtusPending(static_cast<int32_t>(destination), 0, map);
    return 1;
  }
  auto info = std::make_unique<uint8_t[]>(LinkFrame::kCapacity);
  // A map counts like a group here, so it allows three copies even for an ordinary destination
  // number.
  const uint32_t copies = (repeat != 0 && (IsGroupOrDynamic(destination) || map != nullptr)) ? 3 : 1;
  const SYSTEMTIME t = FrameTime();
  int32_t queued = 1;
  {
    platform::CriticalSectionLock lock(CommandLock);
    for (uint32_t i = 0; i < copies; ++i) {
      std::memset(info.get(), 0, LinkFrame::kCapacity);
      if (!IsGroupOrDynamic(destination) && map == nullptr) {
        if (!ReadCurrentRtu(destination)) return 0;
      } else {
        MakeSyntheticRtu(destination);
      }
      if (map != nullptr) {
        // Replaces the record made just above: a map frame goes out under the group base address,
        // and the requested destination follows as explicitDestination.
        MakeSyntheticRtu(GroupAddressBase);
        MarkRtusPending(static_cast<int32_t>(destination), 0, map);
      } else {
        MarkRtusPending(static_cast<int32_t>(destination), 0, nullptr);
      }
      const uint32_t length = BuildActivationPayload(info.get(), function, t, messages, map, true);
      const uint32_t explicitDestination = map != nullptr ? destination : 0;
      if (Queue(info.get(), length, oneWay, explicitDestination, static_cast<uint8_t>(i), map) == 0) queued = 0;
    }
  }
  if (queued == 0) ReportRefused(destination);
  if (function != 255) RelayActivationToPager(static_cast<int32_t>(destination) - 1, function, map);
  return queued;
}

int32_t PollRtu(uint32_t destination, const RtuBitMap* map, uint8_t pendingMode) {
  const bool oneRtu = !IsGroupAddress(destination) && map == nullptr;
  // Tested before the client branch, so a client does not forward such a poll either. The status
  // is still published, although nothing is sent. Groups and maps skip this test.
  if (oneRtu && IsOutOfServiceOrOneWay(destination)) {
    PublishRtuStatus(destination);
    return 0;
  }
  if (IsClientStation != 0) {
    RemotePollRequest request;
    BuildClientPoll(reinterpret_cast<uint8_t*>(&request), static_cast<int32_t>(destination), map);
    LinkCommand(kLinkPoll, &request);
    // The client passes 0 here; pendingMode applies only where the frame is queued locally.
    MarkRtusPending(static_cast<int32_t>(destination), 0, map);
    return 1;
  }
  uint8_t info[72];
  {
    platform::CriticalSectionLock lock(CommandLock);
    if (oneRtu) {
      if (destination > RtuCount || !ReadCurrentRtu(destination)) return 0;
    } else {
      MakeSyntheticRtu(destination);
    }
    // As in SendMessageActivation, a map poll is addressed to the group base and keeps its own
    // destination in the queue entry.
    if (map != nullptr) MakeSyntheticRtu(GroupAddressBase);
    MarkRtusPending(static_cast<int32_t>(destination), pendingMode, map);
    const uint32_t length = BuildPollPayload(info, FrameTime(), map);
    if (Queue(info, length, 0, map != nullptr ? destination : 0, 0, map) != 0) return 1;
  }
  return ReportRefused(destination);
}

int32_t SendGeneralParameters(int32_t number) {
  if (IsClientStation != 0) {
    SendNumberToServer(kLinkGeneralParameters, static_cast<uint32_t>(number));
    return 1;
  }
  if (number < 1) return 0;
  const uint32_t n = static_cast<uint32_t>(number);
  {
    platform::CriticalSectionLock lock(CommandLock);
    if (!ReadCurrentRtu(n)) return 0;
    uint8_t info[16];
    // Reads CurrentRtu directly, so it must stay under the lock that loaded it. The longest result
    // is 11 bytes, within the 16 reserved.
    const uint32_t length = BuildGeneralParameters(info, *CurrentRtu, n);
    if (Queue(info, length, 0, 0, 0, nullptr) != 0) return 1;
  }
  return ReportRefused(n);
}

int32_t SendRtuText(const uint8_t* data, uint16_t message, uint32_t length, int32_t index) {
  if (IsClientStation != 0) {
    if (message != 0 && message != 65535) return 0;  // other numbers are not forwarded
    // The request names the operator's SelectedRtu; neither index nor the data is passed on.
    SendNumberToServer(kLinkProgram, SelectedRtu);
    return 1;
  }
  // Null data is accepted only with a length of 0. The length limit must hold before the copy
  // below, which does not check the buffer.
  if (index < 0 || length > kMaxTextData || (data == nullptr && length != 0)) return 0;
  // index is zero-based while RTU numbers start at 1: index 4 means RTU 5.
  const uint32_t number = static_cast<uint32_t>(index) + 1;
  auto info = std::make_unique<uint8_t[]>(kMaxTextData + 4);
  {
    platform::CriticalSectionLock lock(CommandLock);
    if (!ReadCurrentRtu(number)) return 0;
    uint32_t at = 0;
    info[at++] = 1;
    // 65535 means no message number: the header is then 2 bytes instead of 4, and the data starts
    // right after 'Z'.
    if (message == 65535) {
      info[at++] = 'Z';
    } else {
      const bool orvalent = UnitTypeContains(*CurrentRtu, "Orvalent") || UnitTypeIs(*CurrentRtu, "LN300");
      info[at++] = orvalent ? 'Z' : 0xA5;
      info[at++] = static_cast<uint8_t>(message & 0xFF);
      info[at++] = static_cast<uint8_t>(message >> 8);
    }
    if (length != 0) std::memcpy(info.get() + at, data, length);
    if (Queue(info.get(), at + length, 0, 0, 0, nullptr) != 0) return 1;
  }
  return ReportRefused(number);
}

int32_t SendQuietTestAll() {
  if (IsDemoModeOn()) return 0;
  // Takes waiting frames such as polls and counter clears out of the queue before the quiet test
  // is added. In demo mode the return above leaves the queue untouched.
  PurgeNonActivationFrames();
  // Set before sending, so it holds 25 even when the queue refuses the frames.
  QuietTestFollowUp = 25;
  const uint8_t repeat = ActiveSettings != nullptr && ActiveSettings->repeatAllCall != 0 ? 1 : 0;
  // 255 passes WireFunctionCode unchanged and keeps SendActivation from relaying the test to the
  // pager.
  return SendActivation(255, GroupAddressBase, repeat, 0);
}
