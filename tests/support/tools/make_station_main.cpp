// make_station: writes the data folder of a server station for a long run
// against the rtu_simulator tool: N RTUs on UDP channel 0, polled
// continuously, and daily scheduled alarms (alarms.dat) that send an all-call Quiet
// Test and a zone activation in turn every few minutes. --log-records N
// starts the system log (alarmlog.dat) with N whole, acknowledged records of
// earlier history: at 1,000 the station's next events bring on its trim.
//
//   make_station --appdata DIR --program-dir DIR --addresses FILE --station-port P
//                --rtus N --key KEYTEXT --security N [--tries N] [--every-minutes M]
//                [--first-seconds S] [--log-records N]
//
// FILE holds the simulator's "RTU 001 127.0.0.1:port" lines, one for every RTU
// but the numbers 300 to 316: those are the all-call and zone addresses, which
// the station never polls, so their records get no address. The alarm times
// are the machine's UTC times of day: the station runs with TZ=UTC.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/activation/scheduled_alarms.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "station/core/system_log_record.h"
#include "station/core/zone_record.h"

namespace {

constexpr uint32_t kZoneActivationCode = 1;  // the zone alarms' function code
constexpr uint32_t kGroupNumbers[2] = {300, 316};  // the all-call and zone addresses

bool IsGroupNumber(uint32_t n) { return n >= kGroupNumbers[0] && n <= kGroupNumbers[1]; }

bool ParseNumber(const std::string& text, uint32_t& value) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "make_station: %s\n", why.c_str());
  return 1;
}

bool WriteRecord(const std::string& path, const void* data, size_t size) {
  return platform::WriteFileAtomic(path, std::string_view(static_cast<const char*>(data), size));
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  uint32_t rtus = 0, port = 0, security = 0, tries = 2, every = 3, first = 40, logRecords = 0;
  for (const char* name : {"--appdata", "--program-dir", "--addresses", "--key"}) {
    if (args[name].empty()) return Fail(std::string("missing ") + name);
  }
  if (!ParseNumber(args["--rtus"], rtus) || rtus < 1 || rtus > kMaxRtus) return Fail("bad --rtus");
  if (!ParseNumber(args["--station-port"], port) || port < 1 || port > 0xFFFF) return Fail("bad --station-port");
  if (!ParseNumber(args["--security"], security) || security > 0xFFFF) return Fail("bad --security");
  if (args.count("--tries") && (!ParseNumber(args["--tries"], tries) || tries < 1 || tries > 9)) return Fail("bad --tries");
  if (args.count("--every-minutes") && (!ParseNumber(args["--every-minutes"], every) || every < 1)) {
    return Fail("bad --every-minutes");
  }
  if (args.count("--first-seconds") && !ParseNumber(args["--first-seconds"], first)) return Fail("bad --first-seconds");
  if (args.count("--log-records") && (!ParseNumber(args["--log-records"], logRecords) || logRecords > 5000)) {
    return Fail("bad --log-records");
  }

  // The simulator's addresses.
  std::map<uint32_t, std::string> addresses;
  std::ifstream listing(args["--addresses"]);
  std::string word, number, address;
  while (listing >> word >> number >> address) {
    uint32_t n = 0;
    if (word == "RTU" && ParseNumber(number, n)) addresses[n] = address;
  }
  for (uint32_t n = 1; n <= rtus; ++n) {
    if (!IsGroupNumber(n) && !addresses.count(n)) return Fail("no address for RTU " + std::to_string(n));
  }

  const std::string data = platform::JoinPath(args["--appdata"], "Calvorn/Varnett/data");
  if (!platform::CreateFolder(data)) return Fail("cannot create " + data);
  auto file = [&](const char* name) { return platform::JoinPath(data, name); };

  // base.dat from the program's defaults.
  std::string image;
  if (!platform::ReadWholeFile(platform::JoinPath(args["--program-dir"], "base.dfl"), image) ||
      image.size() != sizeof(BaseRecord)) {
    return Fail("no base.dfl of the settings record's size in the program folder");
  }
  auto base = std::make_unique<BaseRecord>();
  std::memcpy(base.get(), image.data(), sizeof(BaseRecord));
  BaseRecord& b = *base;
  platform::CopyToField(b.maxRtuNumberText, sizeof b.maxRtuNumberText, std::to_string(rtus));
  platform::CopyToField(b.ownStationNumberText, sizeof b.ownStationNumberText, "901");
  platform::CopyToField(b.sendTriesText, sizeof b.sendTriesText, std::to_string(tries));
  platform::CopyToField(b.retryDelayText, sizeof b.retryDelayText, "1");
  b.securityCode = static_cast<uint16_t>(security);
  b.enableServer = 0;  // no link server: its fixed port would be shared by runs side by side
  b.continuousPolling = 1;
  b.quietTestPolling = 0;
  for (AutoPollTime& entry : b.autoPollTimes) entry = AutoPollTime{};
  b.channels[0].mode = kChannelUdp;
  b.channels[0].flags = 0;
  b.channels[0].fsk = 0;
  b.channelPort[0] = static_cast<uint16_t>(port);
  if (!WriteRecord(file("base.dat"), &b, sizeof b)) return Fail("cannot write base.dat");

  // rtu.dat from the default records (the first one for RTUs past them),
  // each RTU with its own number, on channel 0 at its address.
  std::string defaults;
  if (!platform::ReadWholeFile(platform::JoinPath(args["--program-dir"], "rtu.dfl"), defaults) ||
      defaults.size() < sizeof(RtuRecord) || defaults.size() % sizeof(RtuRecord) != 0) {
    return Fail("no rtu.dfl of whole RTU records in the program folder");
  }
  image.clear();
  for (uint32_t n = 0; n < rtus; ++n) {
    const size_t at = n * sizeof(RtuRecord) < defaults.size() ? n * sizeof(RtuRecord) : 0;
    image.append(defaults, at, sizeof(RtuRecord));
  }
  std::string rtuIni = "\xFF\xFE";  // UTF-16LE with its byte-order mark
  for (uint32_t n = 1; n <= rtus; ++n) {
    auto* rec = reinterpret_cast<RtuRecord*>(image.data() + (n - 1) * sizeof(RtuRecord));
    // A copied record carries its source's number: each gets its own, and
    // none has been heard yet (the defaults carry the time they were made).
    std::snprintf(rec->numberText, sizeof rec->numberText, "%03u", n % 1000u);
    for (RtuStateBlock& state : rec->channelStates) state.changed = SYSTEMTIME{};
    platform::CopyToField(rec->channel1IpAddress, sizeof rec->channel1IpAddress,
                          IsGroupNumber(n) ? std::string() : addresses[n]);
    rec->channelStates[0].flags |= 0x04;
    char line[32];
    std::snprintf(line, sizeof line, "[RTU %03u]\r\n", n);
    for (const char* c = line; *c != 0; ++c) rtuIni += std::string{*c, '\0'};
  }
  if (!platform::WriteFileAtomic(file("rtu.dat"), image)) return Fail("cannot write rtu.dat");
  if (!platform::WriteFileAtomic(file("rtu.ini"), rtuIni)) return Fail("cannot write rtu.ini");

  // Zone 1: the first half of the RTUs (at most 255).
  auto zones = std::make_unique<ZoneRecord[]>(kZoneCount);
  std::memset(zones.get(), 0, kZoneCount * sizeof(ZoneRecord));
  const std::u16string zoneName = u"Soak zone";
  std::memcpy(zones[0].name, zoneName.data(), zoneName.size() * sizeof(char16_t));
  zones[0].group = 1;
  const uint32_t members = std::min<uint32_t>(std::max<uint32_t>(rtus / 2, 1), 255);
  for (uint32_t m = 0; m < members; ++m) std::snprintf(zones[0].members[m], 4, "%03u", m + 1);
  if (!WriteRecord(file("zone.dat"), zones.get(), kZoneCount * sizeof(ZoneRecord))) return Fail("cannot write zone.dat");

  // Daily alarms every `every` minutes from `first` seconds from now: a zone
  // activation, then an all-call Quiet Test, in turn.
  auto alarms = std::make_unique<AlarmFile>();
  std::memset(alarms.get(), 0, sizeof(AlarmFile));
  const std::time_t start = std::time(nullptr) + first;
  for (uint32_t s = 0; s < kAlarmSlots; ++s) {
    const std::time_t at = start + static_cast<std::time_t>(s) * every * 60;
    std::tm utc{};
    gmtime_r(&at, &utc);
    AlarmSlot& slot = alarms->alarms[s];
    slot.recurrence = 1;
    slot.enabled = 1;
    slot.time.wHour = static_cast<uint16_t>(utc.tm_hour);
    slot.time.wMinute = static_cast<uint16_t>(utc.tm_min);
    slot.time.wSecond = static_cast<uint16_t>(utc.tm_sec);
    const bool zone = s % 2 == 0;
    slot.destinationKind = zone ? 1 : 0;
    std::snprintf(slot.destinationNumber, sizeof slot.destinationNumber, "%u", zone ? 1u : 0u);
    slot.recurringAction = zone ? kZoneActivationCode : kAlarmQuietTest;
  }
  if (!WriteRecord(file(kAlarmFileName), alarms.get(), sizeof(AlarmFile))) return Fail("cannot write alarms.dat");

  // Earlier history in the system log: free texts from the station, acknowledged.
  if (logRecords > 0) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char date[40], clock[40];  // room for three fields of any int
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", utc.tm_mon + 1, utc.tm_mday, utc.tm_year % 100);
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string log(static_cast<size_t>(logRecords) * sizeof(SystemLogRecord), '\0');
    for (uint32_t n = 0; n < logRecords; ++n) {
      SystemLogRecord r{};
      std::snprintf(r.sequence, sizeof r.sequence, "%07u", (n + 1) % 10000000u);
      std::memcpy(r.date, date, sizeof r.date);
      std::memcpy(r.time, clock, sizeof r.time);
      std::memcpy(r.ackDate, date, sizeof r.ackDate);
      std::memcpy(r.ackTime, clock, sizeof r.ackTime);
      std::memcpy(r.source, "901", 4);
      const std::u16string text = u"Soak history";
      std::memcpy(r.text, text.data(), text.size() * sizeof(char16_t));
      r.state = 1;
      std::memcpy(log.data() + n * sizeof r, &r, sizeof r);
    }
    if (!platform::WriteFileAtomic(file("alarmlog.dat"), log)) return Fail("cannot write alarmlog.dat");
  }

  const std::string ini = file("varnett.ini");
  bool ok = platform::WriteIniString("encryption", "mode", "aes", ini);
  ok = ok && platform::WriteIniString("encryption", "key", args["--key"].c_str(), ini);
  ok = ok && platform::WriteIniString("system", "UTC Time", "false", ini);
  ok = ok && platform::WriteIniString("system", "Watchdog", "0", ini);
  ok = ok && platform::WriteIniString("rest", "server", "disabled", ini);  // nor the REST server's
  // The route fix must never find an adapter on this machine.
  ok = ok && platform::WriteIniString("ip_channels", "radio_adapter", "ossary-soak-no-such-adapter", ini);
  if (!ok) return Fail("cannot write varnett.ini");
  std::printf("station folder %s: %u RTUs, alarms every %u minutes\n", data.c_str(), rtus, every);
  return 0;
}
