// The RTU firmware update without its window: the firmware types, the Intel
// HEX check, the packets, and the "Update RTU Firmware" window's state and
// commands (dialog 32199). The file is read once into memory, checked whole
// and streamed from that copy in numbered 258-byte 'F' packets, one per
// 30-ms tick of the window, to the selected RTUs through the first online IP
// server link, then an end packet; the units report their new version
// (reply kind 15). The IP server links live above this folder: the window
// hands the update the calls that reach them (FirmwareLinkCalls). UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"

struct RtuRecord;

// ---- Firmware types ----------------------------------------------------------

inline constexpr int kFirmwareTypeCount = 15;
inline constexpr int kDefaultFirmwareType = 5;
inline constexpr size_t kFirmwareIdentifierBytes = 16;  // 15 characters and NUL

struct FirmwareType {
  const char* comboText;
  const char* unitType;  // the record's unit type, exactly
  uint8_t lowestMajor;   // the record's major version must lie in lowestMajor..highestMajor
  uint8_t highestMajor;
  char identifier[kFirmwareIdentifierBytes];  // the model identifier at imageAddress
  uint32_t imageAddress;
  uint8_t sizeBytes;  // the end packet's size field: 2 or 4 bytes
};
// Type 0..14; any other number gives type 5.
const FirmwareType& FirmwareTypeAt(int type);
// Whether the type lists the record: its unit type and major version.
bool FirmwareTypeLists(int type, const RtuRecord& rec);

// ---- Intel HEX ------------------------------------------------------------------

// Hexadecimal conversion: 0-9, A-F and a-f count, any other character 0.
uint8_t ParseHexByte(const char* two);
uint32_t ParseHexNumber(const char* chars, int digits);

inline constexpr size_t kMaxHexLineChars = 255;
inline constexpr uint32_t kMinFirmwareLines = 100;

// What the check carries from line to line: the extended segment base and
// which bytes of the model identifier were found where they must be.
struct FirmwareHexCheck {
  uint32_t segmentBase = 0;
  uint16_t identifierFound = 0;  // bit i: byte i of the identifier seen, and equal
};
// One line without its line end: ':' and hex digits only, at most 255
// characters, its byte count agreeing with its length, checksum 0. Record
// type 2 at address 0 sets the segment base; a data record's bytes that fall
// on the type's identifier (absolute address: segment base x 16 + record
// address) must equal it.
bool CheckFirmwareHexLine(const char* line, size_t length, int type, FirmwareHexCheck& state);

inline constexpr uint32_t kFirmwareChunkBytes = 256;
inline constexpr uint32_t kFirmwareMaxChunks = 2048;
inline constexpr uint32_t kFirmwareMaxBytes = kFirmwareChunkBytes * kFirmwareMaxChunks;  // 524,288

struct FirmwareFileCheck {
  bool valid = false;
  uint32_t lines = 0;
  uint32_t chunks = 0;  // 256-byte chunks of the file
};
// The whole file: at most 524,288 bytes, every line valid (lines end at CR,
// LF or CR LF; a blank line is invalid), at least 100 lines, and the whole
// model identifier found.
FirmwareFileCheck CheckFirmwareFile(std::string_view file, int type);

// The seconds the window waits for the units: file size / 8,333 + 90.
uint32_t FirmwareWaitTotal(uint32_t fileSize);

// ---- Packets ----------------------------------------------------------------------

inline constexpr size_t kFirmwarePacketBytes = 258;
// Chunk c: its number (little-endian) and the file's next 256 bytes, the
// rest of the last chunk 0xFF; not enciphered yet.
void MakeFirmwarePacket(std::string_view file, uint32_t chunk, uint8_t out[kFirmwarePacketBytes]);
// The end packet: A5 A5, the chunk count, the size (2 bytes for types 0 and
// 1, else 4), little-endian; its length, 6 or 8.
size_t MakeFirmwareEndPacket(uint32_t chunks, uint32_t size, int type, uint8_t out[kFirmwarePacketBytes]);

// ---- The IP server links, as the window hands them over ---------------------------

struct FirmwareLinkCalls {
  // The state of IP server link 0 or 1 (1 Online and 2 Mismatch are online).
  int32_t (*linkState)(uint32_t link);
  // The window of link 0 or 1, or null while it does not exist.
  HWND (*linkWindow)(uint32_t link);
  // Clears the destinations of 'F' messages and puts these numbers first.
  void (*setFileDestinations)(const uint16_t* numbers, uint32_t count);
  // Sends one 'F' message with the payload through the link window.
  void (*sendFile)(HWND window, const uint8_t* payload, uint32_t length);
};
// The shell installs the calls at start-up; null without links.
void SetFirmwareLinkCalls(const FirmwareLinkCalls* calls);
const FirmwareLinkCalls* InstalledFirmwareLinkCalls();

// ---- The window -----------------------------------------------------------------------

// Messages and timers of the window.
inline constexpr UINT kFirmwareVersionMessage = WM_USER + 12;  // wParam RTU number, lParam const char16_t*
inline constexpr UINT_PTR kFirmwareSecondTimer = 1;
inline constexpr UINT_PTR kFirmwarePacketTimer = 2;
inline constexpr UINT kFirmwarePacketMs = 30;
inline constexpr uint32_t kFirmwareMaxDestinations = 255;

// What the window shows of the update; each call follows a change.
class FirmwareUpdateView {
 public:
  virtual ~FirmwareUpdateView() = default;
  virtual void ListsChanged() = 0;     // sites() and selected()
  virtual void StatusCleared() = 0;    // statusLines() emptied
  virtual void StatusAdded() = 0;      // statusLines().back() appended and selected
  virtual void ProgressChanged() = 0;  // the bar's range and position, the buttons' enabling
};

class FirmwareUpdate {
 public:
  FirmwareUpdate(HWND window, const FirmwareLinkCalls* links, FirmwareUpdateView* view);
  ~FirmwareUpdate();
  FirmwareUpdate(const FirmwareUpdate&) = delete;
  FirmwareUpdate& operator=(const FirmwareUpdate&) = delete;

  // WM_INITDIALOG: publishes the window, starts the second timer, lists type 5.
  void Open();
  // WM_DESTROY: a transfer stops, sends nothing more and releases the poll hold.
  void Destroy();
  // WM_CLOSE ends the window only while idle.
  bool CanClose() const { return countdown_ == 0 && phase_ == Phase::kIdle; }
  // WM_TIMER and the window's own messages; 1 when handled.
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

  // Commands.
  void SelectType(int type);
  void AddSelected(const std::vector<int>& siteRows);  // "Add >"
  void AddAll();                                       // "Add All >"
  void Remove(int selectedRow);                        // "< Remove"
  void RemoveAll();                                    // "< Remove All"
  bool SelectFile();                                   // "Select": the path on success
  void SetPath(std::string path) { path_ = std::move(path); }
  void ShowVersion();
  void Send();

  // Reports.
  void VersionReported(uint32_t number, const char16_t* version);
  void AddProgressLine(uint32_t number, const char16_t* text);

  // The second and packet timers.
  void SecondTick();
  void PacketTick();

  int type() const { return type_; }
  const std::string& path() const { return path_; }
  const std::vector<std::u16string>& sites() const { return sites_; }
  const std::vector<std::u16string>& selected() const { return selected_; }
  const std::vector<std::u16string>& statusLines() const { return status_; }
  uint32_t waitTotal() const { return waitTotal_; }
  uint32_t progress() const { return progress_; }
  uint32_t countdown() const { return countdown_; }
  bool transferring() const { return phase_ != Phase::kIdle; }
  bool buttonsEnabled() const { return buttonsEnabled_; }

 private:
  enum class Phase { kIdle, kSending, kSettling };

  void FillRtuList();
  void Status(std::u16string line);
  void Error(int text, UINT icon);
  bool ReadFirmwareFile(std::string* file);
  // The destination numbers of the selected entries (1..512).
  std::vector<uint16_t> Destinations() const;
  HWND OnlineLink() const;
  bool SendPacket(HWND link, const uint8_t* bytes, uint32_t length);
  void HoldPolls();
  void StopTransfer(bool releaseHold);
  void FinishTransfer();
  void EndWaitIfDone();

  HWND window_;
  const FirmwareLinkCalls* links_;
  FirmwareUpdateView* view_;
  bool open_ = false;
  int type_ = kDefaultFirmwareType;
  std::string path_;
  std::vector<std::u16string> sites_;
  std::vector<std::u16string> selected_;
  std::vector<std::u16string> status_;
  uint32_t waitTotal_ = 90;
  uint32_t progress_ = 0;
  uint32_t countdown_ = 0;
  bool buttonsEnabled_ = true;

  // The transfer.
  Phase phase_ = Phase::kIdle;
  std::string file_;
  std::u16string fileName_;
  std::vector<uint16_t> destinations_;
  uint32_t chunk_ = 0;
  uint32_t chunks_ = 0;
  uint64_t settleUntilMs_ = 0;
};

namespace firmware {

// A kind-15 reply of RTU number: logs event 74 with "%d.%d.%d.%d" of the
// information field's bytes 1 to 4, sends it to the open window
// (kFirmwareVersionMessage) and copies the bytes into the record's version.
void RecordFirmwareVersion(uint32_t number, const uint8_t* info, RtuRecord* rec);
// "RTU nnn: text" (nnn the virtual number) in the open window's status list.
void AddFirmwareProgressLine(uint32_t number, const char16_t* text);

}  // namespace firmware

// Puts the two above into the link's table of RTU configuration handlers
// (station/link/rtu_config_handlers.h): start-up and tests.
void RegisterFirmwareLinkHandlers();
