/*
 * Runs one voice call at a time with the speaker units, in one direction at a time, keeping its
 * state in the global Intercom. Talking passes captured blocks to the link; listening plays bytes
 * from the audio ring through two alternating blocks. The device callbacks only post messages
 * carrying an opening number, and the block handlers drop those of an earlier opening. The fast
 * tick starts playback once enough audio is buffered, and the second tick ends a listen call that
 * has run dry. The unit list, level meters and WAV recording support these calls.
 */
#include "station/audio/intercom.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "platform/wav.h"
#include "station/audio/audio_stream_hooks.h"
#include "station/audio/ip_audio_ring.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/rtu_ini.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"
#include "station/link/link_records.h"
#include "station/link/neighbour_services.h"
#include "station/link/polling.h"
#include "station/link/rtu_commands.h"

HWND IntercomWindow = nullptr;
IntercomState Intercom;

namespace {

constexpr uint8_t kTalkCommand = 0x04;
constexpr uint8_t kListenCommand = 0x09;
// Passed to SendRtuData as the unit number when a bit map names the receivers.
constexpr int32_t kSeveralUnits = 999;
constexpr uint32_t kIndicatorTicks = 50;
constexpr uint32_t kMinListenTimeout = 5;
constexpr uint32_t kGroupNumbers = 16;  // GroupAddressBase .. + 16
constexpr uint32_t kMaxUnits = kMapStateEntries;
const platform::AudioFormat kFormat{kIntercomBytesPerSecond, 8, 1};

// Capped at the size of the map state, since the loops over units use unit - 1 as the index into
// it.
uint32_t UnitLimit() { return std::min(RtuCount, kMaxUnits); }

void ShowError(std::u16string_view text) {
  platform::MessageBoxU16(IntercomWindow, text, u_strings[32], MB_ICONEXCLAMATION);
}
void ShowDeviceError(platform::AudioError error) {
  ShowError(platform::Cp1252ToU16(platform::AudioErrorText(error)));
}

std::u16string UnitText(uint32_t unit) { return platform::FormatW(u" %03d", static_cast<int>(unit)); }

void ZeroMeters(IntercomView& view) {
  view.SetTalkMeter(0, MeterColour::kGreen);
  view.SetListenMeter(0, MeterColour::kGreen);
}

// A missing key reads as "0", which matches neither mode tested in IntercomUnitImage, so the
// unit's live state decides its picture.
std::u16string CommunicationModeOf(const platform::IniSnapshot& config, uint32_t number) {
  return config.Value(platform::FormatW(u"RTU %03u", number), u"CommunicationMode", u"0");
}

// rtu_config.ini parsed once, for a pass over many units.
platform::IniSnapshot RtuConfigIniSnapshot() {
  const std::string path = platform::ResolveDataPath(DataFolder, "rtu_config.ini");
  // Held while the file is parsed; the snapshot is used afterwards without the lock.
  platform::CriticalSectionLock hold(RtuConfigIniLock);
  return platform::IniSnapshot(path);
}

// A global administrator sees out-of-service units even with the hiding option set.
bool HidesOutOfService() {
  return CurrentUser.hideOutOfService != 0 && CurrentUser.rights[kUserGlobalAdministrator] == 0;
}

// Three times the prebuffer, but at least 5 seconds: a prebuffer of 1 gives 5, a prebuffer of 4
// gives 12.
uint32_t ListenTimeoutSeconds() { return std::max(kMinListenTimeout, 3 * Intercom.playbackPrebufferSeconds); }

// Called after every open and close in this code, so that the flag follows the two device
// pointers.
void UpdateDevicesOpen() { IntercomDevicesOpen = Intercom.capture != nullptr || Intercom.playback != nullptr; }

// Fills the block from the ring: the bytes it holds, at most a block; the
// rest of the block 128. Returns the bytes taken.
uint32_t FillBlock(IpAudioRingBuffer& ring, uint8_t* block) {
  const uint32_t n = std::min(IpAudioRingLevel(ring), kIntercomPlaybackBytes);
  for (uint32_t i = 0; i < n; ++i) block[i] = TakeIpAudioByte(ring);
  // 128 is the midpoint of unsigned 8-bit audio, so the part the ring could not fill plays as
  // silence.
  std::memset(block + n, 128, kIntercomPlaybackBytes - n);
  return n;
}

// The index travels as the tag of the write, and the playback callback returns its low bit to tell
// which block is free again. The meter moves only for a block the device accepted.
bool WriteBlock(IntercomView& view, uint32_t index) {
  const auto& block = Intercom.blocks[index];
  const platform::AudioError error = Intercom.playback->Write(block.data(), block.size(), index);
  if (error != platform::AudioError::kOk) {
    ShowDeviceError(error);
    return false;
  }
  UpdateListenLevelMeter(view, block.data(), block.size());
  return true;
}

}  // namespace

// ---- Units ---------------------------------------------------------------------

int IntercomUnitImage(std::u16string_view communicationMode, const RtuMapEntry& state) {
  // The order of the tests is the priority. A unit out of service shows that even when its
  // communication failed, and a failed unit shows as disconnected even with a call request
  // pending.
  if (communicationMode == u"1") return kImageOutOfService;
  if (communicationMode == u"2") return kImageOneWay;
  if (state.commFail != 0) return kImageDisconnected;
  if (state.callRequest != 0) return kImageCallRequest;
  switch (state.colourClass) {
    case kMapYellow: return kImageLocalActivation;
    case kMapRed: return kImageAlert;
    case kMapGreen: return kImageConnected;
    default: return kImagePollForStatus;
  }
}

// Reads names, modes and the site mapping once before the loop and then walks the units in number
// order. Index i is zero-based for records, names and map state, while the unit number shown is i
// + 1.
std::vector<IntercomUnit> ListIntercomUnits(bool callRequestOnly) {
  std::vector<IntercomUnit> units;
  const uint32_t count = UnitLimit();
  if (count == 0) return units;
  std::vector<uint32_t> numbers(count);
  for (uint32_t i = 0; i < count; ++i) numbers[i] = i + 1;
  RtuPassReader records(numbers.data(), count);
  const std::vector<std::u16string> names = ReadRtuIniOfEach(u"Name", count);
  const platform::IniSnapshot config = RtuConfigIniSnapshot();
  SiteMappingTable mapping{};
  const bool mapped = LoadSiteMapping(mapping);
  const bool extended = ActiveSettings != nullptr && ActiveSettings->extendedRange != 0;
  const bool hide = HidesOutOfService();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t number = i + 1;
    const RtuRecord* rec = records.Get(i);
    // A record that cannot be had ends the list; units after it are not tried.
    if (rec == nullptr) break;
    if (!UnitTypeContains(*rec, "Orvalent")) continue;
    // Numbers in the group address range are listed only when the extended range is set.
    if (!extended && number >= GroupAddressBase && number <= GroupAddressBase + kGroupNumbers) continue;
    const RtuMapEntry state = ReadRtuMapEntry(i);
    if (callRequestOnly && state.callRequest == 0) continue;
    const std::u16string mode = CommunicationModeOf(config, number);
    if (hide && mode == u"1") continue;
    IntercomUnit unit;
    unit.number = number;
    unit.name = names[i];
    char actual[8];
    std::snprintf(actual, sizeof actual, "%03u", number);
    char site[4] = {};
    VirtualSiteNumberIn(mapped ? mapping.data() : nullptr, actual, site);
    unit.site = site;
    unit.unitType = platform::FieldText(rec->unitType, sizeof rec->unitType);
    unit.image = IntercomUnitImage(mode, state);
    units.push_back(std::move(unit));
  }
  return units;
}

// Keeps the order of the numbers given, repeated ones included, and stops once the result holds
// RtuCount units.
std::vector<uint32_t> UnitsInService(const std::vector<uint32_t>& numbers) {
  std::vector<uint32_t> units;
  const platform::IniSnapshot config = RtuConfigIniSnapshot();
  for (uint32_t number : numbers) {
    if (units.size() >= RtuCount) break;
    if (CommunicationModeOf(config, number) == u"1") continue;
    units.push_back(number);
  }
  return units;
}

int CurrentIntercomUnitImage(uint32_t number) {
  // The range test must come before the map read, because unit 0 would wrap to a huge index.
  if (number < 1 || number > kMaxUnits) return kImagePollForStatus;
  return IntercomUnitImage(CommunicationModeOf(RtuConfigIniSnapshot(), number), ReadRtuMapEntry(number - 1));
}

// ---- intercom_grid.dat -----------------------------------------------------------

std::array<IntercomGridColumn, 4> ParseIntercomGrid(const uint8_t* data, size_t size) {
  std::array<IntercomGridColumn, 4> columns{};
  const auto field = [](const uint8_t* record, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, record + offset, sizeof v);  // little-endian, as stored
    return static_cast<int32_t>(v);
  };
  for (size_t c = 0; c < columns.size(); ++c) {
    // A column counts as present only when its whole record is there. Data of two and a half
    // records fills two columns and leaves the other two at their defaults.
    if (data == nullptr || size < (c + 1) * kIntercomGridRecordBytes) break;
    const uint8_t* record = data + c * kIntercomGridRecordBytes;
    columns[c].present = true;
    columns[c].width = field(record, 8);
    columns[c].order = field(record, 28);
  }
  return columns;
}

std::array<IntercomGridColumn, 4> ReadIntercomGridFile() {
  uint8_t bytes[4 * kIntercomGridRecordBytes];
  const std::string path = platform::ResolveDataPath(DataFolder, "intercom_grid.dat");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  // A short read is no error here: the parser gets the number of bytes read and takes the complete
  // records among them.
  const size_t got = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  return ParseIntercomGrid(bytes, got);
}

// ---- Unit commands -----------------------------------------------------------------

RtuBitMap IntercomUnitBitMap(const uint32_t* units, uint32_t count) {
  RtuBitMap map{};
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t n = units[i];
    // Numbers the map cannot hold are left out silently, which also keeps the shift and index
    // below in range.
    if (n < 1 || n > sizeof map.bytes * 8) continue;
    // The highest bit of each byte is the lowest unit: unit 1 sets 0x80 in byte 0, unit 10 sets
    // 0x40 in byte 1.
    map.bytes[(n - 1) / 8] |= static_cast<uint8_t>(0x80u >> ((n - 1) % 8));
  }
  return map;
}

void SendIntercomTalkCommand(const uint32_t* units, uint32_t count) {
  // Kept for the whole call, because OnIntercomCaptureBlock rebuilds the audio destinations from
  // it for every block.
  Intercom.talkUnits.assign(units, units + count);
  // Both lists are cleared before the count is tested, so units of an earlier call drop out even
  // when no new unit follows.
  std::memset(IpLinkDestinationList, 0, sizeof IpLinkDestinationList);
  std::memset(IpLinkAudioDestinationList, 0, sizeof IpLinkAudioDestinationList);
  if (count == 0) return;
  for (uint32_t i = 0; i < count; ++i) {
    AddIpDataDestination(units[i]);
    AddIpAudioDestination(units[i]);
  }
  // A single unit is addressed by its number. Several units get one command whose payload is the
  // command byte followed by the bit map, and the map is also passed as an argument.
  if (count == 1) {
    SendRtuData(static_cast<int32_t>(units[0]), &kTalkCommand, 1, 0, nullptr);
    return;
  }
  const RtuBitMap map = IntercomUnitBitMap(units, count);
  uint8_t payload[1 + sizeof map.bytes];
  payload[0] = kTalkCommand;
  std::memcpy(payload + 1, map.bytes, sizeof map.bytes);
  SendRtuData(kSeveralUnits, payload, sizeof payload, 1, &map);
}

void SendIntercomListenCommand(int32_t unit, bool on) {
  const uint8_t payload[2] = {kListenCommand, static_cast<uint8_t>(on ? 1 : 0)};
  SendRtuData(unit, payload, sizeof payload, 0, nullptr);
}

// ---- Level meters ----------------------------------------------------------------------

uint32_t TalkLevel(const uint8_t* samples, size_t count) {
  int peak = 0;
  // The level is the largest distance from 127 in either direction, so it runs from 0 to 128. A
  // silent sample of 128 gives 1, and a sample of 0 gives 127.
  for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i]) - 127));
  return static_cast<uint32_t>(peak);
}
MeterColour TalkLevelColour(uint32_t level) {
  // In sample terms, 212 is 85 away from 127 and turns the meter red; 170 is 43 away and turns it
  // yellow.
  if (level >= 85) return MeterColour::kRed;
  if (level >= 43) return MeterColour::kYellow;
  return MeterColour::kGreen;
}
uint32_t ListenLevel(const uint8_t* samples, size_t count) {
  uint8_t peak = 0;
  // Unlike TalkLevel this is the raw highest sample, so silence reads 128 and swings below the
  // midpoint do not count. That is why the colour limits for listening, 180 and 220, are so much
  // higher.
  for (size_t i = 0; i < count; ++i) peak = std::max(peak, samples[i]);
  return peak;
}
MeterColour ListenLevelColour(uint32_t level) {
  if (level > 220) return MeterColour::kRed;
  if (level > 180) return MeterColour::kYellow;
  return MeterColour::kGreen;
}

// The listen meter is zeroed because only one direction is active. A block handled after talking
// ended also clears the talk meter, so no old level stays on show.
void UpdateTalkLevelMeter(IntercomView& view, const uint8_t* samples, size_t count) {
  view.SetListenMeter(0, MeterColour::kGreen);
  if (!Intercom.talking) {
    view.SetTalkMeter(0, MeterColour::kGreen);
    return;
  }
  const uint32_t level = TalkLevel(samples, count);
  view.SetTalkMeter(level, TalkLevelColour(level));
}

void UpdateListenLevelMeter(IntercomView& view, const uint8_t* samples, size_t count) {
  view.SetTalkMeter(0, MeterColour::kGreen);
  if (!Intercom.listening) {
    view.SetListenMeter(0, MeterColour::kGreen);
    return;
  }
  const uint32_t level = ListenLevel(samples, count);
  view.SetListenMeter(level, ListenLevelColour(level));
}

// ---- Recording ------------------------------------------------------------------------

std::string IntercomRecordingName(const SYSTEMTIME& t) {
  char name[40];
  // The order is month, day, two-digit year, then the time; 14:05:07 ends the name with
  // "-140507.wav". Each value is reduced to two digits, so the length is fixed.
  std::snprintf(name, sizeof name, "%02u%02u%02u-%02u%02u%02u.wav", t.wMonth % 100u, t.wDay % 100u, t.wYear % 100u,
                t.wHour % 100u, t.wMinute % 100u, t.wSecond % 100u);
  return name;
}

void StartIntercomRecording(IntercomView& view) {
  // Set before the file is opened, so the recording counts as running even when the open fails.
  // RecordIntercomAudio and FinishIntercomRecording therefore both test the file pointer.
  Intercom.recording = true;
  Intercom.indicatorCountdown = kIndicatorTicks;
  Intercom.indicatorOn = true;
  view.ShowRecordIndicator(true);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  Intercom.recordPath = platform::JoinPath(AudioCaptureFolder, IntercomRecordingName(now));
  Intercom.recordedBytes = 0;
  Intercom.recordFile = std::fopen(Intercom.recordPath.c_str(), "wb");
  if (Intercom.recordFile == nullptr) return;  // counted, not written
  const std::string header = platform::WavHeader(platform::WavFormat{1, kIntercomBytesPerSecond, 8}, 0);
  // While recording both sizes are 0; they are written when it ends.
  std::string zeroed = header;
  // Offset 4 holds the RIFF size and offset 40 the data size in the 44-byte header;
  // FinishIntercomRecording fills in the same two places.
  std::memset(zeroed.data() + 4, 0, 4);
  std::memset(zeroed.data() + 40, 0, 4);
  std::fwrite(zeroed.data(), 1, zeroed.size(), Intercom.recordFile);
  view.AddLogLine(u_strings[508]);
}

void RecordIntercomAudio(const uint8_t* data, uint32_t count) {
  if (Intercom.recordFile != nullptr) std::fwrite(data, 1, count, Intercom.recordFile);
  Intercom.recordedBytes += count;
}

void FinishIntercomRecording() {
  if (Intercom.recordFile != nullptr) {
    const auto put = [](long offset, uint32_t value) {
      // The bytes are laid out by hand because WAV sizes are little-endian, whatever the byte
      // order of the machine.
      uint8_t le[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                       static_cast<uint8_t>(value >> 24)};
      std::fseek(Intercom.recordFile, offset, SEEK_SET);
      std::fwrite(le, 1, sizeof le, Intercom.recordFile);
    };
    // The RIFF size covers all that follows its own field: the 44-byte header less 8, plus the
    // audio. With 8000 bytes recorded it is 8036 and the data size 8000.
    put(4, Intercom.recordedBytes + 36);
    put(40, Intercom.recordedBytes);
    std::fclose(Intercom.recordFile);
    Intercom.recordFile = nullptr;
  }
  Intercom.recording = false;
}

// ---- The calls ---------------------------------------------------------------------------

IpAudioRingBuffer* IntercomAudioRing() {
  const AudioStreamHooks* hooks = AudioStreamHooksInUse();
  return hooks != nullptr ? hooks->ipAudioRing : nullptr;
}

void OpenIntercom(IntercomView& view, uint32_t callRequestAlert) {
  // Only the low byte is kept, so 0x1FF is stored as 0xFF.
  Intercom.callRequestAlert = callRequestAlert & 0xFF;
  view.SetStatusText(u_strings[454]);
  Intercom.talking = false;
  Intercom.listening = false;
  view.EnableTalk(true);
  view.EnableListen(true);
  ZeroMeters(view);
}

// May be called with nothing open; it then only refreshes the flag. The call functions rely on
// this and close both devices without asking which one is in use.
void CloseIntercomCapture() {
  if (Intercom.capture) {
    Intercom.capture->Close();
    Intercom.capture.reset();
  }
  UpdateDevicesOpen();
}

void CloseIntercomPlayback() {
  if (Intercom.playback) {
    // Reset comes before Close, so that blocks still queued are given back before the device goes
    // away.
    Intercom.playback->Reset();
    Intercom.playback->Close();
    Intercom.playback.reset();
  }
  UpdateDevicesOpen();
}

// Closes both devices, opens and starts the capture, and only then sends the talk command, so no
// unit is told to expect speech when the microphone could not be started. The call controls stay
// disabled until IntercomEndCall.
void StartIntercomTalk(IntercomView& view, uint32_t count, const uint32_t* units) {
  view.EnableCallControls(false);
  CloseIntercomCapture();
  CloseIntercomPlayback();
  // Blocks of an earlier capture may still wait in the message queue. They carry the older number,
  // and OnIntercomCaptureBlock discards them.
  const uint32_t opening = ++Intercom.captureOpening;
  const HWND window = IntercomWindow;
  platform::AudioError error = platform::AudioError::kOk;
  Intercom.capture = platform::AudioInput::Open(
      kFormat, kIntercomCaptureBytes,
      [window, opening](std::vector<uint8_t> block) {
        // The block is moved to the heap and its ownership goes with the message. The callback
        // uses only its captured copies and the block, not the call state.
        platform::PostOwned(window, kIntercomCaptureBlock, opening,
                            std::make_unique<std::vector<uint8_t>>(std::move(block)));
      },
      &error);
  UpdateDevicesOpen();
  if (!Intercom.capture) {
    ShowDeviceError(error);
    return;
  }
  error = Intercom.capture->Start();
  if (error != platform::AudioError::kOk) {
    ShowDeviceError(error);
    return;
  }
  // A recording already running is carried on, so a call that changes direction ends up in one
  // file.
  if (view.RecordChecked() && !Intercom.recording) StartIntercomRecording(view);
  SendIntercomTalkCommand(units, count);
}

void StartIntercomListen(IntercomView& view, int32_t unit) {
  view.EnableCallControls(false);
  CloseIntercomCapture();
  CloseIntercomPlayback();
  const uint32_t opening = ++Intercom.playbackOpening;
  const HWND window = IntercomWindow;
  platform::AudioError error = platform::AudioError::kOk;
  Intercom.playback = platform::AudioOutput::Open(
      kFormat,
      [window, opening](uint64_t tag) {
        // The opening number and the block index share one parameter: opening 3 with block 1 is
        // sent as 7, the low bit being the block.
        PostMessage(window, kIntercomPlaybackBlock, (static_cast<WPARAM>(opening) << 1) | (tag & 1), 0);
      },
      &error);
  UpdateDevicesOpen();
  if (!Intercom.playback) {
    ShowDeviceError(error);
    return;
  }
  for (auto& block : Intercom.blocks) block.fill(0);
  if (IpAudioRingBuffer* ring = IntercomAudioRing(); ring != nullptr) {
    // Drops audio left over from before, so the call does not begin with old sound and buffering
    // starts from zero.
    ring->writeIndex = ring->readIndex = ring->count = 0;
  }
  if (view.RecordChecked() && !Intercom.recording) StartIntercomRecording(view);
  // Nothing is played yet. With both flags set, returned blocks are ignored and IntercomFastTick
  // starts the playback when the ring is full enough.
  Intercom.buffering = true;
  Intercom.starved = true;
  if (unit > 0) SendIntercomListenCommand(unit, true);
  // Starts the countdown of IntercomSecondTick, so the call also ends when no audio ever arrives.
  Intercom.listenTimeout = ListenTimeoutSeconds();
}

// Starts a talk call, or turns a listen call round without passing through IntercomEndCall, which
// keeps a recording going. Pressing talk during a talk call only stops the countdown and zeroes
// the meters.
void IntercomTalk(IntercomView& view, const std::vector<uint32_t>& selected) {
  platform::StopWaveFile();
  Intercom.listenTimeout = 0;
  ZeroMeters(view);
  if (Intercom.talking) return;
  if (selected.empty()) {
    ShowError(u_strings[497]);
    return;
  }
  const auto count = static_cast<uint32_t>(selected.size());
  if (!Intercom.listening) {
    if (count > kIntercomMaxTalkUnits) {
      ShowError(u_strings[1080]);
      return;
    }
    Intercom.talking = true;
    view.EnableTalk(false);
    view.SetStatusText(u_strings[498]);
    std::u16string line = u_strings[499];
    for (uint32_t unit : selected) line += UnitText(unit);
    view.AddLogLine(line);
    // This is the unit that gets the listen-off command when the call ends.
    Intercom.callUnit = static_cast<int32_t>(selected.back());
  } else {
    CloseIntercomPlayback();
    Intercom.talking = true;
    Intercom.listening = false;
    view.EnableTalk(false);
    view.EnableListen(true);
    view.SetStatusText(u_strings[498]);
    Intercom.callUnit = static_cast<int32_t>(selected.front());
    view.AddLogLine(std::u16string(u_strings[499]) + UnitText(selected.front()));
  }
  StartIntercomTalk(view, count, selected.data());
}

void IntercomListen(IntercomView& view, const std::vector<uint32_t>& selected) {
  platform::StopWaveFile();
  Intercom.listenTimeout = 0;
  ZeroMeters(view);
  CloseIntercomCapture();
  // The capture has already been closed at this point, so a talk call cannot go on after a refusal
  // and is ended in full.
  const auto refuse = [&view](std::u16string_view text) {
    ShowError(text);
    if (Intercom.talking) IntercomEndCall(view, false);
  };
  if (selected.size() != 1) {
    refuse(selected.empty() ? u_strings[505] : u_strings[500]);
    return;
  }
  const uint32_t unit = selected.front();
  Intercom.callUnit = static_cast<int32_t>(unit);
  auto rec = std::make_unique<RtuRecord>();
  if (!ReadRtu(unit, *rec)) return;
  // The option is a character, not a number. '2' allows listening only while the unit has a call
  // request pending, and a unit beyond the map state counts as having none. '3' below refuses in
  // every case.
  if (rec->listenOption == '2' && (unit > kMaxUnits || ReadRtuMapEntry(unit - 1).callRequest == 0)) {
    refuse(u_strings[501]);
    return;
  }
  if (rec->listenOption == '3') {
    refuse(std::u16string(u_strings[502]) + UnitText(unit));
    return;
  }
  // Must be set before StartIntercomListen, which derives the listen timeout from it; the fast
  // tick uses it for the buffering threshold.
  Intercom.playbackPrebufferSeconds = rec->voiceUnderrunDelay;
  Intercom.talking = false;
  view.EnableTalk(true);
  Intercom.listening = true;
  view.EnableListen(false);
  view.SetStatusText(u_strings[503]);
  view.AddLogLine(std::u16string(u_strings[504]) + UnitText(unit));
  StartIntercomListen(view, static_cast<int32_t>(unit));
}

// Ends a call in either direction and returns the view to idle. The devices are closed before the
// recording is finished, and the same path serves the user and the timeout; automatic only
// suppresses the listen-off command to the unit.
void IntercomEndCall(IntercomView& view, bool automatic) {
  platform::Beep(300, 300);
  platform::StopWaveFile();
  Intercom.listenTimeout = 0;
  ZeroMeters(view);
  view.SetStatusText(u_strings[454]);
  view.ShowRecordIndicator(false);
  Intercom.indicatorOn = false;
  CloseIntercomCapture();
  CloseIntercomPlayback();
  if (!automatic && Intercom.callUnit > 0) SendIntercomListenCommand(Intercom.callUnit, false);
  Intercom.talking = false;
  Intercom.listening = false;
  view.EnableTalk(true);
  view.EnableListen(true);
  Intercom.buffering = false;
  Intercom.starved = false;
  view.AddLogLine(u_strings[506]);
  if (Intercom.recording) {
    view.AddLogLine(u_strings[507]);
    FinishIntercomRecording();
  }
  view.EnableCallControls(true);
}

// Tears the call down like IntercomEndCall but touches no view, writes no log line and does not
// beep. The listen-off command goes out whenever a call unit is known.
void CloseIntercom() {
  platform::StopWaveFile();
  CloseIntercomCapture();
  CloseIntercomPlayback();
  if (Intercom.callUnit > 0) SendIntercomListenCommand(Intercom.callUnit, false);
  if (Intercom.recording) FinishIntercomRecording();
  Intercom.talking = false;
  Intercom.listening = false;
  Intercom.buffering = false;
  Intercom.starved = false;
  Intercom.listenTimeout = 0;
  Intercom.indicatorOn = false;
}

void OnIntercomCaptureBlock(IntercomView& view, uint32_t opening, const std::vector<uint8_t>& block) {
  if (!Intercom.capture || opening != Intercom.captureOpening) return;
  const auto bytes = static_cast<uint32_t>(block.size());
  // Without a link channel the audio is not sent, but it is still recorded and metered below.
  if (HasIpLinkChannel()) {
    // Every frame the link transmits refills the audio destinations for its
    // own units, the talk command's first: the call's audio goes to its units.
    std::memset(IpLinkAudioDestinationList, 0, sizeof IpLinkAudioDestinationList);
    for (uint32_t unit : Intercom.talkUnits) AddIpAudioDestination(unit);
    const AudioStreamHooks* hooks = AudioStreamHooksInUse();
    if (hooks != nullptr && hooks->sendAudioBuffer != nullptr) hooks->sendAudioBuffer(block.data(), bytes);
  }
  if (Intercom.recording) RecordIntercomAudio(block.data(), bytes);
  UpdateTalkLevelMeter(view, block.data(), block.size());
}

void OnIntercomPlaybackBlock(IntercomView& view, uint32_t opening, uint32_t index) {
  // Drops blocks of a closed or earlier playback, and any index other than the two blocks there
  // are.
  if (!Intercom.playback || opening != Intercom.playbackOpening || index > 1) return;
  // After a reset the device hands back blocks that must not be refilled; IntercomFastTick writes
  // both again when playback resumes.
  if (Intercom.starved) return;
  IpAudioRingBuffer* ring = IntercomAudioRing();
  auto& block = Intercom.blocks[index];
  if (ring != nullptr) {
    FillBlock(*ring, block.data());
    // A ring emptied by this block already counts as starved, so playback returns to buffering at
    // once instead of continuing with fragments.
    if (IpAudioRingLevel(*ring) == 0) Intercom.starved = true;
  } else {
    block.fill(128);
    Intercom.starved = true;
  }
  if (Intercom.recording) RecordIntercomAudio(block.data(), kIntercomPlaybackBytes);
  if (!WriteBlock(view, index)) return;
  if (Intercom.starved) {
    // Makes IntercomFastTick wait for the full prebuffer again before it restarts the playback.
    Intercom.buffering = true;
    Intercom.playback->Reset();  // the other block comes back and is ignored
    return;
  }
  // Each block played without starving restarts the countdown, so it runs down only while audio is
  // missing. The test for 0 keeps a stopped countdown from being started again.
  if (Intercom.listenTimeout != 0) Intercom.listenTimeout = ListenTimeoutSeconds();
}

void IntercomFastTick(IntercomView& view) {
  if (Intercom.recording) {
    // The countdown runs from 50 to 5 in 45 ticks, and the 46th flips the indicator and reloads
    // it.
    if (Intercom.indicatorCountdown > 5) {
      Intercom.indicatorCountdown -= 1;
    } else {
      Intercom.indicatorOn = !Intercom.indicatorOn;
      view.ShowRecordIndicator(Intercom.indicatorOn);
      Intercom.indicatorCountdown = kIndicatorTicks;
    }
  }
  if (!Intercom.buffering || !Intercom.playback) return;
  IpAudioRingBuffer* ring = IntercomAudioRing();
  if (ring == nullptr) return;
  const uint32_t level = IpAudioRingLevel(*ring);
  if (level == 0) return;
  // At least one second of audio is required: a prebuffer of 0 or 1 waits for one second, a
  // prebuffer of 3 for three.
  const uint32_t threshold = std::max(kIntercomBytesPerSecond, kIntercomBytesPerSecond * Intercom.playbackPrebufferSeconds);
  if (level < threshold) return;
  Intercom.buffering = false;
  Intercom.starved = false;
  // Both blocks are filled before the first is written, so one can play while the other is
  // refilled. They are recorded here because OnIntercomPlaybackBlock records only its later
  // refills.
  for (auto& block : Intercom.blocks) {
    FillBlock(*ring, block.data());
    if (Intercom.recording) RecordIntercomAudio(block.data(), kIntercomPlaybackBytes);
  }
  if (WriteBlock(view, 0)) WriteBlock(view, 1);
}

void IntercomSecondTick() {
  if (Intercom.listenTimeout == 0) return;
  // A timeout of 5 fires on the fifth tick, and just once, since 0 returns above. The end is
  // posted as a command marked automatic, not run inside the tick.
  if (--Intercom.listenTimeout == 0) PostMessage(IntercomWindow, WM_COMMAND, kIntercomEndCallId, kIntercomAutomatic);
}

void ResetIntercomCallRequests() {
  for (uint32_t i = 0; i < UnitLimit(); ++i) {
    EditRtuMapEntry(i, [](RtuMapEntry& e) { e.callRequest = 0; });
  }
  // Cleared together with the flags of the units, so no alert remains for requests that are gone.
  Intercom.callRequestAlert = 0;
}

// The table starts with null entries and is returned by reference so that others can fill it in;
// users must test an entry before calling it.
IntercomActivations& IntercomActivationCalls() {
  static IntercomActivations calls{};
  return calls;
}

std::vector<uint32_t> PollIntercomUnits(const std::vector<uint32_t>& units) {
  std::vector<uint32_t> marked;
  for (uint32_t unit : units) {
    // The first number out of range ends the pass, so valid units behind it are not marked. The
    // returned list tells which ones were.
    if (unit < 1 || unit > RtuCount) break;
    if (IntercomActivationCalls().addActivationTarget != nullptr) IntercomActivationCalls().addActivationTarget(unit);
    MarkRtusPending(static_cast<int32_t>(unit), 0, nullptr);
    marked.push_back(unit);
  }
  // The housekeeping second polls the target list.
  StandingPollRequest.mode = 1;
  StandingPollRequest.followUpSeconds = 1;
  StandingPollRequest.followUpHold = 1;
  return marked;
}
