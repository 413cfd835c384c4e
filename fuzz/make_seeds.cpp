// Writes the seed inputs of the fuzz targets: for each target, under
// <folder>/<target>/, a few small valid inputs of each kind it reads (frames,
// replies, byte streams, stored values), made with the station's own code
// and the keys of fuzz_station.h. The seeds are committed; run this again
// after a change of a format or of fuzz_station.h:
//   build/fuzz/bin/fuzz_make_seeds fuzz/seeds
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "libs/massnotify/core/session.h"
#include "libs/massnotify/core/wire_protocol.h"
#include "libs/ipclient/common/frame_reader.h"
#include "libs/ipclient/common/scrambling.h"
#include "libs/ipclient/common/strict_frame_reader.h"
#include "libs/ipclient/common/wire_format.h"
#include "platform/compression.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/activation/scheduled_alarms.h"
#include "platform/text.h"
#include "station/activation/composer.h"
#include "station/audio/intercom.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"
#include "station/link/link_encryption.h"
#include "station/link/link_frame.h"
#include "station/link/receive_tick.h"
#include "station/link/rtu_commands.h"
#include "station/link/rtu_replies.h"
#include "tests/support/tone_file_text.h"
#include "station/link/start_stop_link.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs one builder after another from main, each putting together byte vectors in the layout its
// target reads and handing them to Write, which stores them under g_out. Many builders pass their
// bytes back through the station's or a library's own reader first and end the run through Fail
// when the result differs, so a changed format shows here instead of in a useless seed. Builders
// that need stored keys or settings first point DataFolder at a scratch folder from Station, where
// it stays until another builder moves it. Scratch folders are removed at exit, also after a
// failure.
std::string g_out;
// Filled by Station and emptied from disk by RemoveScratch. It is constructed before main
// registers that handler with atexit, so the handler runs while the vector still exists.
std::vector<std::string> g_scratch;

// Leaves through std::exit, not abort, so that the atexit handler still removes the scratch
// folders. Seeds written before the failure stay where they are; the exit status 1 tells a failed
// run from the 2 of a wrong command line.
void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_make_seeds: %s\n", what.c_str());
  std::exit(1);
}

// Creates the target's folder on first use and writes one file named after the seed, with no
// extension. Nothing here deletes old files: after a seed is renamed or dropped, its former file
// stays in the folder until someone removes it. A folder that cannot be created ends the program
// with an exception instead of Fail's message.
void Write(const char* target, const char* name, const Bytes& bytes) {
  const std::filesystem::path folder = std::filesystem::path(g_out) / target;
  std::filesystem::create_directories(folder);
  const std::string data(bytes.begin(), bytes.end());
  if (!platform::WriteFileAtomic((folder / name).string(), data)) Fail("cannot write " + (folder / name).string());
}

// Joins the parts in the order given. Mind the two ways of writing a part: braces list byte values
// and parentheses give a count, so Bytes{1} is the single byte 01, while Bytes(15) is fifteen
// zeros.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Takes the characters without the terminating NUL and stops at the first NUL inside the text. A
// seed that needs zero bytes has to add them as Bytes, or come through the std::string form below,
// which keeps them.
Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Notes the folder for removal before the caller sees it, so it is cleaned up even when the caller
// fails straight afterwards. It does not touch DataFolder; the caller assigns that.
std::string Station(const char* name) {
  g_scratch.push_back(fuzz_station::ScratchFolder(name));
  return g_scratch.back();
}

// ---- base64_decode_fuzz: base64 texts and stored values ----

void Base64Seeds() {
  const char* target = "base64_decode_fuzz";
  DataFolder = Station("fuzz_seeds_base64");
  fuzz_station::WriteMasterKey(DataFolder);
  platform::WriteIniString("System", "master", fuzz_station::kLegacyMaster, MainIniPath());

  // The encoder overwrites its input, so the buffer must hold the longer encoded text too: 4
  // characters for each 3 bytes begun. With 256 bytes the longest plain value that leaves room for
  // a NUL is 189 bytes, giving 63 x 4 = 252 characters; 190 bytes would give 256.
  const auto encoded = [](const Bytes& plain) {
    char buffer[256] = {};
    std::memcpy(buffer, plain.data(), plain.size());
    const int32_t n = Base64EncodeInPlace(buffer, static_cast<int32_t>(plain.size()));
    if (n < 0) Fail("base64 encoding refused");
    return Bytes(buffer, buffer + n);
  };
  // Three bytes encode to four characters with no padding; the four bytes of the next seed need a
  // second group, which ends in two "=".
  Write(target, "base64_short", encoded(Text("ABC")));
  Write(target, "base64_padded", encoded(Text("link")));
  Bytes longest(189);
  for (size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<uint8_t>(i * 7);
  Write(target, "base64_longest", encoded(longest));

  // The current stored form, under the target's master key.
  char secret[256] = "rest-password-0815";
  if (EncipherSecret(secret) <= 0) Fail("cannot encipher a secret");
  // Written before the check below, because DecipherSecret turns the same buffer back into plain
  // text.
  Write(target, "stored_current", Text(secret));
  if (DecipherSecret(secret) <= 0 || std::strcmp(secret, "rest-password-0815") != 0)
    Fail("stored value does not read back");

  // The older stored form: the text and its NUL, XORed with the old master.
  Bytes older = Text("satellite-key");
  older.push_back(0);
  if (!XorWithLegacyKey(older.data(), older.size(), fuzz_station::kLegacyMaster)) Fail("bad legacy master");
  const Bytes olderValue = encoded(older);
  Write(target, "stored_older", olderValue);
  // A zeroed copy, since the deciphering works in place and needs a terminated text, which
  // olderValue is not. The NUL that was XORed along with the text ends the result for the
  // comparison.
  char value[256] = {};
  std::memcpy(value, olderValue.data(), olderValue.size());
  if (DecipherSecret(value) <= 0 || std::strcmp(value, "satellite-key") != 0) Fail("older value does not read back");

  Write(target, "plain_value", Text("plain text value"));
}

// ---- link frames ----

void AppendCallsign(Bytes& out, uint32_t number, uint8_t ssid) {
  // Room for three digits and the NUL. The remainder keeps the number to three digits: 7 gives
  // "007", and 1005 would give "005", the same callsign as station 5.
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03u", number % 1000);
  const uint8_t callsign[LinkFrame::kCallsignLength] = {
      ' ', ' ', ' ', static_cast<uint8_t>(digits[0]), static_cast<uint8_t>(digits[1]), static_cast<uint8_t>(digits[2]),
      ssid};
  // Shifting by one bit leaves bit 0 of each address byte clear, which LinkBody then sets on the
  // last one alone to end the address field. The digit '9' (0x39) goes out as 0x72, a blank as
  // 0x40, and the 0x40 given to the last relay as 0x80.
  for (uint8_t b : callsign) out.push_back(static_cast<uint8_t>(b << 1));
}

// The bytes between "BEG" and "END", in the clear: address field (relays in
// route order, the last one ending the route), security code, information
// field, zero padding in AES mode and the CRC.
Bytes LinkBody(uint32_t destination, uint32_t source, const std::vector<uint32_t>& relays, uint16_t security,
               const Bytes& info, bool aes) {
  Bytes body;
  AppendCallsign(body, destination, 0x80);
  AppendCallsign(body, source, 0x00);
  // With no relays the loop adds nothing and the source's callsign is the last one. Each relay
  // adds 7 bytes, so the address field is 14 bytes long without relays and 28 with two.
  for (size_t i = 0; i < relays.size(); ++i) AppendCallsign(body, relays[i], i + 1 == relays.size() ? 0x40 : 0x00);
  // Must come right after the callsigns, while back() is still the last address byte; once the
  // security code is appended it would mark the wrong byte.
  body.back() |= 0x01;  // end of the address field
  body.push_back(static_cast<uint8_t>(security >> 8));
  body.push_back(static_cast<uint8_t>(security & 0xFF));
  body.insert(body.end(), info.begin(), info.end());
  // resize fills with zeros. The padding has to be in place before the CRC is taken, because the
  // CRC covers it. How much is added depends on the number of relays and the length of the
  // information field, besides the mode.
  body.resize(body.size() +
              LinkFrame::Padding(static_cast<uint32_t>(relays.size()), static_cast<uint32_t>(info.size()), aes));
  // Covers everything from the first address byte to the last padding byte, and is appended high
  // byte first. The receive target's own CRC test reads the last two bytes in that order.
  const uint16_t crc = Crc16(body.data(), static_cast<uint32_t>(body.size()));
  body.push_back(static_cast<uint8_t>(crc >> 8));
  body.push_back(static_cast<uint8_t>(crc & 0xFF));
  // The receive path must take it: address, security code and length.
  BaseRecord settings{};
  settings.securityCode = security;
  BaseRecord* const active = ActiveSettings;
  // The decoder checks the security code against the settings in use, so a local record with the
  // code of this frame stands in during the call. The former pointer is put back right after it,
  // before the result is judged, since the local record ends with this function.
  ActiveSettings = &settings;
  DecodedLinkFrame d;
  uint8_t relayCount = 0;
  uint32_t finalLeg = 0;
  int32_t infoLength = 0;
  const int32_t decoded =
      DecodeLinkFrame(&relayCount, &finalLeg, body.data(), &d, &infoLength, static_cast<int32_t>(body.size()));
  ActiveSettings = active;
  if (decoded != 1 || finalLeg != 1 || relayCount != relays.size() ||
      FrameSourceNumber(d) != static_cast<int32_t>(source) ||
      FrameDestinationNumber(d) != static_cast<int32_t>(destination)) {
    // Reached also when an address does not come back as given. A number above 999 would stop
    // here, because the callsign carries only its last three digits.
    Fail("a link frame does not decode");
  }
  return body;
}

// Enciphers a body with the settings of the station in DataFolder.
Bytes Enciphered(Bytes body) {
  const size_t length = body.size();
  // Spare room for the in-place cipher; the extra bytes are cut off again below. The returned
  // length must equal the body's own, which ties the padding LinkBody chose to the mode in the
  // station's ini: a body built for the other mode can fail here.
  body.resize(length + 15);
  const int32_t n = EncryptLinkFrame(body.data(), static_cast<int32_t>(length), 0, 0);
  if (n != static_cast<int32_t>(length)) Fail("cannot encipher a link frame");
  body.resize(length);
  Bytes again = body;
  // Deciphers a copy, so the caller still gets the enciphered bytes. The comparison with the
  // enciphered body catches a decipher call that reports success but leaves the bytes as they
  // were.
  if (DecryptLinkFrame(again.data(), static_cast<int32_t>(again.size())) != 1 || again == body)
    Fail("an enciphered link frame does not decipher");
  return body;
}

// The markers go around the finished body, so they are neither enciphered nor covered by the CRC.
// Only the serial road of the receive target needs them; the other roads take a bare body.
Bytes Framed(const Bytes& body) { return Concat({Text("BEG"), body, Text("END")}); }

// The station's poll of an RTU, as the command layer builds it.
Bytes PollInfo() {
  // A fixed time instead of the clock's, so that each run builds the same poll.
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 3;
  t.wDay = 15;
  t.wHour = 12;
  uint8_t info[80];
  const uint32_t n = BuildPollPayload(info, t, nullptr);
  return Bytes(info, info + n);
}

// An RTU's status reply (kind 13 to a poll, 14 unasked), short (25 bytes) or
// long form (64 bytes), of a siren controller with everything good, stamped
// 15 March 2026 12:00.
Bytes StatusInfo(uint8_t kind, bool longForm) {
  // Minute, hour, day and month as plain binary numbers; the year travels apart from them, once
  // for each of the two stamps.
  const uint8_t stamp[4] = {0, 12, 15, 3};
  const uint8_t firmware[4] = {6, 1, 0, 0};
  const uint8_t year = 26;
  // Starts as zeros, and bytes not set below stay zero. The first six bytes mean the same in both
  // forms; what follows sits at other offsets: the stamps at 11 and 15 in the short form, at 37
  // and 49 in the long one, with the firmware right behind the second stamp.
  Bytes info(longForm ? 64 : 25, 0);
  info[0] = kind;
  info[1] = 3;     // unit type code
  info[2] = 255;   // no function running
  info[3] = 255;   // none since reset
  info[4] = 0xB7;  // audio, battery, charger, mains good, door closed
  info[5] = 0x4E;  // rotation, rectifier, pressure, line good
  if (!longForm) {
    std::memcpy(&info[11], stamp, 4);
    std::memcpy(&info[15], stamp, 4);
    std::memcpy(&info[19], firmware, 4);
    info[23] = year;
    info[24] = year;
  } else {
    std::memcpy(&info[37], stamp, 4);
    std::memcpy(&info[49], stamp, 4);
    std::memcpy(&info[53], firmware, 4);
    // Together with the next byte this makes 0x0160, or 352 counts.
    info[57] = 0x60;  // battery voltage counts, little-endian
    info[58] = 0x01;
    info[62] = year;
    info[63] = year;
  }
  return info;
}

// ---- link_decrypt_fuzz: a mode byte (odd AES, even legacy), then a frame body as received ----

void DecryptSeeds() {
  const char* target = "link_decrypt_fuzz";
  uint8_t key[32];
  fuzz_station::DecryptKey(key);
  // Both modes get the same three frames from a station of their own. The mode is given twice and
  // must agree: the ini decides how Enciphered works, and the aes argument decides whether
  // LinkBody pads.
  for (const bool aes : {true, false}) {
    DataFolder = Station("fuzz_seeds_decrypt");
    platform::WriteIniString(kEncryptionSection, kModeKey, aes ? "aes" : "legacy", MainIniPath());
    platform::WriteIniString(kEncryptionSection, kKeyKey, FormatKeyText(key, sizeof key).c_str(), MainIniPath());
    // The target looks at bit 0 of this byte to choose its station, so 1 goes with the AES seeds
    // and 0 with the legacy ones.
    const Bytes mode{static_cast<uint8_t>(aes ? 1 : 0)};
    const std::string prefix = aes ? "aes_" : "legacy_";
    // A poll from station 901 to RTU 1. The next two go the other way, one of them through relays
    // 7 and 8, so that the longer address field is deciphered too.
    Write(target, (prefix + "poll").c_str(), Concat({mode, Enciphered(LinkBody(1, 901, {}, 0x1234, PollInfo(), aes))}));
    Write(target, (prefix + "status_reply").c_str(),
          Concat({mode, Enciphered(LinkBody(901, 2, {}, 0x1234, StatusInfo(13, false), aes))}));
    Write(target, (prefix + "relayed_long_status").c_str(),
          Concat({mode, Enciphered(LinkBody(901, 3, {7, 8}, 0x1234, StatusInfo(14, true), aes))}));
  }
}

// ---- link_receive_fuzz: a road byte, then a stream (serial) or a deciphered body (satellite) ----

void ReceiveSeeds() {
  const char* target = "link_receive_fuzz";
  DataFolder = Station("fuzz_seeds_receive");
  uint8_t key[32];
  fuzz_station::ReceiveKey(key);
  // Only the key is stored, no mode. The bodies below are built unpadded, as legacy frames, which
  // is also how the target enciphers them.
  platform::WriteIniString(kEncryptionSection, kKeyKey, FormatKeyText(key, sizeof key).c_str(), MainIniPath());
  const uint32_t station = fuzz_station::kReceiveStation;
  const uint16_t code = fuzz_station::kReceiveSecurityCode;
  // A body addressed to the target's own station with its security code, so that it gets past the
  // decoder's address and code checks. It is in the clear: the serial seeds encipher and frame it,
  // the satellite ones use it as it is, because that channel does not decipher.
  const auto body = [&](uint32_t source, const Bytes& info, const std::vector<uint32_t>& relays = {}) {
    return LinkBody(station, source, relays, code, info, false);
  };
  // Bit 0 of the road byte: the satellite channel; bit 1: a poll first, of RTU 1 + bits 2..5.
  const auto road = [](bool satellite, uint32_t polled) {
    uint8_t b = satellite ? 1 : 0;
    // Polling RTU 4 on the satellite channel gives 1 | 2 | 12 = 0x0F, and the target reads 15 >> 2
    // = 3 and polls RTU 4. The number may be at most 16: 17 would shift into bit 6, which together
    // with bit 0 chooses the IP server channel.
    if (polled != 0) b = static_cast<uint8_t>(b | 2 | ((polled - 1) << 2));
    return Bytes{b};
  };

  // Kind 14, which the unit sends unasked, so no poll goes first. The next seed uses kind 13 and
  // polls the same RTU that answers, so that the reply meets a waiting command.
  Write(target, "serial_report", Concat({road(false, 0), Framed(Enciphered(body(1, StatusInfo(14, false))))}));
  Write(target, "serial_poll_and_reply", Concat({road(false, 2), Framed(Enciphered(body(2, StatusInfo(13, false))))}));
  // Stray text before the first marker and a line break between the frames make the scanner search
  // for each "BEG". The second frame has an empty information field.
  Write(target, "serial_noise_and_two_frames",
        Concat({road(false, 0), Text("~~noise~~"), Framed(Enciphered(body(3, StatusInfo(13, false)))), Text("\r\n"),
                Framed(Enciphered(body(4, {})))}));
  Write(target, "satellite_status", Concat({road(true, 0), body(3, StatusInfo(13, false))}));
  Write(target, "satellite_poll_and_reply", Concat({road(true, 4), body(4, StatusInfo(13, false))}));
  Write(target, "satellite_poll_and_ack", Concat({road(true, 5), body(5, {})}));
  Write(target, "satellite_ack_kind", Concat({road(true, 1), body(1, Bytes{0})}));
  Write(target, "satellite_long_report", Concat({road(true, 0), body(2, StatusInfo(14, true))}));
  // One relay, RTU 1, so the address field is a callsign longer than in the other satellite seeds
  // here.
  Write(target, "satellite_relayed_status", Concat({road(true, 0), body(2, StatusInfo(13, false), {1})}));
  Write(target, "satellite_power_up", Concat({road(true, 0), body(1, Bytes{85})}));
  Write(target, "satellite_firmware", Concat({road(true, 0), body(3, Bytes{15, 6, 1, 0, 0})}));
  Write(target, "satellite_base_report",
        Concat({road(true, 0), body(fuzz_station::kReceiveBaseStation, Bytes{11, 0})}));
  // Frames of other stations, of every kind they send: key peer 905 and 950.
  const auto stationBody = [&](uint32_t destination, uint32_t source, const Bytes& info) {
    return LinkBody(destination, source, {}, code, info, false);
  };
  // Packed decimal, as the target's own stamping writes it: 0x30, 0x12, 0x15, 0x03 read 12:30 on
  // 15 March. StatusInfo's stamp, in contrast, holds plain binary numbers.
  const Bytes stamp{0x30, 0x12, 0x15, 0x03, 0x00, 0x26};
  const struct {
    const char* name;
    // Starts with the kind byte. In the key broadcast, 0xA5 0x5A is the target's guard 0x5AA5, low
    // byte first, and with 41 filler bytes the message is 1 + 2 + 41 = 44 bytes long.
    Bytes info;
  } kinds[] = {
      {"talk", {4, 0}}, {"listen", {9, 1}}, {"time_poll", {12, 0x30, 0x12, 0x15, 0x03, 0, 0x00, 0x26}},
      {"map_poll", Concat({Bytes{13}, stamp, Bytes(65, 0), Bytes{0x00, 0x26}})},
      {"activation", Concat({Bytes{16, 7}, stamp})}, {"map_activation", Concat({Bytes{18, 7}, stamp, Bytes(90, 1)})},
      {"staging", {32, 0x21}}, {"map_staging", Concat({Bytes{33, 0x12}, Bytes(64, 0xFF)})},
      {"switch_input", {48, 3}}, {"key_broadcast", Concat({Bytes{14, 0xA5, 0x5A}, Bytes(41, 9)})},
  };
  for (const auto& k : kinds) {
    // The target treats 905 as the key peer and 950 as an ordinary station, so each kind is tried
    // with and without that standing. Ten kinds, two sources and three forms make 60 seeds.
    for (uint32_t source : {905u, 950u}) {
      const std::string suffix = std::string(k.name) + "_from_" + std::to_string(source);
      Write(target, ("satellite_station_" + suffix).c_str(), Concat({road(true, 0), stationBody(station, source, k.info)}));
      // Bits 0 and 6: the same on the IP server channel, to an RTU and to a zone.
      Write(target, ("ip_server_station_" + suffix).c_str(), Concat({Bytes{0x41}, stationBody(3, source, k.info)}));
      Write(target, ("ip_server_zone_" + suffix).c_str(), Concat({Bytes{0x41}, stationBody(305, source, k.info)}));
    }
  }
  // Bits 4 to 7: a key broadcast of 44 bytes; the 45th byte's bit 0 stamps the guard and the time.
  Write(target, "key_broadcast_stamped", Concat({Bytes{0xF0}, Bytes{14}, Bytes(43, 7), Bytes{1}}));
  // Without a 45th byte the target stamps nothing, and the two guard bytes keep the filler, 0x0707
  // instead of 0x5AA5.
  Write(target, "key_broadcast_raw", Concat({Bytes{0xF0}, Bytes{14}, Bytes(43, 7)}));
}

// ---- ipclient_frames_fuzz: read size, tick step, then the byte stream from the server ----

// Writes a seed after checking that the current reader completes its frames,
// the stream cut as the seed's first byte says, and that the older reader
// takes it unless it has stray bytes (a framing error there).
void WriteStream(const char* target, const char* name, const Bytes& seed, size_t frames, bool stray = false) {
  // Cuts the stream as the target will, starting after the two head bytes, so the check sees the
  // same reads. The capacity of 4096 below is the target's as well.
  const size_t readSize = 1 + seed[0] % 64;
  std::vector<uint8_t> buffer(4096);
  ipclient::FrameReader reader(buffer.data(), buffer.size());
  ipclient::StrictFrameReader strict;
  size_t read = 0;
  uint32_t tick = 0;
  for (size_t at = 2; at < seed.size(); at += readSize) {
    const size_t n = std::min(readSize, seed.size() - at);
    tick += seed[1] * 100u;
    reader.Feed(seed.data() + at, n, tick, [&](const uint8_t*, size_t) { ++read; });
    // With stray bytes the strict reader is not fed at all. Otherwise each read must return kOk;
    // its messages are dropped, as only the framing is of interest here.
    if (!stray && strict.Feed(
                      seed.data() + at, n, [](uint8_t) {}, [](ipclient::FragmentedMessage&&) {}) !=
                      ipclient::StrictFrameReader::Result::kOk) {
      Fail(std::string("the older reader refuses ") + name);
    }
  }
  // The count must match exactly, and includes control and type-of-service frames besides
  // messages. A frame too many fails as well, which would show that stray bytes were taken for
  // one.
  if (read != frames) Fail(std::string("the frame reader does not complete ") + name);
  Write(target, name, seed);
}

Bytes Frame(const Bytes& payload) {
  std::vector<uint8_t> out;
  ipclient::AppendFrame(out, payload.data(), payload.size());
  return out;
}

template <size_t N>
Bytes FromArray(const std::array<uint8_t, N>& a) {
  return Bytes(a.begin(), a.end());
}

Bytes Scrambled(const Bytes& plain) {
  ipclient::ScramblePrefix random;
  // A fixed pattern (5, 46, 87 and so on) in place of random bytes keeps the seed the same from
  // run to run. The scrambled form is longer than the plain text by this prefix.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<uint8_t>(i * 41 + 5);
  Bytes out(plain.size() + ipclient::kScramblePrefixSize);
  ipclient::Scramble(fuzz_station::kScrambleKey, random, plain.data(), plain.size(), out.data());
  return out;
}

void IpClientSeeds() {
  const char* target = "ipclient_frames_fuzz";
  // First byte: each read is 1 + b % 64 bytes; second: the tick moves b x 100 ms per read.
  const auto head = [](size_t readSize, uint32_t tickStepMs) {
    // Undoes the target's arithmetic: a read size of 64 is stored as 63, which gives 1 + 63 % 64 =
    // 64, and 20000 ms as 200. Read sizes must be 1 to 64, and tick steps multiples of 100 up to
    // 25500, to come back unchanged.
    return Bytes{static_cast<uint8_t>(readSize - 1), static_cast<uint8_t>(tickStepMs / 100)};
  };
  Bytes message(300);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>('A' + i % 26);

  // One byte for each read, so that the heads and payloads of all three frames are split at every
  // possible place.
  WriteStream(target, "byte_reads_control_and_message",
              Concat({head(1, 100), FromArray(ipclient::ControlFrame(ipclient::kControlKeepAliveAnswer)),
                      FromArray(ipclient::TypeOfServiceFrame(0)), Frame(Scrambled(Text("<alert id=\"7\"/>")))}),
              3);
  // The 300-byte message spans several 64-byte reads while the tick stands still. A plain and a
  // scrambled message both follow the frame that turns scrambling off.
  WriteStream(target, "large_reads_messages",
              Concat({head(64, 0), FromArray(ipclient::ControlFrame(ipclient::kControlScramblingOff)),
                      Frame(Text("plain message after scrambling off")), Frame(Scrambled(message))}),
              3);
  // 7E 00 00 00 00 7E is a head announcing a payload of no bytes. It is not counted: only the
  // frames around it make up the two expected. The stray flag is needed because of the text
  // between them.
  WriteStream(target, "stray_bytes_between_frames",
              Concat({head(8, 500), Text("noise"), Frame(Scrambled(Text("first"))), Bytes{0x7E, 0, 0, 0, 0, 0x7E},
                      Text("xx"), Frame(Scrambled(Text("second")))}),
              2, true);
  // The head announces 100 payload bytes, but only 10 are added. 6 + 10 = 16 bytes fill the first
  // read exactly, so the whole frames start with the second.
  Bytes unfinished{0x7E, 100, 0, 0, 0, 0x7E};
  unfinished.insert(unfinished.end(), 10, 0x55);
  // Reads of 16 bytes 20 s apart: the frame begun in the first is abandoned,
  // the two whole frames of the second are read.
  WriteStream(target, "stale_frame_then_whole",
              Concat({head(16, 20000), unfinished, FromArray(ipclient::ControlFrame(ipclient::kControlKeepAliveAnswer)),
                      FromArray(ipclient::TypeOfServiceFrame(0)), Bytes{0}}),
              2);
  const uint8_t identity[4] = {1, 2, 3, 4};
  // A single call returns the entire registration, which the reader takes as four frames.
  WriteStream(target, "registration", Concat({head(32, 100), FromArray(ipclient::CurrentRegistration(identity))}), 4);
}

// ---- users_fuzz: a typed password, then u2008 ----

UserRecord SeedUser(const char16_t* name, const char16_t* password, bool hashed) {
  UserRecord user{};
  SetUserName(user, name);
  if (hashed) {
    // The least number of iterations allowed keeps checking the password cheap for the target. The
    // salt is random, so the seeds with hashed users differ in their bytes after each run.
    if (!SetUserPassword(user, password, kMinPasswordIterations)) Fail("no random salt");
  } else {
    // The older form: the UTF-16 text itself, two bytes a character. The record was zeroed, so a
    // password shorter than the field is terminated.
    std::memcpy(user.password, password, std::char_traits<char16_t>::length(password) * 2);
  }
  return user;
}

void WriteUsersSeed(const char* name, const std::u16string& typed, std::vector<UserRecord> users, size_t tail = 0) {
  // Counts UTF-16 units, not bytes, and is one byte long, so a typed password may have at most 255
  // units. "secret" gives a 6 followed by 12 bytes, low byte first.
  Bytes bytes{static_cast<uint8_t>(typed.size())};
  for (char16_t unit : typed) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  for (UserRecord& user : users) {
    // The stored file holds scrambled records, and the scrambling works in place. That is why the
    // users are taken by value and the loop changes its own copies.
    ScrambleUserRecord(&user, sizeof user);
    const auto* raw = reinterpret_cast<const uint8_t*>(&user);
    bytes.insert(bytes.end(), raw, raw + sizeof user);
  }
  bytes.insert(bytes.end(), tail, 0x5A);
  Write("users_fuzz", name, bytes);
}

void UsersSeeds() {
  DataFolder = Station("fuzz_seeds_users");
  LoadDefaultStrings();
  WriteUsersSeed("hashed_right", u"secret", {SeedUser(u"Ann", u"secret", true)});
  // The typed text is neither user's password, so both records are tried in vain.
  WriteUsersSeed("hashed_wrong", u"guess", {SeedUser(u"Ann", u"secret", true), SeedUser(u"Bob", u"b", true)});
  // Two users of the same name, one with the older plain text and one hashed; the typed password
  // is that of the first.
  WriteUsersSeed("older_text", u"plain", {SeedUser(u"Old", u"plain", false), SeedUser(u"Old", u"other", true)});
  // The typed password is right for both users of this seed, so it is the rights and the failed
  // logins that are put to the test: a locked administrator, and an ordinary user locked after
  // five failures.
  UserRecord admin = SeedUser(u"Root", u"pw", true);
  admin.rights[kUserGlobalAdministrator] = 1;
  admin.rights[kUserLockedOut] = 1;
  UserRecord locked = SeedUser(u"Ann", u"pw", true);
  locked.rights[kUserLockedOut] = 1;
  locked.failedLogins = 5;
  WriteUsersSeed("locked", u"pw", {admin, locked});
  WriteUsersSeed("cut_tail", u"pw", {SeedUser(u"Ann", u"pw", true)}, 100);
}

// ---- controller_decoders_fuzz: the families' replies ----

// Byte 0 chooses the decoder and the unit, byte 1 the configured type; the
// information field follows (see the target).
// ---- orvalent_status_fuzz: Orvalent-NX/-PA status replies ----

// A 25-byte reply: flags, counts, functions, the input and status bits, the
// two stamps, firmware, the SD card byte, the fired input and the level.
Bytes OrvalentReply(uint8_t flags, uint8_t last, uint8_t states, uint8_t sd, uint8_t input) {
  // Counted from 0, the flags are byte 1, the input and status bits byte 9, the SD card byte 22,
  // the fired input 23 and the level 24. The stamps run minute, hour, day, month: 09:30 and 08:10
  // on 15 March.
  return Bytes{13, flags, 12, 0, 3, 0, 0, 255, last, states, 30, 9, 15, 3, 10, 8, 15, 3, 2, 1, 0, 7, sd, input, 55};
}

// Byte 0 sets up the unit, byte 1 the formatter's mode; see the target.
void OrvalentSeeds() {
  const char* target = "orvalent_status_fuzz";
  Write(target, "quiet_unit", Concat({Bytes{0x00, 0}, OrvalentReply(0, 255, 0x40, 3, 0)}));
  Write(target, "input_3_fired", Concat({Bytes{0x03, 3}, OrvalentReply(0x02, 3, 0x44, 0, 3)}));
  Write(target, "faults_with_check", Concat({Bytes{0xDF, 2}, OrvalentReply(0xA0, 5, 0x80, 0, 9)}));
  Bytes shortReply = OrvalentReply(0, 255, 0x40, 3, 0);
  // One byte short of a full reply: the level at the end is cut off, and the fields before it are
  // unchanged.
  shortReply.resize(24);
  Write(target, "short_reply", Concat({Bytes{0x40, 1}, shortReply}));
}

void ControllerSeeds() {
  const char* target = "controller_decoders_fuzz";
  Bytes yd4(122, 0);  // a YD-4 long form with a charger block and three batteries
  // Up to byte 63 this follows the long form of StatusInfo, with the stamps at 37 and 49 and the
  // years at 62 and 63. Byte 64 and after are the extension that StatusInfo's 64 bytes do not
  // have; its bytes mostly hold their own index, which makes a misplaced read easy to recognise.
  yd4[0] = 13, yd4[1] = 34, yd4[2] = 255, yd4[3] = 3, yd4[4] = 0xB7, yd4[5] = 0x46, yd4[11] = 0x02;
  yd4[37] = 30, yd4[38] = 12, yd4[39] = 5, yd4[40] = 6, yd4[49] = 10, yd4[50] = 12, yd4[51] = 5, yd4[52] = 6;
  yd4[53] = 6, yd4[61] = 1, yd4[62] = 26, yd4[63] = 26, yd4[64] = 0x13;
  for (size_t i = 65; i < 122; ++i) yd4[i] = static_cast<uint8_t>(i);
  Write(target, "siren_long_extension", Concat({Bytes{0x70, 0}, yd4}));
  Write(target, "siren_short_form", Concat({Bytes{0x00, 1}, Bytes{14, 3, 255, 12, 0x00, 0x00, 0x28, 0, 1, 0, 2, 30,
                                                                   12, 5, 6, 10, 12, 5, 6, 6, 1, 0, 0, 26, 26}}));
  Bytes ydntb(84, 0);
  ydntb[0] = 13, ydntb[1] = 48, ydntb[3] = 5, ydntb[11] = 0x03, ydntb[80] = 7, ydntb[81] = 60;
  Write(target, "siren_ydnt_b", Concat({Bytes{0x00, 0}, ydntb}));
  Write(target, "satellite_status", Concat({Bytes{0x01, 0}, Bytes{13, '3', 1, 0, 2, 0, 3, 0, 255, 7, 10, 12, 5, 6, 6,
                                                                   1, 0, 0, 0xCD, 0, 0x31}}));
  Bytes clock{11};
  // Eight 16-bit numbers, low byte first, in the order of SYSTEMTIME: year, month, weekday, day,
  // hour and the rest. 15 March 2026 is a Sunday, hence the weekday 0. With the kind byte the
  // field is 17 bytes long.
  for (uint16_t v : {2026, 3, 0, 15, 12, 0, 0, 0}) {
    clock.push_back(static_cast<uint8_t>(v & 0xFF));
    clock.push_back(static_cast<uint8_t>(v >> 8));
  }
  Write(target, "base_clock", Concat({Bytes{0x0A, 0}, clock}));
  // The kind byte alone, with no clock behind it.
  Write(target, "base_clock_empty", Bytes{0x02, 0, 11});
  Write(target, "identify_awaited", Bytes{0x0B, 0, 22, '3'});
  Bytes config(196, 0);
  config[0] = 23;
  for (size_t i = 4; i < 196; ++i) config[i] = static_cast<uint8_t>(i * 7);
  Write(target, "config_awaited", Concat({Bytes{0x0C, 0}, config}));
  Bytes report(104, 0);  // a voice siren's parameter report with every field
  report[0] = 18, report[2] = 0xC8, report[4] = 9, report[5] = 88, report[6] = 45, report[9] = 35, report[75] = 3;
  for (size_t i = 10; i < 104; ++i) {
    // Printable digits, '0' at byte 10 and '1' at byte 11, except in bytes 70 to 75. Those keep
    // their zeros, and byte 75 the 3 set above; without the exception that 3 would be overwritten.
    if (i < 70 || i > 75) report[i] = static_cast<uint8_t>('0' + i % 10);
  }
  Write(target, "parameter_report_awaited", Concat({Bytes{0x0D, 0}, report}));
  Bytes program(302, 0);  // a controller program with every tail
  program[0] = 20;
  for (size_t i = 1; i < 302; ++i) program[i] = static_cast<uint8_t>(i * 13);
  // Set after the fill, which would leave 0xFB here (295 x 13 = 3835, cut to a byte).
  program[295] = 0xCC;
  Write(target, "program_awaited", Concat({Bytes{0x0E, 0}, program}));
  // Here 0xFE, a count and a value stand for a run. The three leading bytes, 22 zeros, the four
  // characters, 200 zeros and 66 more come to 295, so the 0xCC lands at byte 295, as in the
  // program above.
  Write(target, "program_compressed_awaited",
        Bytes{0x0E, 2, 33, 0x03, 0xE8, 0xFE, 22, 0, '9', '1', '1', 'x', 0xFE, 200, 0, 0xFE, 66, 0, 0xCC, 1, 2, 3});
  // The cases of the run coding in one input: a run of five 'A', a doubled 0xFE for the byte
  // itself, a run of length zero, and a final 0xFE with neither count nor value after it.
  Write(target, "run_length", Bytes{0x07, 64, 0xFE, 5, 'A', 0xFE, 0xFE, 'B', 0xFE, 0, 'C', 'D', 0xFE});
}

// ---- nxbru_status_fuzz: the NXBRU unit's status replies ----

// Byte 0 chooses the unit's settings, byte 1 a last function and the
// formatter's mode; the information field follows (see the target).
Bytes NxbruReply(uint8_t flags, uint8_t fired, uint16_t activeInputs, uint8_t closedOutputs) {
  Bytes r(42, 0);
  r[0] = 13, r[1] = flags, r[2] = 5, r[4] = 2, r[7] = 255, r[8] = 3, r[9] = 0x40;
  r[10] = 30, r[11] = 12, r[12] = 15, r[13] = 3, r[14] = 5, r[15] = 11, r[16] = 15, r[17] = 3;
  r[18] = 2, r[19] = 0, r[20] = 7, r[21] = 1, r[22] = 0, r[23] = fired, r[24] = 55;
  // One byte for each of 16 inputs, where 0 marks an active one and 2 the others. 0x0801 has bits
  // 0 and 11 set, so bytes 25 and 36 become 0: inputs 1 and 12, the latter being the fired input
  // that seed names.
  for (size_t i = 0; i < 16; ++i) r[25 + i] = (activeInputs >> i & 1) != 0 ? 0 : 2;
  r[41] = closedOutputs;
  return r;
}

void NxbruSeeds() {
  const char* target = "nxbru_status_fuzz";
  Write(target, "all_open", Concat({Bytes{0x13, 2}, NxbruReply(0x00, 0, 0, 0)}));
  Write(target, "fired_input_12", Concat({Bytes{0x7F, 4}, NxbruReply(0xA2, 12, 0x0801, 0x05)}));
  // The information field is ten bytes long, so it ends just before the first stamp, which a full
  // reply has at byte 10.
  Write(target, "short_reply", Bytes{0x10, 3, 14, 0x02, 1, 0, 1, 0, 0, 7, 7, 0});
}

// ---- config_upload_fuzz: configuration uploads ----

// An upload image of entries 1..count, each with a tone, a code text and a
// short program, and the priority section when the image is long enough.
Bytes UploadImage(size_t length, size_t count, const Bytes& program) {
  Bytes image(length, 0);
  for (size_t e = 1; e <= count; ++e) {
    // Entries are 36 bytes each, in two groups. Entry 50 starts at 1764 and ends at 1800; entry 51
    // starts at 1951, and entry 200 at 1951 + 36 x 149 = 7315, ending at 7351.
    const size_t at = e <= 50 ? 36 * (e - 1) : 1951 + 36 * (e - 51);
    // An entry that would not fit whole is left out together with those after it, so a count too
    // large for the length does not write past the image.
    if (at + 36 > length) break;
    image[at + 1] = static_cast<uint8_t>(e);
    std::memcpy(image.data() + at + 4, "12#x", 4);
    // The program starts 16 bytes into the entry, which leaves it 20. A longer one would run into
    // the next entry, or past the end of the image in the last.
    std::copy(program.begin(), program.end(), image.begin() + static_cast<long>(at + 16));
  }
  // Lies in the gap between the two groups of entries; 1804 is the least length that holds its
  // three bytes.
  if (length >= 1804) std::memcpy(image.data() + 1801, "CAE", 3);
  if (length >= 7607) {
    // Byte 7351 directly follows entry 200. The 200 bytes behind it take the values 0 to 4 in
    // turn.
    image[7351] = 0xCC;
    for (size_t i = 0; i < 200; ++i) image[7352 + i] = static_cast<uint8_t>(i % 5);
  }
  return image;
}

// Byte 0 chooses the path and the unit; see the target.
void ConfigUploadSeeds() {
  const char* target = "config_upload_fuzz";
  const Bytes image = UploadImage(1951, 50, {0x45, 0x52, 0x10, 0xA0, 128, 34, 0xC5, 0x01, 0x80, 48, 3});
  // Blocks: [length][offset lo, offset hi, last flag, data], literal bytes with 0xFE doubled.
  Bytes blocks{0x00};
  const auto block = [&](uint16_t offset, bool last, size_t from, size_t to) {
    Bytes info{static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(last)};
    for (size_t i = from; i < to; ++i) {
      info.push_back(image[i]);
      // A lone 0xFE would start a run, so as data it is written twice.
      if (image[i] == 0xFE) info.push_back(0xFE);
    }
    // The block's length is a single byte. 200 data bytes and the three in front make 203, which
    // leaves room for 52 doubled bytes.
    if (info.size() > 255) Fail("config upload seed block too long");
    blocks.push_back(static_cast<uint8_t>(info.size()));
    blocks.insert(blocks.end(), info.begin(), info.end());
  };
  // 1951 bytes make ten blocks; the last starts at offset 1800, holds 151 bytes and carries the
  // last flag.
  for (size_t at = 0; at < image.size(); at += 200) {
    block(static_cast<uint16_t>(at), at + 200 >= image.size(), at, std::min(at + 200, image.size()));
  }
  Write(target, "blocks", blocks);
  // The first block is a run of 40 zeros, and the second goes on at offset 40 with the last flag,
  // a doubled 0xFE, 1 and 2. The final 0x45 lies outside both lengths, as a byte left over.
  Write(target, "blocks_with_runs", Bytes{0x00, 6, 0, 0, 0, 0xFE, 40, 0x00, 7, 40, 0, 1, 0xFE, 0xFE, 1, 2, 0x45});
  // One frame: the kind-19 scheme, a count after every 0x00 and 'x'.
  Bytes quiet{0x01};
  for (size_t i = 0; i < 400; ++i) {
    quiet.push_back(image[i]);
    // A zero or an 'x' is followed by its count, here 1 each time, even where zeros repeat. Real
    // runs come at the end: three of 200 zeros, which bring the 400 bytes to 1000.
    if (image[i] == 0 || image[i] == 'x') quiet.push_back(1);
  }
  quiet.insert(quiet.end(), {0x00, 200, 0x00, 200, 0x00, 200});
  Write(target, "one_frame", quiet);
  Write(target, "image_yd8", Concat({Bytes{0x02}, image}));
  Write(target, "image_no_staging", Concat({Bytes{0x42}, image}));  // bit 6: rtu_temp.ini missing
  // 7607 bytes is the least length for which UploadImage adds the priority section. The next seed
  // stops at 7351, exactly behind entry 200, and so has none.
  Write(target, "image_full_newer", Concat({Bytes{0x12}, UploadImage(7607, 200, {0x40, 0xB0, 12, 0x1C, 2, 0x1D})}));
  Write(target, "image_ydnt_b_amp_zone", Concat({Bytes{0x0E}, UploadImage(7351, 200, {0xC1, 0xFF, 0x7F, 0xA0, 9})}));
  // The blocks built above without their first byte, which chose the path; 0x20 takes its place.
  // The size test keeps begin() + 1 from passing the end.
  Write(target, "image_not_awaited", Concat({Bytes{0x20}, blocks.size() > 1 ? Bytes(blocks.begin() + 1, blocks.end())
                                                                             : Bytes{}}));
}

// ---- wave_file_fuzz: WAV files, after a byte that chooses the path ----

Bytes WaveFile(uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data, uint32_t declared) {
  Bytes w;
  const auto put = [&w](uint64_t v, int n) {
    // Low byte first, as WAV files store numbers; only the lowest n bytes are kept.
    for (int i = 0; i < n; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto text = [&w](const char* t) { w.insert(w.end(), t, t + 4); };
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  text("RIFF");
  // The length behind this field: 4 bytes of "WAVE", 24 of the format chunk, 8 of the data chunk's
  // head, and the data itself. It is computed from the real data, whatever is declared below.
  put(36 + data.size(), 4);
  text("WAVE");
  text("fmt ");
  put(16, 4);
  put(1, 2);
  put(channels, 2);
  put(rate, 4);
  // Bytes per second, multiplied in 64 bits before it is cut to four bytes. For 44100 Hz stereo
  // with 16 bits the alignment is 4 and the result 176400.
  put(uint64_t{rate} * align, 4);
  put(align, 2);
  put(bits, 2);
  text("data");
  // Comes from the caller and need not match the data, so that a file can claim more than it
  // holds.
  put(declared, 4);
  w.insert(w.end(), data.begin(), data.end());
  return w;
}

void WaveSeeds() {
  const char* target = "wave_file_fuzz";
  Bytes ramp(600);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i * 7);
  const uint32_t n = static_cast<uint32_t>(ramp.size());
  Write(target, "linear_11025_mono8", Concat({Bytes{0}, WaveFile(1, 11025, 8, ramp, n)}));
  Write(target, "linear_8000_mono8", Concat({Bytes{0}, WaveFile(1, 8000, 8, ramp, n)}));
  Write(target, "linear_44100_stereo16", Concat({Bytes{0}, WaveFile(2, 44100, 16, ramp, n)}));
  Write(target, "mulaw_22050_mono16", Concat({Bytes{2}, WaveFile(1, 22050, 16, ramp, n)}));
  Write(target, "route1_stereo8", Concat({Bytes{1}, WaveFile(2, 11025, 8, ramp, n)}));
  // Claims nearly 4 GB of data where 600 bytes follow. An offset and this length added in 32 bits
  // would wrap round.
  Write(target, "data_past_the_end", Concat({Bytes{0}, WaveFile(1, 8000, 8, ramp, 0xFFFFFFF0u)}));
}

// ---- voice_names_fuzz: voice.txt texts ----

Bytes Utf16Le(std::u16string_view text, bool bom) {
  Bytes out;
  if (bom) out = {0xFF, 0xFE};
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

void VoiceSeeds() {
  const char* target = "voice_names_fuzz";
  std::u16string full;
  for (uint32_t m = 1; m <= 300; ++m) {
    // Leaves out 255 and 256, so the numbers jump from 254 to 257 and run on to 300.
    if (m != 255 && m != 256) full += platform::FormatW(u"%u Message %u\r\n", m, m);
  }
  const struct {
    const char* name;
    std::u16string text;
    bool bom;
  } kSeeds[] = {{"voice_named", u"1 Fire\r\n2 Flood\r\n3 All clear\r\n", true},
                {"voice_no_mark", u"1 Fire\n2 Flood", false},
                {"voice_gaps", u"1 Fire\r\nnot a number\r\n7 Seven\r\n", true},
                {"voice_past_254", full, true}};
  for (const auto& seed : kSeeds) {
    const Bytes bytes = Utf16Le(seed.text, seed.bom);
    const auto names = ParseVoiceNames(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Message 1 has a name in each of the four texts, and "001" is what VoiceName gives for a
    // message without one. The seed that runs past 254 is written whatever the parser makes of it.
    if (VoiceName(names, 1) == u"001" && std::string_view(seed.name) != "voice_past_254") Fail("voice seed unnamed");
    Write(target, seed.name, bytes);
  }
}

// ---- intercom_grid_fuzz: intercom_grid.dat, four 44-byte column records ----

void IntercomGridSeeds() {
  const char* target = "intercom_grid_fuzz";
  Bytes whole(4 * kIntercomGridRecordBytes, 0);
  const int32_t widths[4] = {60, 300, 140, 100};
  const int32_t orders[4] = {1, 2, 0, 3};
  for (size_t c = 0; c < 4; ++c) {
    // Within each 44-byte record only two fields are set: the width at byte 8 and the column's
    // place at byte 28, both as 32-bit numbers. The places 1, 2, 0, 3 differ from the records' own
    // order.
    std::memcpy(whole.data() + c * kIntercomGridRecordBytes + 8, &widths[c], 4);
    std::memcpy(whole.data() + c * kIntercomGridRecordBytes + 28, &orders[c], 4);
  }
  // The fourth record being present is taken as proof that the whole file was read.
  if (!ParseIntercomGrid(whole.data(), whole.size())[3].present) Fail("grid seed not whole");
  Write(target, "grid_whole", whole);
  // 110 = 2 x 44 + 22: two whole records and half of a third.
  Write(target, "grid_two_and_a_half", Bytes(whole.begin(), whole.begin() + 110));
  Write(target, "grid_empty", Bytes{});
}

// ---- api_forms_fuzz: the mode byte, then a form-encoded "rtus=" text ----

void ApiFormSeeds() {
  const char* target = "api_forms_fuzz";
  const struct {
    const char* name;
    uint8_t mode;
    // Form-encoded: %2C is a comma and + a blank, so the first text lists 5, 7 and 300. Among the
    // others are a zero and a negative number, an empty list, a different field name, and an
    // escape cut after one digit.
    std::string_view text;
  } kSeeds[] = {{"rtus_virtual", 1, "rtus=5%2C7%2C300"},
                {"rtus_actual_blanks", 2, "rtus=+1,2,+19,0,-3"},
                {"rtus_event", 0, "rtus=3"},
                {"rtus_empty", 1, "rtus="},
                {"not_rtus", 2, "rtu=1"},
                {"bad_escape", 1, "rtus=1%2"}};
  for (const auto& seed : kSeeds) {
    Bytes bytes{seed.mode};
    bytes.insert(bytes.end(), seed.text.begin(), seed.text.end());
    Write(target, seed.name, bytes);
  }
}

// ---- rtu_record_load_fuzz: two choice bytes, then an RTU record ----

void RtuRecordLoadSeeds() {
  const char* target = "rtu_record_load_fuzz";
  const auto record = [](const char* type, auto&& fill) {
    RtuRecord r;
    // memset also clears bytes between fields, which matters because the record is written out as
    // it lies in memory.
    std::memset(&r, 0, sizeof r);
    std::strcpy(r.numberText, "005");
    std::strcpy(r.unitType, type);
    std::strcpy(r.autoStatusReporting, "ENABLED");
    std::strcpy(r.acFailReporting, "DISABLED");
    std::strcpy(r.frontPorchText, "250");
    std::strcpy(r.allCallRepeater, "010");
    std::strcpy(r.longitude, "-93.265011");
    std::strcpy(r.latitude, "44.977753");
    // Four bytes, so the NUL goes along with the three digits. The second relay is three blanks,
    // which differs from the zeroed ones after it.
    std::memcpy(r.relayRoute1[0], "012", 4);
    std::memcpy(r.relayRoute1[1], "   ", 4);
    // Runs last, so a seed can overwrite the common values. The final one does: it fills the front
    // porch text and the first relay route to their ends with digits, leaving no NUL in them.
    fill(r);
    return r;
  };
  const struct {
    const char* name;
    uint8_t modes, flags;
    RtuRecord rec;
  } kSeeds[] = {
      {"controller_tcp_satellite", 0x09, 0x00, record("KTW 3917", [](RtuRecord& r) {
         std::strcpy(r.channel1IpAddress, "10.0.0.5:4001");
         r.optionBits = 0x03;
         r.channelMask = 0x02;
         r.channelStates[0].flags = 0x04;
       })},
      {"ip_unit_routed_mapped", 0xC0, 0x01, record("Orvalent-NX400", [](RtuRecord& r) {
         r.firstPeer = 901;
         r.secondPeer = 902;
         r.hasSdCard = 1;
       })},
      {"satellite_terminal_client", 0x02, 0x02, record("DIV-800", [](RtuRecord& r) {
         std::strcpy(r.satelliteTerminalId, "01234567SKY");
         std::memcpy(r.relayRoute2[3], "600", 4);
       })},
      {"voice_siren_unterminated", 0x00, 0x01, record("YD-4", [](RtuRecord& r) {
         std::memset(r.frontPorchText, '9', sizeof r.frontPorchText);
         std::memset(r.relayRoute1, '7', sizeof r.relayRoute1);
         r.lithiumBatteryFlags = 0x03;
       })},
  };
  for (const auto& seed : kSeeds) {
    Bytes bytes{seed.modes, seed.flags};
    const auto* p = reinterpret_cast<const uint8_t*>(&seed.rec);
    bytes.insert(bytes.end(), p, p + sizeof seed.rec);
    Write(target, seed.name, bytes);
  }
}

void RemoveScratch() {
  // The error code is ignored, but it selects the form that does not throw; an exception leaving
  // an atexit handler would terminate the program.
  std::error_code ec;
  for (const std::string& folder : g_scratch) std::filesystem::remove_all(folder, ec);
}

}  // namespace

// alarms_fuzz: a chosen time (seconds into 2026, the daylight-saving byte),
// then alarms.dat: every kind of alarm, holidays on the chosen date, PA paths.
void AlarmSeeds() {
  const char* target = "alarms_fuzz";
  // The size says how much of the file is copied, so that a shortened alarms.dat can be made from
  // the same record. It must not exceed sizeof(AlarmFile).
  const auto seed = [&](const char* name, uint32_t seconds, uint8_t dst, const AlarmFile& file, size_t size) {
    Bytes out(5);
    std::memcpy(out.data(), &seconds, 4);
    out[4] = dst;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&file);
    out.insert(out.end(), bytes, bytes + size);
    Write(target, name, out);
  };
  auto file = std::make_unique<AlarmFile>();
  std::memset(file.get(), 0, sizeof(AlarmFile));
  // 66 full days and two and a half hours, 5,711,400 seconds. In the United States clocks go
  // forward on this night, and 02:30 falls in the hour that is skipped.
  const uint32_t chosen = (31 + 28 + 7) * 86400 + 2 * 3600 + 30 * 60;  // March 8th, 02:30
  for (uint32_t s = 0; s < kAlarmSlots; ++s) {
    AlarmSlot& a = file->alarms[s];
    // The remainders by 3, 4, 5, 7 and 10 drift against each other, so neighbouring slots combine
    // the fields differently. Slot 7 gets recurrence 2, weekdays 0x41, week 2, is disabled (7 % 4
    // = 3), and has the time 11:49.
    a.recurrence = static_cast<uint8_t>(1 + s % 3);
    a.weekdays = static_cast<uint8_t>(s % 3 == 1 ? 0x41 : s % 7);
    a.week = static_cast<uint8_t>(s % 5);
    a.enabled = static_cast<uint16_t>(s % 4 != 3);
    // Four slots out of five have the plain kind 0. The fifth gets 1 or 2 by turns: slot 4 gives
    // 1, slot 9 gives 2.
    a.timeKind = static_cast<uint16_t>(s % 5 == 4 ? 1 + s % 2 : 0);
    a.offsetSign = static_cast<uint16_t>(s % 2);
    a.time.wHour = static_cast<uint16_t>((s * 5) % 24);
    a.time.wMinute = static_cast<uint16_t>((s * 7) % 60);
    a.destinationKind = static_cast<uint8_t>(s % 4);
    std::snprintf(a.destinationNumber, sizeof a.destinationNumber, "%u", 1 + s % 12);
    const uint32_t actions[] = {1, 150, 201, kAlarmPaWave, kAlarmCancel, 10001, 10050, kAlarmTemplateBase, 0, 1005};
    a.recurringAction = actions[s % 10];
    // Reads the same table three places further on, so a slot's holiday action differs from its
    // recurring one: slot 0 has 1 and the wave action, slot 7 the template base and 1.
    a.holidayAction = actions[(s + 3) % 10];
    if (a.recurringAction == kAlarmPaWave) std::strcpy(file->recurringWave[s], "/media/siren.wav");
    // Every third slot has one low bit set, chosen by its number, along with the twelve highest
    // bits; slot 3 gets 0xFFF00008. The other slots have no holiday.
    file->holidayMask[s] = s % 3 == 0 ? (1u << (s % 20)) | 0xFFF00000u : 0;
  }
  for (uint32_t i = 0; i < kHolidays; ++i) {
    // The days 7, 8 and 9 March take turns, so every third holiday falls on the chosen date and
    // the others just beside it. The index also serves as the hour.
    file->holidays[i].date = {2026, 3, 0, static_cast<uint16_t>(7 + i % 3), static_cast<uint16_t>(i), 15, 0, 0};
  }
  seed("every_kind", chosen, 1, *file, sizeof(AlarmFile));
  // The same alarms a hundred days later, on June 16th, with the daylight-saving byte 0.
  seed("every_kind_no_dst", chosen + 86400 * 100, 0, *file, sizeof(AlarmFile));
  seed("short_file", chosen, 0, *file, 3360 + 100);
}

// ---- orvalent_config_fuzz: the IP units' read-back ----

// Byte 0 chooses the path and the unit; see the target.
void OrvalentConfigSeeds() {
  const char* target = "orvalent_config_fuzz";
  Bytes image(1018 + 950, 0);
  const Bytes program{32, 48, 5, 0x53, 0x10, 30, 5, 5, 60, 0, 53, 0x85, 0xA0, 3, 0xB0, 60, 28, 2, 29};
  // 50 programs in slots of 20 bytes fill the first 1000 bytes. The program has 19, so each slot
  // ends in a zero.
  for (size_t f = 0; f < 50; ++f) std::copy(program.begin(), program.end(), image.begin() + static_cast<long>(20 * f));
  image[1006] = 2;
  image[1010] = 1;
  // The first entry behind the 1018-byte front part has its code text at 4 and its program at 16,
  // as in UploadImage.
  std::memcpy(image.data() + 1018 + 4, "12#x", 4);
  std::memcpy(image.data() + 1018 + 16, "TOR", 3);
  // Blocks: [length lo][length hi][last flag, offset lo, offset hi, data], 0xFE doubled.
  Bytes blocks{0x10};  // LN300, awaited
  // 1968 bytes make four blocks, the last with 468. Unlike the blocks of ConfigUploadSeeds, these
  // have a two-byte length, put the last flag before the offset, and mark the last block with 255.
  for (size_t at = 0; at < image.size(); at += 500) {
    const size_t to = std::min(at + 500, image.size());
    Bytes info{static_cast<uint8_t>(to >= image.size() ? 255 : 0), static_cast<uint8_t>(at & 0xFF),
               static_cast<uint8_t>(at >> 8)};
    for (size_t i = at; i < to; ++i) {
      info.push_back(image[i]);
      if (image[i] == 0xFE) info.push_back(0xFE);
    }
    blocks.push_back(static_cast<uint8_t>(info.size() & 0xFF));
    blocks.push_back(static_cast<uint8_t>(info.size() >> 8));
    blocks.insert(blocks.end(), info.begin(), info.end());
  }
  Write(target, "blocks_ln300", blocks);
  // One block of nine bytes: the last flag, offset 0, a run of 200 ones, a doubled 0xFE and a 32.
  Write(target, "blocks_runs_nx", Bytes{0x00, 9, 0, 255, 0, 0, 0xFE, 200, 1, 0xFE, 0xFE, 32});
  Write(target, "image_nx400", Concat({Bytes{0x09}, image}));
  // A run of twenty 7s, a 1 and a doubled 0xFE, then a single 0xFE with nothing after it.
  Write(target, "expand", Bytes{0x02, 16, 0, 0xFE, 20, 7, 1, 0xFE, 0xFE, 0xFE});
}

// ---- rtu_programming_fuzz: a tone file and rtu.ini key texts ----

// Byte 0 the unit type, byte 1 the record's options, then the tone file's
// length, the tone file and the key lines; see the target.
void RtuProgrammingSeeds() {
  const char* target = "rtu_programming_fuzz";
  const std::string tone = testing_support::NumberedToneFile(7);
  const Bytes keys = Text(
      "Code01_Opcode01=9\nCode01_String01=Digital Voice-20\nCode01_Opcode02=45\nCode01_String02=Relay 1 Cycle-2,3,500\n"
      "Code02_Opcode01=24\nCode02_String01=Amp / Zone-1010000000000001\nCode02_Opcode02=38\n"
      "Code02_String02=Radio PTT On-5,S\nCode51_Opcode01=22\nCode51_String01=Power Attenuation-06 db\n"
      "input1=7\ninput_polarity16=1\nCode02_Priority=3\n");
  // The tone file's length goes into two bytes, low byte first, so the file must be shorter than
  // 65536 bytes. The first two bytes are filled in for each seed below.
  const Bytes head = {0, 0, static_cast<uint8_t>(tone.size() & 0xFF), static_cast<uint8_t>(tone.size() >> 8)};
  const char* names[] = {"ip_nx", "ip_nx400", "ip_nxbru", "ip_ln300", "ip_pa", "slot_electronic",
                         "slot_whelen", "code_ydnt_b", "code_yd5", "code_tq", "code_base", "digital_radio"};
  for (uint8_t t = 0; t < 12; ++t) {
    Bytes seed = head;
    seed[0] = t;
    // Three fields in one byte: bits 0 and 1, bits 2 and 3, and bit 4. For type 7 they are 1, 3
    // and 1, which gives 0x1D. Their cycles differ, so the option bytes vary along with the unit
    // types.
    seed[1] = static_cast<uint8_t>(t % 3 | (t % 4) << 2 | (t % 2) << 4);
    Write(target, names[t], Concat({seed, Bytes(tone.begin(), tone.end()), keys}));
  }
  // The declared length is 200 and matches the 200 bytes given, so the key lines still start where
  // they should although the tone file is cut.
  Write(target, "short_tone_file", Concat({Bytes{8, 0x12, 200, 0}, Bytes(tone.begin(), tone.begin() + 200), keys}));
}

// Implode streams: a short text, records with long copies, and a run.
void ExplodeSeeds() {
  const char* target = "explode_fuzz";
  const auto packed = [](const Bytes& plain) {
    // Leaves an eighth and 16 bytes over for data that grows when packed: 1200 bytes get a buffer
    // of 1366.
    Bytes out(plain.size() + plain.size() / 8 + 16);
    const uint32_t n = platform::CompressBuffer(plain.data(), out.data(), uint32_t(plain.size()), uint32_t(out.size()));
    out.resize(n);
    Bytes back(plain.size());
    // A length of 0 is how a failed packing shows, and is tested before anything is unpacked. The
    // unpacked size and content must both match the original.
    if (n == 0 || platform::DecompressBuffer(out.data(), back.data(), n, uint32_t(back.size())) != plain.size() ||
        back != plain)
      Fail("explode seed");
    return out;
  };
  Write(target, "text", packed(Text("AIAIAIAIAIAIA")));
  Bytes records;
  for (int i = 0; i < 40; ++i) {
    // Forty slots of 96 bytes that differ only in the number and in byte 64; the repeated words
    // and zeros give the packer long copies. The name has at most 22 characters and does not reach
    // byte 64.
    Bytes slot(96, 0);
    const std::string name = "Siren " + std::to_string(i + 1) + " Hillside road";
    std::memcpy(slot.data(), name.data(), name.size());
    slot[64] = static_cast<uint8_t>(i * 7);
    records.insert(records.end(), slot.begin(), slot.end());
  }
  Write(target, "records", packed(records));
  Write(target, "run", packed(Bytes(1200, 0)));
}

// ---- ip_client_list_fuzz: the server byte, then a client list ----

void IpClientListSeeds() {
  const auto seed = [](const char* name, uint8_t server, const char* json) {
    Write("ip_client_list_fuzz", name, Concat({Bytes{server}, Text(json)}));
  };
  // The second ip is above 2147483647, so it does not fit a signed 32-bit number. The two entries
  // also differ in isUDP, and the second has a time of 0.
  seed("two_units", 0,
       R"([{"unitId":5,"ip":167772161,"isUDP":false,"unixTime":1773576000},)"
       R"({"unitId":999,"ip":3232235777,"isUDP":true,"unixTime":0}])");
  seed("empty_list", 1, "[]");
  // Texts where numbers belong, a fraction for the time, the unit numbers 0 and 1000, and list
  // members that are not objects at all.
  seed("wrong_types", 0, R"([{"unitId":"7","ip":"10.0.0.1","isUDP":1,"unixTime":1.5},{"unitId":1000},{"unitId":0},3,null])");
  seed("not_a_list", 1, R"({"unitId":5})");
  seed("missing_members", 0, R"([{"unitId":42},{"ip":16909060},{}])");
}

// ---- ip_link_message_fuzz: link and kind byte, then one IpLinkMessage ----

Bytes LinkMessage(std::initializer_list<std::pair<const char*, Bytes>> pairs) {
  Bytes out;
  // Lengths and the number of pairs are four bytes each, low byte first.
  auto put = [&out](size_t n) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  };
  // The number of pairs comes first, then each key and value behind its own length. The fall-back
  // message, with the one pair "~C" and "FB", takes 4 + 4 + 2 + 4 + 2 = 16 bytes.
  put(pairs.size());
  for (const auto& [key, value] : pairs) {
    put(std::strlen(key));
    out.insert(out.end(), key, key + std::strlen(key));
    put(value.size());
    out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

void IpLinkMessageSeeds() {
  const char* target = "ip_link_message_fuzz";
  // First byte: bits 0-1 the link, bits 2.. the server kind (mod 3).
  const auto on = [](uint8_t link, uint8_t kind, const Bytes& message) {
    // The link must stay below 4, or it would spill into the kind. The answer seed, with link 2
    // and kind 2, gets 2 | 8 = 10.
    return Concat({Bytes{static_cast<uint8_t>(link | (kind << 2))}, message});
  };
  Write(target, "data", on(0, 0, LinkMessage({{"I", Bytes{12, 0}}, {"~C", Text("D")}, {"P", Text("frame")}})));
  Write(target, "hotkey", on(0, 0, LinkMessage({{"~C", Text("D")}, {"P", Concat({Bytes{'H', 'o', 't', 'k', 'e', 'y', 0}, Bytes(20, 0), Bytes{0, 'S', 'R', 'C', 0x86, 0x03}})}})));
  Write(target, "audio", on(1, 0, LinkMessage({{"~C", Text("A")}, {"P", Bytes(64, 0x7F)}})));
  Write(target, "file", on(0, 0, LinkMessage({{"~C", Text("F")}, {"P", Text("file bytes")}})));
  Write(target, "clients", on(1, 0, LinkMessage({{"~C", Text("L")}, {"P", Text("[{\"id\":901}]")}})));
  Write(target, "server_list", on(0, 0, LinkMessage({{"~C", Text("SL")}, {"S", Text(";b.example:16887;c:1")}})));
  Write(target, "fall_back", on(0, 1, LinkMessage({{"~C", Text("FB")}})));
  Write(target, "answer", on(2, 2, LinkMessage({{"~C", Text("~RSP")}, {"E", Bytes{0, 0, 0, 0}}})));
}

// ---- sync_file_fuzz: received peer file messages ----

// A head and a file in the clear (form 1), or a head and a patch of the
// settings record at an offset (form 2); the target compresses them.
Bytes SyncHead(const char* name, const char* sender) {
  // 37 zeroed bytes: the 11 letters of the marker and a NUL, the file name from byte 12, the
  // sender from byte 32. A name is cut at 20 bytes, where it would touch the sender with no NUL
  // between; the names used here are shorter.
  Bytes head(37, 0);
  std::memcpy(head.data(), "FILE_HEADER", 11);
  std::memcpy(head.data() + 12, name, std::min<size_t>(std::strlen(name), 20));
  std::memcpy(head.data() + 32, sender, std::min<size_t>(std::strlen(sender), 3));
  return head;
}

void SyncFileSeeds() {
  const char* target = "sync_file_fuzz";
  Write(target, "tts_txt", Concat({{1}, SyncHead("tts.txt", "905"), Text("1 Fire\r\n2 Flood\r\n")}));
  Write(target, "map_bmp", Concat({{1}, SyncHead("Harbour.bmp", "905"), Text("BM")}));
  Write(target, "zone_dat_short", Concat({{1}, SyncHead("zone.dat", "905"), Text("0123456789")}));
  // A path that leads out of the folder, under a name that is not one of the station's files.
  Write(target, "not_on_the_list", Concat({{1}, SyncHead("../x", "905"), Text("x")}));
  Write(target, "own_message", Concat({{1}, SyncHead("tts.txt", "901"), Text("mine")}));
  Write(target, "varnett_ini",
        Concat({{1}, SyncHead("varnett.ini", "905"),
                Text("[system]\r\nWatchdog=7\r\nmaster=001-002-003-004-005-006-007-008-009-010-011-012-013-014-015-016"
                     "\r\n[rest]\r\npassword=remote\r\n[encryption]\r\nkey=v2:AAAA\r\n")}));
  // The offset is four bytes, low byte first: here 30, where a single character is replaced. The
  // next seed's A0 52 01 00 is 86688, and puts two bytes there.
  Write(target, "base_dat_rtu_count", Concat({{2}, SyncHead("base.dat", "905"), {30, 0, 0, 0}, Text("3")}));
  Write(target, "base_dat_security_code", Concat({{2}, SyncHead("base.dat", "905"), {0xA0, 0x52, 0x01, 0x00}, {0x42, 0x42}}));
}

// ---- migration_fuzz: a small file of each older layout, after its selector ----

void MigrationSeeds() {
  const char* target = "migration_fuzz";
  const auto seed = [&](const char* name, uint8_t selector, Bytes body) {
    // The selector goes in front of the file. The body is taken by value, so a caller's buffer is
    // left as it was.
    body.insert(body.begin(), selector);
    Write(target, name, body);
  };
  // Two records of 104 bytes, zero except for the names at their start and one password 20 bytes
  // in. The second user has no password.
  Bytes users(2 * 104);
  std::memcpy(users.data(), "Ann", 3);
  std::memcpy(users.data() + 20, "pw", 2);
  std::memcpy(users.data() + 104, "Bob", 3);
  seed("users_104", 0, users);
  // Two whole records of 136 bytes and a third that breaks off after 20. The text in the first has
  // an accented letter as one byte, 0xE9, as code page 1252 writes it.
  Bytes log(2 * 136 + 20);
  std::memcpy(log.data(), "0000001", 7);
  std::memcpy(log.data() + 80, "Caf\xe9", 4);
  seed("system_log_136", 1, log);
  // The name is filled up to 20 bytes with zeros, and only two bytes of the next field follow.
  seed("zones_legacy", 2, Concat({Text("North"), Bytes(15), Text("12")}));
  Bytes alarms4400(4400);
  alarms4400[3] = 1;
  alarms4400[272] = 1;
  seed("system_alarms_4400", 5, alarms4400);
  Bytes alarms4500(4500);
  std::memcpy(alarms4500.data(), "UUUU", 4);
  seed("system_alarms_4500", 5, alarms4500);
  Bytes legacyAlarm(14);
  legacyAlarm[0] = 52;
  legacyAlarm[1] = 1;
  std::memcpy(legacyAlarm.data() + 3, "07:45", 5);
  seed("alarms_legacy", 6, legacyAlarm);
  Bytes schedule(33960);
  schedule[0] = 1;
  schedule[2] = 52;
  seed("alarms_33960", 7, schedule);
  seed("alarms_34440", 7, Bytes(34440, 0));
  seed("templates_short", 8, Bytes(1000, 0));
  seed("hot_keys_short", 9, Bytes(30 * 40, 0));
  Bytes rights(1128);
  rights[68] = 0xFF;
  seed("user_rights", 11, rights);
  seed("text_8bit", 12, Text("001 Fire\r\n002 Caf\xe9\r\n"));
  seed("text_utf16", 12, Bytes{0xFF, 0xFE, 'A', 0});
  // base.dat of 2,300,000 bytes (86,690 + 2,213,310), a code name repeated.
  seed("base_dat_old", 14, Concat({{0xBE, 0xC5, 0x21, 0x00}, Text("07 Alert-180")}));
  // Ten 25,000-byte RTU records (66 + 24,934).
  seed("rtu_dat_old", 15, Concat({{9, 0x66, 0x61}, Text("001Site ARM")}));
}

// ---- smtp_reply_fuzz, mail_recipients_fuzz, mime_base64_fuzz: the e-mail library ----

void EmailSeeds() {
  // A whole dialogue with a login and one refused recipient, and a two-line
  // greeting with HELO after a refused EHLO and no AUTH.
  Write("smtp_reply_fuzz", "dialogue",
        Text("220 mail.test ESMTP\r\n250-mail.test\r\n250-AUTH LOGIN\r\n250 STARTTLS\r\n334 VXNlcm5hbWU6\r\n"
             "334 UGFzc3dvcmQ6\r\n235 ok\r\n250 ok\r\n250 ok\r\n550 no\r\n354 go\r\n250 queued\r\n221 bye\r\n"));
  // Replies come in a fixed order and do not depend on what is sent, so each line has to stand
  // where the dialogue would ask for it.
  Write("smtp_reply_fuzz", "helo_no_auth",
        Text("220-first\r\n220 second\r\n500 what\r\n250 ok\r\n502 no\r\n250 ok\r\n250 ok\r\n250 ok\r\n"
             "354 go\r\n250 ok\r\n221 bye\r\n"));
  Write("mail_recipients_fuzz", "plain", Text("a@x.org;b@y.org"));
  // The final ";" leaves an empty third entry, and the second begins with a blank.
  Write("mail_recipients_fuzz", "named", Text("Ann Lee <ann@x.org>; bob@y.org;"));
  // The list is cut at each ";" first, so the second entry has a "<" with no ">" after it, and in
  // the third the ">" comes before the "<".
  Write("mail_recipients_fuzz", "unclosed", Text("a@x.org;Bad <b@y.org;x> <y"));
  // Groups ending in one and in two "=", the first of them in the middle of the text, where more
  // characters still follow.
  Write("mime_base64_fuzz", "padded", Text("QUJD//4=gA=="));
  Write("mime_base64_fuzz", "line", Text("SGVsbG8sIHdvcmxkIQ=="));
}

// ---- alert_assist_layout_fuzz, button_keys_fuzz, staging_update_fuzz ----

void AlertAssistSeeds() {
  Write("alert_assist_layout_fuzz", "layout_24",
        Text("IDD_SCREEN24 DIALOGEX 0, 0, 500, 300\r\nBEGIN\r\n"
             "    CONTROL \"One\",IDC_BUTTON1,\"Button\",BS_OWNERDRAW,7,8,60,20\r\n"
             "    LTEXT \"Col\",IDS_COLUMN2,100,4,40,9\r\n    LTEXT \"B\",IDS_BANNER,3,2,400,30\r\n"
             "    EDITTEXT IDC_SELECTION1,300,100,150,90\r\nEND\r\n"));
  Write("alert_assist_layout_fuzz", "layout_summary", Text("IDD_SUMMARY DIALOG 1, 2, 3, 4\nEND\n"));
  // Each value ends in a NUL, and its place in the list says which key it belongs to. An empty
  // text therefore still adds its NUL, or the values behind it would move up by one.
  const auto keys = [](std::initializer_list<const char*> values) {
    Bytes out;
    for (const char* v : values) {
      const Bytes t = Text(v);
      out.insert(out.end(), t.begin(), t.end());
      out.push_back(0);
    }
    return out;
  };
  Write("button_keys_fuzz", "keys_all",
        keys({"5,12-13", "1", "Z2,I5,all", "Fire;Police", "ann", "Evac", "Flood", "Leave now", "12", "H", "~",
              "YesNo", "twinkle", "GREEN", "90", "yes", "wide", "Go", "Name"}));
  // Three values only, the second of them empty; the keys after them get nothing.
  Write("button_keys_fuzz", "keys_cancel", keys({"cancel,0", "", "I1,I2,I3"}));
  // A body in the clear from station 901, unpadded and without relays. LinkBody has already
  // checked that it decodes under the code 0x1234.
  const auto frame = [](uint32_t destination, const Bytes& info) {
    return LinkBody(destination, 901, {}, 0x1234, info, false);
  };
  Bytes activation(26, 0);
  activation[0] = 16;
  activation[1] = 5;
  Write("staging_update_fuzz", "activation_one", frame(3, activation));
  // The same 26 bytes are reused with another kind byte, so these frames differ just in kind and
  // destination.
  activation[0] = 19;
  Write("staging_update_fuzz", "activation_all_call", frame(300, activation));
  Bytes mapped = activation;
  mapped[0] = 18;
  // The map adds 64 bytes behind the 26 of the activation, and the first has two bits set. In the
  // staging frame below the map has the same size but starts at byte 2, which gives 66 bytes.
  mapped.resize(26 + 64, 0);
  mapped[26] = 0xA0;
  Write("staging_update_fuzz", "activation_map", frame(999, mapped));
  Write("staging_update_fuzz", "staging_one", frame(4, Bytes{32, 0x11}));
  Bytes staging{33, 0x21};
  staging.resize(66, 0);
  staging[2] = 0xC0;
  Write("staging_update_fuzz", "staging_map", frame(999, staging));
}

// ---- massnotify_fuzz: the mass-notification library's readers ----

// A server reply as the library reads it, checked against its reader.
std::string PlexnoteReply(const std::string& rid, const std::string& fields) {
  // The fields are put in as they are, so the caller has to escape them. The check asks for the
  // same reply name back, but does not look at the other fields.
  const std::string doc = "<XML><DATA><SCMD><RSP><RID>" + rid + "</RID>" + fields + "</RSP></SCMD></DATA></XML>";
  massnotify::Reply reply;
  if (!massnotify::ReadReply(doc, reply) || reply.rid != rid) Fail("massnotify seed not read back: " + rid);
  return doc;
}

void MassNotifySeeds() {
  const char* target = "massnotify_fuzz";
  const std::string login = PlexnoteReply("RID_REGISTER", "<SID>7731</SID><UPK>55</UPK><E>0</E>");
  // %c2%b1 is the percent-encoded separator between list members. The lists disagree on purpose:
  // three user names, two display names of which the first is empty, and two numbers followed by a
  // closing separator.
  const std::string users = PlexnoteReply(
      "RID_GET_USER_LIST", "<UN>bob%c2%b1ann%c2%b1cy</UN><DN>%c2%b1Ann%20Lee</DN><UL>11%c2%b112%c2%b1</UL>"
                           "<STXT>Online%c2%b1Offline</STXT>");
  const std::string groups = PlexnoteReply("RID_GET_GROUP_LIST", "<GN>g1%c2%b1g2%c2%b1</GN><GL>21%c2%b122%c2%b1</GL>");
  const std::string templates =
      PlexnoteReply("RID_GET_TEMPLATES", "<N>Tornado%c2%b1All%20clear%c2%b1</N><TL>31%c2%b132%c2%b1</TL>");
  const std::string responses = PlexnoteReply("RID_GET_CUSTOM_RESPONSE_LIST", "<CRN>Yes%c2%b1No%c2%b1</CRN>");
  const std::string key = PlexnoteReply("RID_CREATEUSER_PLEX_NOTE", "<MPK>9001</MPK><E>0</E>");
  Write(target, "login", Text(login));
  Write(target, "login_error", Text(PlexnoteReply("RID_REGISTER", "<SID>1</SID><E>5</E><ET>Bad%20login</ET>")));
  Write(target, "user_list", Text(users));
  Write(target, "group_list", Text(groups));
  Write(target, "templates", Text(templates));
  Write(target, "custom_responses", Text(responses));
  Write(target, "message_key", Text(key));
  Write(target, "template_sent", Text(PlexnoteReply("RID_SEND_TEMPLATE:", "<MPK>9002</MPK>")));
  Write(target, "user_added", Text(PlexnoteReply("RID_ADD_NEW_USER", "<E>0</E>")));
  // Two replies in one read, then a reply cut short with text before it.
  Write(target, "two_replies", Text(login + users));
  // Half of a whole reply behind some text, so the closing tags are absent and the start has to be
  // searched for.
  Write(target, "cut_reply", Text("noise" + groups.substr(0, groups.size() / 2)));
  Write(target, "skipped_tags", Text("<?xml version=\"1.0\"?><!DOCTYPE x><XML><DATA><!-- c --><SCMD><RSP><RID>"
                                     "RID_ADD_NEW_USER</RID></RSP></SCMD></DATA></XML>"));
  Write(target, "escapes", Text("<XML><DATA><SCMD><RSP><RID>RID_GET_TEMPLATES</RID><N>a&amp;b&lt;c&gt;%c2%b1</N>"
                                "</RSP></SCMD></DATA></XML>"));
  // A list field in code page 1255 and three-byte UTF-8 forms, and a drop file of two messages.
  Write(target, "list_field", Text("%e0%e1%c2%b1%e2%80%99x%c2%b1%ff"));
  // Each message ends in the separator and an empty line. Here the separator is the single byte
  // 0xB1, not the two-byte UTF-8 form used in the replies.
  const std::string drop = std::string("9001,Tornado warning\xB1\r\n\r\n9002,All clear\xB1\r\n\r\n");
  if (!massnotify::SplitDropFile(drop)) Fail("massnotify drop-file seed not split");
  Write(target, "drop_file", Text(drop));
}

// ---- xml_console_fuzz: the channel and its mode, then the bytes received ----

void XmlConsoleSeeds() {
  const char* target = "xml_console_fuzz";
  // The road byte: channel = b % 4, mode = the (b / 4) % 7-th of none, 2, 4, 8, 13, 14, 15.
  const auto road = [](uint8_t channel, uint8_t modeIndex) { return Bytes{static_cast<uint8_t>(modeIndex * 4 + channel)}; };
  const Bytes request = Text("<xml><activation><function_num>5</function_num><function_name>Alert</function_name>"
                             "<hotkey>07</hotkey></activation></xml>");
  Write(target, "controller_ping_answer", Concat({road(0, 1), Text("<xml><ping1/></xml>")}));
  Write(target, "controller_hot_key", Concat({road(1, 1), request}));
  Write(target, "controller_hot_key_in_noise",
        Concat({road(2, 1), Text("BEG\x01\x02END<xml>"), request, Text("<xml><ping/></xml>")}));
  Write(target, "peer_answer_routed", Concat({road(3, 6), Text("<xml><ping1_905/></xml>")}));
  Write(target, "peer_answer_direct", Concat({road(0, 5), Text("<xml><ping1_999/></xml><xml><ping1_9x/></xml>")}));
  Write(target, "ip_link_request_dropped", Concat({road(1, 2), request}));
  Write(target, "modem_answer", Concat({road(2, 4), Text("<xml><ping/></xml>")}));
  // The closing hotkey tag stands before the opening one, so a search for a matching pair must not
  // run backwards.
  Write(target, "unclosed_tags", Concat({road(0, 1), Text("<xml><activation></hotkey>x<hotkey></activation></xml>")}));
  Bytes longBody = Text("<xml><activation><hotkey>");
  // 1100 characters inside one tag, to go past the length of any ordinary request.
  longBody.insert(longBody.end(), 1100, 'x');
  Write(target, "overlong_body", Concat({road(1, 1), longBody, Text("</hotkey></activation></xml>")}));
}

// ---- start_stop_fuzz: the ring position, the piece size, then the bytes received ----

Bytes StartStop(uint8_t kind, uint8_t target, uint8_t function) {
  StartStopFrame f{};
  std::memcpy(f.start, "START", 5);
  f.kind = kind;
  f.target = target;
  f.function = function;
  for (int i = 0; i < 20; ++i) f.messages[i] = static_cast<uint8_t>(i);
  // Covers the 23 bytes between "START" and the CRC: kind, target, function and 20 messages. It is
  // stored low byte first, the other way round from a link frame.
  const uint16_t crc = Crc16(reinterpret_cast<const uint8_t*>(&f) + 5, 23);
  f.crc[0] = static_cast<uint8_t>(crc & 0xFF);
  f.crc[1] = static_cast<uint8_t>(crc >> 8);
  std::memcpy(f.stop, "STOP", 4);
  const auto* b = reinterpret_cast<const uint8_t*>(&f);
  return Bytes(b, b + sizeof f);
}

void StartStopSeeds() {
  const char* target = "start_stop_fuzz";
  Write(target, "all_call", Concat({Bytes{0, 63}, StartStop(0, 0, 5)}));
  Write(target, "zone_split_over_the_wrap", Concat({Bytes{10, 6}, StartStop(1, 3, 'b')}));
  Write(target, "rtu_poll_hot_key_watchdog",
        Concat({Bytes{200, 16}, StartStop(2, 12, 200), StartStop(3, 12, 0), StartStop(4, 7, 0), StartStop(5, 0, 0)}));
  Write(target, "public_address_and_ignored",
        Concat({Bytes{33, 1}, StartStop(0, 0, 252), StartStop(2, 5, 230), StartStop(4, 51, 0)}));
  Bytes bad = StartStop(2, 12, 5);
  // Byte 28 is the low half of the CRC: 5 for "START" and 23 covered bytes lie before it. Flipping
  // one bit spoils this copy, and the same frame follows twice with its CRC intact.
  bad[28] ^= 1;
  Write(target, "bad_crc_then_repeat", Concat({Bytes{90, 40}, Text("noise"), bad, StartStop(2, 12, 5), StartStop(2, 12, 5)}));
}

// ---- update_names_fuzz and sign_payload_fuzz: version texts, installer URLs, sign blocks ----

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes SignBlockSeed(const std::string& text, char colour, uint16_t mode, uint8_t duration, uint32_t seconds,
                    uint8_t showTime, char size, const Bytes& tail) {
  // 1044 bytes make up the fixed block, and bytes not set below stay zero.
  Bytes b(1044, 0);
  // The text is cut at 1024 bytes, where the colour begins. The 1023-character seed thus leaves
  // one zero byte behind it.
  std::memcpy(b.data(), text.data(), text.size() < 1024 ? text.size() : 1024);
  b[1024] = static_cast<uint8_t>(colour);
  b[1026] = static_cast<uint8_t>(mode & 0xFF);
  b[1027] = static_cast<uint8_t>(mode >> 8);
  b[1032] = duration;
  // Low byte first: 300 seconds become 2C 01 00 00.
  for (int i = 0; i < 4; ++i) b[1036 + i] = static_cast<uint8_t>(seconds >> (8 * i));
  b[1040] = showTime;
  b[1041] = static_cast<uint8_t>(size);
  // Put behind the fixed block, so it moves no field; the full-map seed has six such bytes, the
  // first one none.
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

void UpdateAndSignSeeds() {
  const char* names = "update_names_fuzz";
  Write(names, "version", TextBytes("16.2.0.7"));
  // The same version as above in other notations: 0x10 is 16, and 02 has a leading zero. The next
  // text has only two of the four parts.
  Write(names, "hex_octal", TextBytes("0x10.02.0.7"));
  Write(names, "short", TextBytes("16.1"));
  Write(names, "url_query", TextBytes("https://s.example/a/Setup_2.msi?x=1"));
  // The file name is nothing but a dot and an extension. The last text has no slash, so there is
  // no file name to cut off.
  Write(names, "url_hidden", TextBytes("https://s.example/a/.profile"));
  Write(names, "no_slash", TextBytes("client url"));
  const char* signs = "sign_payload_fuzz";
  Write(signs, "two_chars", SignBlockSeed("Hi", 0, 0, 0, 0, 0, 0, {}));
  Write(signs, "twinkle_full_map", SignBlockSeed("EVACUATE NOW", '3', 12398, 2, 300, 1, 'F', {1, 36, 7, 3, 14, 5}));
  Write(signs, "long_wide_no_defaults", SignBlockSeed(std::string(1023, 'x'), 0, 0, 1, 0, 0, 'W', {3}));
}

// ---- modbus_request_fuzz: the header and peer byte, then one request as the library hands it over ----

// An RTU request: slave id, PDU, CRC-16/MODBUS low byte first.
Bytes ModbusRtuRequest(uint8_t slave, const Bytes& pdu) {
  Bytes out = Concat({Bytes{slave}, pdu});
  uint16_t crc = 0xFFFF;
  for (uint8_t b : out) {
    crc ^= b;
    // One step for each bit, lowest bit first: 0xA001 is the CRC polynomial with its bits
    // reversed, which fits the shift to the right. The loop is over before the CRC's own bytes are
    // appended.
    for (int i = 0; i < 8; ++i) crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  out.push_back(static_cast<uint8_t>(crc & 0xFF));
  out.push_back(static_cast<uint8_t>(crc >> 8));
  return out;
}

// A TCP request: the MBAP header (transaction 1, protocol 0, the length of
// the unit id and PDU, unit 1), then the PDU.
Bytes ModbusTcpRequest(const Bytes& pdu) {
  // Counts the unit id along with the PDU. A five-byte PDU gives 6, and the whole request is then
  // 7 + 5 = 12 bytes long.
  const size_t length = pdu.size() + 1;
  return Concat({Bytes{0, 1, 0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF), 1}, pdu});
}

void ModbusSeeds() {
  const char* target = "modbus_request_fuzz";
  // The first byte: bit 0 the TCP header (7 bytes, else the RTU one of 1 byte), bit 1 a TCP peer.
  const auto rtu = [](const Bytes& pdu) { return Concat({Bytes{0}, ModbusRtuRequest(1, pdu)}); };
  // 3 sets both bits. The last seed sets bit 0 alone and builds its request by hand, to have the
  // TCP header without a TCP peer.
  const auto tcp = [](const Bytes& pdu) { return Concat({Bytes{3}, ModbusTcpRequest(pdu)}); };
  // Switches coil 0 on, where FF 00 is the value for on. The next request writes 70 to register 1,
  // and the one after it writes a single register, 0, through the function for several: count 1,
  // two bytes, value 5.
  Write(target, "rtu_coil_0_on", rtu({5, 0, 0, 0xFF, 0}));
  Write(target, "rtu_register_1_template", rtu({6, 0, 1, 0, 70}));
  Write(target, "rtu_one_register_at_0", rtu({16, 0, 0, 0, 1, 2, 0, 5}));
  Write(target, "rtu_read_inputs", rtu({4, 0, 0, 0, 4}));
  Write(target, "tcp_coil_1_on", tcp({5, 0, 1, 0xFF, 0}));
  // Starts at coil 31 with one coil in one data byte, so the address is far from the low coils of
  // the other requests.
  Write(target, "tcp_one_coil_byte_1", tcp({15, 0, 31, 0, 1, 1, 1}));
  Write(target, "tcp_read_inputs_from_2", tcp({4, 0, 2, 0, 2}));
  Write(target, "tcp_without_peer_register_0", Concat({Bytes{1}, ModbusTcpRequest({6, 0, 0, 0, 0})}));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds <seeds folder>\n");
    return 2;
  }
  // Has to be set before the first builder runs, since Write reads it.
  g_out = argv[1];
  // Registered before the first scratch folder is made, so that a failure in any builder still
  // leads to the cleanup.
  std::atexit(RemoveScratch);
  // readlink adds no NUL. The array is zeroed and one byte is kept back, which leaves the path
  // terminated.
  char self[PATH_MAX] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) > 0)
    platform::SetProgramFolder(std::filesystem::path(self).parent_path().string());
  // Comes after the program folder is set, as the library is looked for there, and before
  // DecryptSeeds, which enciphers in AES mode.
  if (LoadAesLibrary(1) != 1) Fail("libznv_aes.so belongs beside this program");
  Base64Seeds();
  DecryptSeeds();
  ReceiveSeeds();
  IpClientSeeds();
  UsersSeeds();
  ControllerSeeds();
  OrvalentSeeds();
  NxbruSeeds();
  ConfigUploadSeeds();
  AlarmSeeds();
  VoiceSeeds();
  IntercomGridSeeds();
  WaveSeeds();
  ApiFormSeeds();
  OrvalentConfigSeeds();
  RtuRecordLoadSeeds();
  ExplodeSeeds();
  IpClientListSeeds();
  IpLinkMessageSeeds();
  SyncFileSeeds();
  MigrationSeeds();
  EmailSeeds();
  RtuProgrammingSeeds();
  AlertAssistSeeds();
  MassNotifySeeds();
  XmlConsoleSeeds();
  StartStopSeeds();
  UpdateAndSignSeeds();
  ModbusSeeds();
  // Printed only when all builders came through, because Fail does not return.
  std::printf("fuzz_make_seeds: seeds written under %s\n", g_out.c_str());
  return 0;
}
