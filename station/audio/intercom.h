// The intercom with the IP speaker units: talk from the microphone to one
// unit or up to 255 at once, listen to one unit, answer the units' call
// requests, record calls. This is the logic below the window (dialog 273 in
// station/audio/ui/intercom_dialog.h), which shows what the view below is
// told and hands in the operator's actions.
//
// Audio is 8 kHz, 8-bit unsigned mono (128 is the zero level) throughout.
// Captured blocks of 500 bytes leave as 'A' messages (SendAudioBuffer of the
// audio senders' table) to the call's units; audio a unit sends arrives in
// the IP audio ring and plays in blocks of 2,000 bytes once the prebuffer has
// gathered. The unit commands (talk 04, listen on 09 01, listen off 09 00)
// are RTU frames queued with SendRtuData.
//
// The audio devices report on their own threads; their notices are posted to
// IntercomWindow and handed back here on the UI thread, each carrying the
// number of the device opening it belongs to, so that a notice of a device
// that has closed since is ignored. Everything else runs on the UI thread.
#pragma once

#include <array>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio.h"
#include "platform/messages.h"
#include "station/core/rtu_map_state.h"
#include "station/link/link_frame.h"

struct IpAudioRingBuffer;

// ---- Messages to the intercom window ----------------------------------------

// A unit raised a call request (no arguments): list the call-request units.
inline constexpr UINT kIntercomCallRequest = WM_USER + 1;
// wParam an RTU number: its map state changed.
inline constexpr UINT kIntercomUnitChanged = WM_USER + 2;
// A captured block: wParam the capture opening, lParam a std::vector<uint8_t> (TakeOwned).
inline constexpr UINT kIntercomCaptureBlock = WM_APP + 273;
// A played block: wParam the playback opening << 1 | the block (0 or 1).
inline constexpr UINT kIntercomPlaybackBlock = WM_APP + 274;
// End Call is WM_COMMAND kIntercomEndCallId; lParam -1 marks it automatic.
inline constexpr int kIntercomEndCallId = 1452;
inline constexpr LPARAM kIntercomAutomatic = -1;

// The open intercom window; null while closed.
extern HWND IntercomWindow;

// ---- Sizes and limits -------------------------------------------------------

inline constexpr uint32_t kIntercomCaptureBytes = 500;    // 62.5 ms
inline constexpr uint32_t kIntercomPlaybackBytes = 2000;  // 250 ms
inline constexpr uint32_t kIntercomMaxTalkUnits = 255;
inline constexpr uint32_t kIntercomBytesPerSecond = 8000;

// ---- The state ----------------------------------------------------------------

struct IntercomState {
  bool talking = false;
  bool listening = false;
  bool buffering = false;  // playback waits for the prebuffer
  bool starved = false;    // playback ran dry: finished blocks are not refilled
  uint32_t playbackPrebufferSeconds = 0;
  uint32_t listenTimeout = 0;  // seconds; 0 = not running
  int32_t callUnit = 0;        // the unit of the last call; gets the listen-off
  std::vector<uint32_t> talkUnits;  // the units the captured audio goes to
  uint32_t callRequestAlert = 0;
  // Recording.
  bool recording = false;
  std::FILE* recordFile = nullptr;
  std::string recordPath;
  uint32_t recordedBytes = 0;
  uint32_t indicatorCountdown = 0;  // timer-1 ticks
  bool indicatorOn = false;
  // The devices; their openings are numbered so that late notices are known.
  std::unique_ptr<platform::AudioInput> capture;
  std::unique_ptr<platform::AudioOutput> playback;
  uint32_t captureOpening = 0;
  uint32_t playbackOpening = 0;
  std::array<std::array<uint8_t, kIntercomPlaybackBytes>, 2> blocks{};
};
extern IntercomState Intercom;

// ---- What the window shows ------------------------------------------------------

enum class MeterColour : uint8_t { kGreen, kYellow, kRed };

// The window as the intercom logic drives it (UI thread).
class IntercomView {
 public:
  virtual ~IntercomView() = default;
  // The call status text ("Standby", "Talking", "Listening"); its colour
  // follows the talking and listening flags.
  virtual void SetStatusText(std::u16string_view text) = 0;
  // Adds a line to the intercom log and selects it.
  virtual void AddLogLine(std::u16string_view line) = 0;
  virtual void SetTalkMeter(uint32_t value, MeterColour colour) = 0;
  virtual void SetListenMeter(uint32_t value, MeterColour colour) = 0;
  // The unit list, Playback Audio, Record, Select All, Unselect All, Reset Requests.
  virtual void EnableCallControls(bool enable) = 0;
  virtual void EnableTalk(bool enable) = 0;
  virtual void EnableListen(bool enable) = 0;
  virtual void ShowRecordIndicator(bool shown) = 0;
  virtual bool RecordChecked() const = 0;
};

// ---- Units -------------------------------------------------------------------

// The state icons: image index of each condition, resource of each image.
enum IntercomImage : int {
  kImageDisconnected = 0,
  kImageCallRequest = 1,
  kImageAlert = 2,
  kImageConnected = 3,
  kImagePollForStatus = 4,
  kImageLocalActivation = 5,
  kImageOutOfService = 6,
  kImageOneWay = 7,
};
inline constexpr std::array<uint16_t, 8> kIntercomIconResources = {202, 272, 274, 199, 198, 203, 32149, 32151};
// The image of a unit: first match of out of service, one way, comm fail,
// call request, yellow, red, green, anything else.
int IntercomUnitImage(std::u16string_view communicationMode, const RtuMapEntry& state);

struct IntercomUnit {
  uint32_t number = 0;
  std::u16string name;  // rtu.ini Name
  std::string site;     // the virtual site number
  std::string unitType;
  int image = kImagePollForStatus;
};
// The listed units in number order: RTUs 1 .. RtuCount whose unit type
// contains "Orvalent", up to the first record that cannot be read; 300 .. 316
// left out without the extended range; only those with a call request when
// callRequestOnly; out-of-service ones left out when the current user hides
// them and is no Global Administrator. rtu.dat, rtu.ini, rtu_config.ini and
// mapping.dat are each read once.
std::vector<IntercomUnit> ListIntercomUnits(bool callRequestOnly);
// The units of numbers (in that order) whose CommunicationMode is not "1",
// at most RtuCount of them (rtu_config.ini read once).
std::vector<uint32_t> UnitsInService(const std::vector<uint32_t>& numbers);
// The image of one unit now.
int CurrentIntercomUnitImage(uint32_t number);

// ---- intercom_grid.dat ---------------------------------------------------------

// The stored layout of the unit list's columns: four 44-byte column records,
// of which the width (+8) and the display order (+28) are used.
inline constexpr size_t kIntercomGridRecordBytes = 44;
struct IntercomGridColumn {
  bool present = false;  // all 44 bytes of its record were there
  int32_t width = 0;
  int32_t order = 0;
};
std::array<IntercomGridColumn, 4> ParseIntercomGrid(const uint8_t* data, size_t size);
// intercom_grid.dat of the DataFolder; no column present when it is missing.
std::array<IntercomGridColumn, 4> ReadIntercomGridFile();

// ---- Unit commands -------------------------------------------------------------

RtuBitMap IntercomUnitBitMap(const uint32_t* units, uint32_t count);
// Empties the IP destination lists, adds every unit to both and sends the
// talk command: 04 to a single unit, 04 and the bit map to 999 (synthetic).
void SendIntercomTalkCommand(const uint32_t* units, uint32_t count);
// 09 01 (on) or 09 00 (off) to the unit.
void SendIntercomListenCommand(int32_t unit, bool on);

// ---- Level meters --------------------------------------------------------------

// Talk: the peak of |sample - 127|; red from 85, yellow from 43.
uint32_t TalkLevel(const uint8_t* samples, size_t count);
MeterColour TalkLevelColour(uint32_t level);
// Listen: the largest sample; red above 220, yellow above 180.
uint32_t ListenLevel(const uint8_t* samples, size_t count);
MeterColour ListenLevelColour(uint32_t level);
void UpdateTalkLevelMeter(IntercomView& view, const uint8_t* samples, size_t count);
void UpdateListenLevelMeter(IntercomView& view, const uint8_t* samples, size_t count);

// ---- Recording -------------------------------------------------------------------

// "MMDDYY-HHMMSS.wav" of a local time.
std::string IntercomRecordingName(const SYSTEMTIME& local);
// Starts a recording in AudioCaptureFolder (logs "Start Audio Capture"); a
// file that cannot be created leaves the recording running without a file.
void StartIntercomRecording(IntercomView& view);
// Appends the bytes (when the file is open) and counts them.
void RecordIntercomAudio(const uint8_t* data, uint32_t count);
// Writes the sizes into the header and closes the file; clears the flag.
void FinishIntercomRecording();

// ---- The calls --------------------------------------------------------------------

// The IP audio ring of the audio senders' table; null before it is filled.
IpAudioRingBuffer* IntercomAudioRing();

// Opening: the state as the window opens (call request alert from the opening argument).
void OpenIntercom(IntercomView& view, uint32_t callRequestAlert);
// The buttons. Selected are the selected units (GetIntercomUnits).
void IntercomTalk(IntercomView& view, const std::vector<uint32_t>& selected);
void IntercomListen(IntercomView& view, const std::vector<uint32_t>& selected);
void IntercomEndCall(IntercomView& view, bool automatic);
// Steps 1 to 4 of closing: devices, listen-off to CallUnit, recording, flags.
void CloseIntercom();

void StartIntercomTalk(IntercomView& view, uint32_t count, const uint32_t* units);
void StartIntercomListen(IntercomView& view, int32_t unit);
// Closes the capture and the playback device when open.
void CloseIntercomCapture();
void CloseIntercomPlayback();

// The devices' notices.
void OnIntercomCaptureBlock(IntercomView& view, uint32_t opening, const std::vector<uint8_t>& block);
void OnIntercomPlaybackBlock(IntercomView& view, uint32_t opening, uint32_t block);
// Timer 1 (5 ms): playback start, the record indicator.
void IntercomFastTick(IntercomView& view);
// Timer 2 (1 s): the listen time-out; posts the automatic End Call.
void IntercomSecondTick();

// Reset Requests: every unit's call request cleared, the alert cleared.
void ResetIntercomCallRequests();

// What the intercom asks of the activation, which sits above it: the
// follow-up poll target list and the status window of SelectedRtu. The shell
// fills the table at start-up; an entry left null does nothing.
struct IntercomActivations {
  int32_t (*addActivationTarget)(uint32_t number);
  int32_t (*openStatusWindow)(HWND parent);
};
IntercomActivations& IntercomActivationCalls();
// Poll: for each unit up to the first number outside 1 .. RtuCount, added
// to the target list and marked pending; then the follow-up poll within a
// second. Returns the units marked (their icons change).
std::vector<uint32_t> PollIntercomUnits(const std::vector<uint32_t>& units);
