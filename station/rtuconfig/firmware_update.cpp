/*
 * Runs a firmware update of selected RTUs over the station's links, after checking the Intel HEX
 * image. The operator picks a type, which fills the RTU list, then the RTUs and a file; Send
 * checks these, asks for confirmation and starts a timer that sends one packet per tick. The phase
 * goes from idle to sending to settling and back to idle once an end packet has gone out. A
 * separate countdown in seconds estimates the whole wait and keeps the buttons disabled until it
 * ends. Version reports and progress lines come back through handlers that find the open window in
 * global state.
 */
#include "station/rtuconfig/firmware_update.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/rtu_record.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/link_encryption.h"
#include "station/link/neighbour_services.h"
#include "station/link/polling.h"
#include "station/link/rtu_config_handlers.h"
#include "station/logs/system_log.h"
#include "station/rtuconfig/rtu_list.h"

namespace {

// UI texts.
constexpr int kTextRtu = 20;
constexpr int kTextWarning = 30;
constexpr int kTextError = 32;
constexpr int kTextErrorReadingFile = 430;
constexpr int kTextDisconnected = 473;
constexpr int kTextUpdate = 629;
constexpr int kTextSent = 869;
constexpr int kTextNoFile = 975;
constexpr int kTextInvalidFile = 976;
constexpr int kTextSiteCount = 979;
constexpr int kTextConfirm = 980;
constexpr int kTextSendingBlock = 1014;

constexpr uint8_t kAnyMajor = 255;
constexpr uint32_t kPollHoldSeconds = 60;
constexpr uint64_t kSettleMs = 1000;
constexpr uint32_t kWaitBytesPerSecond = 8333;
constexpr uint32_t kRtuDirectory = 512;

// The index is the firmware type number, so the order matters. Each row gives a name, the unit
// type it matches, the lowest and highest major version, the identifier, its address in the image
// and the width of the size field in the end packet. The identifiers have 15 characters, and the
// closing zero of the string is the 16th byte compared. The Orvalent-PA rows carry the identifier
// of Orvalent-NX, so the identifier doesn't tell those images apart.
const FirmwareType kTypes[kFirmwareTypeCount] = {
    {"Orvalent-NX400", "Orvalent-NX400", 0, 2, "Orvalent NX400_", 0xA0, 2},
    {"Orvalent-NX400 v3.2+", "Orvalent-NX400", 3, 3, "Orvalent NX400_", 0xA0, 2},
    {"Orvalent-NX400 v5.2+", "Orvalent-NX400", 5, kAnyMajor, "Orvalent NX400_", 0xA0, 4},
    {"YDNT-B", "YDNT-B", 0, 4, "YDNT-B_________", 0xF0, 4},
    {"YDNT-B v5.1+", "YDNT-B", 5, kAnyMajor, "YDNT-B_________", 0xF0, 4},
    {"Orvalent-NX", "Orvalent-NX", 0, 4, "Orvalent NX____", 0xA0, 4},
    {"Orvalent-NX v5.1+", "Orvalent-NX", 5, 5, "Orvalent NX____", 0xA0, 4},
    {"Orvalent-NX v6.1+", "Orvalent-NX", 6, kAnyMajor, "Orvalent NX____", 0xA0, 4},
    {"Orvalent-NXBRU", "Orvalent-NXBRU", 0, 4, "Orvalent NXBRU_", 0xA0, 4},
    {"Orvalent-NXBRU v5.1+", "Orvalent-NXBRU", 5, 5, "Orvalent NXBRU_", 0xA0, 4},
    {"Orvalent-NXBRU v6.1+", "Orvalent-NXBRU", 6, kAnyMajor, "Orvalent NXBRU_", 0xA0, 4},
    {"Orvalent-PA", "Orvalent-PA", 0, 4, "Orvalent NX____", 0xA0, 4},
    {"Orvalent-PA v5.1+", "Orvalent-PA", 5, 5, "Orvalent NX____", 0xA0, 4},
    {"Orvalent-PA v6.1+", "Orvalent-PA", 6, kAnyMajor, "Orvalent NX____", 0xA0, 4},
    {"Orvalent-NX35", "Orvalent-NX35", 0, kAnyMajor, "Orvalent NX35__", 0xA0, 4},
};

// Only the pointer is kept, so the caller's table has to outlive its use here.
const FirmwareLinkCalls* g_linkCalls = nullptr;
FirmwareUpdate* g_openUpdate = nullptr;  // the update of the open window

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Writes the low byte first: 0x1234 in two bytes becomes 34 12. Bits above the given width are
// dropped.
void PutLe(uint8_t* out, uint32_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Without loaded settings the group address base decides instead, and 800 means extended. The lock
// covers both the null test and the read, so the settings can't be swapped in between.
bool ExtendedRange() {
  platform::CriticalSectionLock hold(ActiveSettingsLock);
  return ActiveSettings != nullptr ? ActiveSettings->extendedRange != 0 : GroupAddressBase == 800;
}

// The virtual number of RTU number, as a number (0 when it has none).
int VirtualNumber(uint32_t number) {
  char actual[8];
  std::snprintf(actual, sizeof actual, "%03u", number);
  char out[4] = {};
  GetVirtualSiteNumber(actual, out);
  return static_cast<int>(platform::ParseInt(out));
}

// The actual RTU number of a list entry ("%03d %s": its first three characters), or 0.
uint32_t ActualNumberOf(const std::u16string& entry) {
  char text[4] = {};
  for (size_t i = 0; i < 3 && i < entry.size(); ++i) text[i] = static_cast<char>(entry[i] < 0x80 ? entry[i] : '?');
  char actual[4] = {};
  GetActualSiteNumber(actual, text);
  const int64_t n = actual[0] != '\0' ? platform::ParseInt(actual) : 0;
  // Callers take 0 as no RTU and skip the entry, so an entry can't lead to a record index or a
  // PollReplyState index outside the directory.
  return n >= 1 && n <= static_cast<int64_t>(kRtuDirectory) ? static_cast<uint32_t>(n) : 0;
}

std::u16string RtuLine(uint32_t number, const char16_t* text) {
  return platform::FormatW(u"%s %03d: %s", u_strings[kTextRtu], VirtualNumber(number), text != nullptr ? text : u"");
}

}  // namespace

// ---- Firmware types ----

const FirmwareType& FirmwareTypeAt(int type) {
  return kTypes[type >= 0 && type < kFirmwareTypeCount ? type : kDefaultFirmwareType];
}

bool FirmwareTypeLists(int type, const RtuRecord& rec) {
  const FirmwareType& t = FirmwareTypeAt(type);
  if (platform::FieldText(rec.unitType, sizeof rec.unitType) != t.unitType) return false;
  // Element 0 is the major version. An Orvalent-NX400 at major 3 is listed by the v3.2+ type
  // alone, as that row's range is 3 to 3.
  const uint8_t major = rec.firmwareVersion[0];
  return major >= t.lowestMajor && (t.highestMajor == kAnyMajor || major <= t.highestMajor);
}

// ---- Intel HEX ----

uint8_t ParseHexByte(const char* two) { return static_cast<uint8_t>(ParseHexNumber(two, 2)); }

// A bad digit counts as 0 instead of failing, so the line check tests the digits before it relies
// on this. Up to eight digits fit the 32 bits.
uint32_t ParseHexNumber(const char* chars, int digits) {
  uint32_t value = 0;
  for (int i = 0; i < digits; ++i) {
    const int d = HexDigit(chars[i]);
    value = value * 16 + static_cast<uint32_t>(d < 0 ? 0 : d);
  }
  return value;
}

// Checks one line without its line end. The segment base and the identifier bits found so far
// travel in state, so a caller passes the same state for a whole file, in file order, and gives up
// at the first false, when state may be partly updated.
bool CheckFirmwareHexLine(const char* line, size_t length, int type, FirmwareHexCheck& state) {
  // ':' count(2) address(4) type(2) data checksum(2).
  if (line == nullptr || length < 11 || length > kMaxHexLineChars || line[0] != ':' || (length - 1) % 2 != 0) {
    return false;
  }
  for (size_t i = 1; i < length; ++i) {
    if (HexDigit(line[i]) < 0) return false;
  }
  const uint32_t count = ParseHexByte(line + 1);
  // count covers the data only; the colon and the five bytes of count, address, type and checksum
  // take 11 characters. A record with 16 data bytes is 11 + 32 = 43 long.
  if (11 + 2 * count != length) return false;
  uint32_t sum = 0;
  for (size_t i = 1; i < length; i += 2) sum += ParseHexByte(line + i);
  // The checksum is the two's complement of the other bytes, so the whole line sums to 0 modulo
  // 256: 00 00 00 01 FF adds up to 0x100.
  if ((sum & 0xFF) != 0) return false;

  const uint32_t address = ParseHexNumber(line + 3, 4);
  const uint8_t recordType = ParseHexByte(line + 7);
  // Type 2 sets a segment base that counts in 16-byte steps: 0x1000 moves the data records after
  // it up by 0x10000. Types other than 0 and 2, such as the end record 01, need only the right
  // form and checksum.
  if (recordType == 2) {
    if (count != 2) return false;
    if (address == 0) state.segmentBase = ParseHexNumber(line + 9, 4);
  } else if (recordType == 0) {
    const FirmwareType& t = FirmwareTypeAt(type);
    const uint32_t start = state.segmentBase * 16 + address;
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t at = start + k;
      // Bytes outside the identifier's place are not compared. With imageAddress 0xA0 that place
      // is 0xA0 to 0xAF; a 16-byte record at 0x98 reaches 0xA7 and sets bits 0 to 7, and another
      // record can supply the rest.
      if (at < t.imageAddress || at >= t.imageAddress + kFirmwareIdentifierBytes) continue;
      const uint32_t i = at - t.imageAddress;
      if (ParseHexByte(line + 9 + 2 * k) != static_cast<uint8_t>(t.identifier[i])) return false;
      state.identifierFound = static_cast<uint16_t>(state.identifierFound | (1u << i));
    }
  }
  return true;
}

FirmwareFileCheck CheckFirmwareFile(std::string_view file, int type) {
  FirmwareFileCheck result;
  if (file.size() > kFirmwareMaxBytes) return result;
  FirmwareHexCheck state;
  size_t pos = 0;
  while (pos < file.size()) {
    size_t end = pos;
    while (end < file.size() && file[end] != '\r' && file[end] != '\n') ++end;
    if (!CheckFirmwareHexLine(file.data() + pos, end - pos, type, state)) return result;
    ++result.lines;
    if (end < file.size() && file[end] == '\r') ++end;
    // CR, LF and CR LF each end one line. A blank line reaches the line check with length 0 and
    // makes the file invalid.
    if (end < file.size() && file[end] == '\n' && (end == pos || file[end - 1] != '\n')) ++end;
    pos = end;
  }
  // All 16 bits must be set, so a file that leaves out part of the identifier is refused even
  // though no byte contradicted it.
  if (result.lines < kMinFirmwareLines || state.identifierFound != 0xFFFF) return result;
  result.valid = true;
  // Rounds up, so a file one byte longer than a whole number of chunks gets one more packet.
  result.chunks = static_cast<uint32_t>((file.size() + kFirmwareChunkBytes - 1) / kFirmwareChunkBytes);
  return result;
}

// Whole seconds for the bytes plus a fixed 90: a file of 83330 bytes gives 10 + 90 = 100.
uint32_t FirmwareWaitTotal(uint32_t fileSize) { return fileSize / kWaitBytesPerSecond + 90; }

// ---- Packets ----

void MakeFirmwarePacket(std::string_view file, uint32_t chunk, uint8_t out[kFirmwarePacketBytes]) {
  // The fill remains behind a short last chunk, so data packets have one length and the end packet
  // has to carry the real size.
  std::memset(out, 0xFF, kFirmwarePacketBytes);
  PutLe(out, chunk, 2);
  const size_t from = static_cast<size_t>(chunk) * kFirmwareChunkBytes;
  if (from >= file.size()) return;
  const size_t n = std::min<size_t>(kFirmwareChunkBytes, file.size() - from);
  std::memcpy(out + 2, file.data() + from, n);
}

size_t MakeFirmwareEndPacket(uint32_t chunks, uint32_t size, int type, uint8_t out[kFirmwarePacketBytes]) {
  // The first two bytes stay 0xA5, in the place where a data packet has its chunk number. The
  // returned length is 6 or 8, depending on the type's size field.
  std::memset(out, 0xA5, kFirmwarePacketBytes);
  PutLe(out + 2, chunks, 2);
  const size_t sizeBytes = FirmwareTypeAt(type).sizeBytes;
  PutLe(out + 4, size, sizeBytes);
  return 4 + sizeBytes;
}

// ---- Link calls ----

void SetFirmwareLinkCalls(const FirmwareLinkCalls* calls) { g_linkCalls = calls; }
const FirmwareLinkCalls* InstalledFirmwareLinkCalls() { return g_linkCalls; }

// ---- The window ----

FirmwareUpdate::FirmwareUpdate(HWND window, const FirmwareLinkCalls* links, FirmwareUpdateView* view)
    : window_(window), links_(links), view_(view) {}

FirmwareUpdate::~FirmwareUpdate() { Destroy(); }

void FirmwareUpdate::Open() {
  open_ = true;
  g_openUpdate = this;
  SetLinkWindowHandle(LinkWindow::kFirmwareUpdate, window_);
  countdown_ = 0;
  waitTotal_ = 90;
  progress_ = 0;
  SetTimer(window_, kFirmwareSecondTimer, 1000, nullptr);
  SelectType(kDefaultFirmwareType);
  if (view_ != nullptr) view_->ProgressChanged();
}

void FirmwareUpdate::Destroy() {
  // Destroy may run before the destructor calls it again; the second call then does nothing.
  if (!open_) return;
  // StopTransfer still calls the view, so the view has to be alive whenever a running update is
  // destroyed.
  if (phase_ != Phase::kIdle) StopTransfer(true);
  KillTimer(window_, kFirmwareSecondTimer);
  KillTimer(window_, kFirmwarePacketTimer);
  // Handle and pointer are cleared only while they are still this window's, so a window opened
  // later keeps its own.
  if (LinkWindowHandle(LinkWindow::kFirmwareUpdate) == window_) SetLinkWindowHandle(LinkWindow::kFirmwareUpdate, nullptr);
  if (g_openUpdate == this) g_openUpdate = nullptr;
  open_ = false;
}

LRESULT FirmwareUpdate::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_TIMER:
      if (wParam == kFirmwareSecondTimer) SecondTick();
      if (wParam == kFirmwarePacketTimer) PacketTick();
      return 1;
    case kFirmwareVersionMessage:
      // The text belongs to the sender and lasts only while its SendMessage call runs, so it is
      // put into a status line here and the pointer isn't kept.
      VersionReported(static_cast<uint32_t>(wParam), reinterpret_cast<const char16_t*>(lParam));
      return 1;
    default:
      return 0;
  }
}

void FirmwareUpdate::Status(std::u16string line) {
  status_.push_back(std::move(line));
  if (view_ != nullptr) view_->StatusAdded();
}

void FirmwareUpdate::Error(int text, UINT icon) {
  platform::MessageBoxU16(window_, u_strings[text], u_strings[kTextError], MB_OK | icon);
}

void FirmwareUpdate::SelectType(int type) {
  type_ = type >= 0 && type < kFirmwareTypeCount ? type : kDefaultFirmwareType;
  // Refilling also empties the selection, so RTUs chosen for the former type aren't carried over
  // to this one.
  FillRtuList();
}

void FirmwareUpdate::FillRtuList() {
  sites_.clear();
  selected_.clear();
  const bool extended = ExtendedRange();
  RtuRecord buffer;
  for (uint32_t i = 0; i < RtuCount && i < kRtuDirectory; ++i) {
    // i counts from 0, so this leaves out RTUs 300 to 316 unless the extended range is on.
    if (i >= 299 && i <= 315 && !extended) continue;
    RtuRecord* rec = &buffer;
    if (read_rtu(&rec, i) != kRtuRecordSize) {
      LogError("rtu file error", __LINE__, "firmware");
      break;
    }
    if (!FirmwareTypeLists(type_, *rec)) continue;
    char16_t name[256] = {};
    AccessRtuIni(0, i + 1, u"Name", name, sizeof name);
    // ActualNumberOf finds the RTU again from the first three characters, so the number has to
    // stay at the front of the entry.
    sites_.push_back(platform::FormatW(u"%03d %s", VirtualNumber(i + 1), name));
  }
  if (view_ != nullptr) view_->ListsChanged();
}

void FirmwareUpdate::AddSelected(const std::vector<int>& siteRows) {
  for (int row : siteRows) {
    if (row < 0 || static_cast<size_t>(row) >= sites_.size()) continue;
    const std::u16string& entry = sites_[static_cast<size_t>(row)];
    bool held = false;
    for (const std::u16string& s : selected_) held = held || platform::EqualsNoCase(s, entry);
    if (!held) selected_.push_back(entry);
  }
  if (view_ != nullptr) view_->ListsChanged();
}

void FirmwareUpdate::AddAll() {
  selected_ = sites_;
  if (view_ != nullptr) view_->ListsChanged();
}

void FirmwareUpdate::Remove(int selectedRow) {
  if (selectedRow >= 0 && static_cast<size_t>(selectedRow) < selected_.size()) {
    selected_.erase(selected_.begin() + selectedRow);
  }
  if (view_ != nullptr) view_->ListsChanged();
}

void FirmwareUpdate::RemoveAll() {
  selected_.clear();
  if (view_ != nullptr) view_->ListsChanged();
}

bool FirmwareUpdate::SelectFile() {
  std::string path = FirmwareFolder;
  if (!platform::ChooseFile(window_, false, u"Select HEX file", u"HEX Files|*.HEX", path)) return false;
  if (path.empty() || !platform::FileExists(path)) return false;  // an existing file only
  // Set last, so cancelling or naming a missing file keeps the former choice.
  path_ = path;
  return true;
}

// The versions come from the stored records; no RTU is asked.
void FirmwareUpdate::ShowVersion() {
  status_.clear();
  if (view_ != nullptr) view_->StatusCleared();
  if (selected_.empty() || selected_.size() > kFirmwareMaxDestinations) {
    Error(kTextSiteCount, MB_ICONEXCLAMATION);
    return;
  }
  RtuRecord buffer;
  for (const std::u16string& entry : selected_) {
    const uint32_t number = ActualNumberOf(entry);
    if (number == 0) continue;
    RtuRecord* rec = &buffer;
    if (read_rtu(&rec, number - 1) != kRtuRecordSize) {
      LogError("rtu file error", __LINE__, "firmware");
      return;
    }
    Status(platform::FormatW(u"%s %s: %s", u_strings[kTextRtu], entry.substr(0, 3), RtuVersionText(*rec)));
  }
}

// Can be empty although RTUs are selected, when no entry maps back to an actual number; Send tests
// for that separately.
std::vector<uint16_t> FirmwareUpdate::Destinations() const {
  std::vector<uint16_t> out;
  for (const std::u16string& entry : selected_) {
    const uint32_t number = ActualNumberOf(entry);
    if (number != 0) out.push_back(static_cast<uint16_t>(number));
  }
  return out;
}

HWND FirmwareUpdate::OnlineLink() const {
  if (links_ == nullptr || links_->linkState == nullptr || links_->linkWindow == nullptr) return nullptr;
  for (uint32_t link = 0; link < 2; ++link) {
    const int32_t state = links_->linkState(link);
    if (state != 1 && state != 2) continue;
    if (HWND w = links_->linkWindow(link); w != nullptr) return w;
  }
  return nullptr;
}

bool FirmwareUpdate::ReadFirmwareFile(std::string* file) {
  // One read of at most one byte more than an image may hold: a larger file
  // is refused whole, never cut.
  const int64_t size = platform::FileSize(path_);
  if (size < 0) {
    Error(kTextErrorReadingFile, MB_ICONSTOP);
    return false;
  }
  if (size > static_cast<int64_t>(kFirmwareMaxBytes)) {
    Error(kTextInvalidFile, MB_ICONSTOP);
    return false;
  }
  if (!platform::ReadWholeFile(path_, *file)) {
    Error(kTextErrorReadingFile, MB_ICONSTOP);
    return false;
  }
  // Checked again because the file may have grown between the size query and the read.
  if (file->size() > kFirmwareMaxBytes) {
    Error(kTextInvalidFile, MB_ICONSTOP);
    return false;
  }
  return true;
}

// Up to the confirmation a refusal changes nothing but the cleared status lines: the image is read
// into a local string, and the members of the transfer are set only once the operator has agreed.
void FirmwareUpdate::Send() {
  if (phase_ != Phase::kIdle) return;
  status_.clear();
  if (view_ != nullptr) view_->StatusCleared();
  if (path_.empty()) {
    Error(kTextNoFile, MB_ICONSTOP);
    return;
  }
  if (selected_.empty() || selected_.size() > kFirmwareMaxDestinations) {
    Error(kTextSiteCount, MB_ICONEXCLAMATION);
    return;
  }
  if (OnlineLink() == nullptr) {
    Error(kTextDisconnected, MB_ICONSTOP);
    return;
  }
  std::string file;
  if (!ReadFirmwareFile(&file)) return;
  const FirmwareFileCheck check = CheckFirmwareFile(file, type_);
  if (!check.valid) {
    Error(kTextInvalidFile, MB_ICONSTOP);
    return;
  }
  std::vector<uint16_t> destinations = Destinations();
  if (destinations.empty()) {
    Error(kTextSiteCount, MB_ICONEXCLAMATION);
    return;
  }
  if (platform::MessageBoxU16(window_, u_strings[kTextConfirm], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONSTOP | MB_DEFBUTTON2 | MB_SYSTEMMODAL) != IDOK) {
    return;
  }

  // The destinations' bookkeeping, only now that the file passed and the operator agreed.
  links_->setFileDestinations(destinations.data(), static_cast<uint32_t>(destinations.size()));
  std::memset(PollReplyState, 0, sizeof PollReplyState);
  for (uint16_t n : destinations) {
    PollReplyState[n] = 1;
    MarkRtusPending(n, 0, nullptr);
  }

  file_ = std::move(file);
  // Kept for the closing status line and the log, so they name the file that was sent even if
  // path_ changes meanwhile.
  fileName_ = platform::Cp1252ToU16(std::filesystem::path(path_).filename().string());
  destinations_ = std::move(destinations);
  chunks_ = check.chunks;
  chunk_ = 0;
  waitTotal_ = FirmwareWaitTotal(static_cast<uint32_t>(file_.size()));
  countdown_ = waitTotal_;
  progress_ = 0;
  buttonsEnabled_ = false;
  if (view_ != nullptr) view_->ProgressChanged();
  phase_ = Phase::kSending;
  HoldPolls();
  SetTimer(window_, kFirmwarePacketTimer, kFirmwarePacketMs, nullptr);
}

// Puts the start of the poll cycle 60 seconds ahead. Each data packet renews this, so the hold
// lasts while packets go out, unless StopTransfer releases it.
void FirmwareUpdate::HoldPolls() {
  PollCycleStart = UnixTimeNow() + kPollHoldSeconds;
  RepollCount = 255;
}

bool FirmwareUpdate::SendPacket(HWND link, const uint8_t* bytes, uint32_t length) {
  // The destinations go again with every packet: the list is shared with
  // the data-file synchronisation.
  links_->setFileDestinations(destinations_.data(), static_cast<uint32_t>(destinations_.size()));
  links_->sendFile(link, bytes, length);
  return true;
}

void FirmwareUpdate::PacketTick() {
  if (phase_ == Phase::kIdle) {
    // KillTimer doesn't remove a WM_TIMER message that is already queued, so a late tick can still
    // arrive after a stop.
    KillTimer(window_, kFirmwarePacketTimer);
    return;
  }
  // Looked up again on each tick, so the transfer can go on over the other link when the first one
  // drops.
  const HWND link = OnlineLink();
  if (link == nullptr) {
    StopTransfer(true);
    Error(kTextDisconnected, MB_ICONSTOP);
    return;
  }
  // The packet timer keeps running after the last chunk, and its ticks wait here for at least a
  // second before the end packet goes out.
  if (phase_ == Phase::kSettling) {
    if (GetTickCount64() >= settleUntilMs_) FinishTransfer();
    return;
  }
  uint8_t packet[kFirmwarePacketBytes];
  MakeFirmwarePacket(file_, chunk_, packet);
  // The chunk number in the first two bytes stays outside the encryption. A result other than the
  // chunk size counts as failure and ends the update.
  if (EncryptLinkFrame(packet + 2, static_cast<int32_t>(kFirmwareChunkBytes), 0, 1) !=
      static_cast<int32_t>(kFirmwareChunkBytes)) {
    LogError("firmware packet cannot be enciphered, update stopped", __LINE__, "firmware");
    StopTransfer(true);
    return;
  }
  SendPacket(link, packet, kFirmwarePacketBytes);
  // Raised before the status line, so the operator sees blocks counted from 1. With 3 chunks, the
  // third packet makes it 3 and settling begins.
  ++chunk_;
  Status(platform::FormatW(u"%s %d", u_strings[kTextSendingBlock], chunk_));
  HoldPolls();
  if (chunk_ >= chunks_) {
    phase_ = Phase::kSettling;
    settleUntilMs_ = GetTickCount64() + kSettleMs;
  }
}

void FirmwareUpdate::FinishTransfer() {
  uint8_t end[kFirmwarePacketBytes];
  const size_t length = MakeFirmwareEndPacket(chunks_, static_cast<uint32_t>(file_.size()), type_, end);
  for (uint32_t link = 0; link < 2; ++link) {
    if (HWND w = links_->linkWindow(link); w != nullptr) SendPacket(w, end, static_cast<uint32_t>(length));
  }
  Status(platform::FormatW(u"%s %s: %s", u_strings[kTextUpdate], u_strings[kTextSent], fileName_));
  for (uint16_t n : destinations_) LogSystemEvent(73, n, 0, fileName_.c_str(), 0, 0, nullptr);
  KillTimer(window_, kFirmwarePacketTimer);
  phase_ = Phase::kIdle;
  file_.clear();
  // The countdown may have reached 0 while packets still went out, and SecondTick does nothing
  // from then on, so the buttons have to be released here.
  EndWaitIfDone();
}

// Breaks the transfer off without an end packet or a log entry, and drops the countdown so that
// the buttons come back at once.
void FirmwareUpdate::StopTransfer(bool releaseHold) {
  KillTimer(window_, kFirmwarePacketTimer);
  phase_ = Phase::kIdle;
  file_.clear();
  if (releaseHold) EndPollCycle();
  countdown_ = 0;
  progress_ = 0;
  buttonsEnabled_ = true;
  if (view_ != nullptr) view_->ProgressChanged();
}

void FirmwareUpdate::EndWaitIfDone() {
  if (countdown_ != 0 || phase_ != Phase::kIdle) return;
  buttonsEnabled_ = true;
  progress_ = waitTotal_;
  if (view_ != nullptr) view_->ProgressChanged();
}

void FirmwareUpdate::SecondTick() {
  if (countdown_ == 0) return;
  // Taken before the decrement: with a total of 100 the first tick shows 0 and the last one 99,
  // until EndWaitIfDone fills it up to 100.
  progress_ = waitTotal_ - countdown_;
  --countdown_;
  if (view_ != nullptr) view_->ProgressChanged();
  EndWaitIfDone();
}

void FirmwareUpdate::VersionReported(uint32_t number, const char16_t* version) {
  Status(RtuLine(number, version));
  // A report ends the wait at the next second; while packets still go the
  // wait runs on.
  if (phase_ == Phase::kIdle && countdown_ != 0) countdown_ = 1;
}

void FirmwareUpdate::AddProgressLine(uint32_t number, const char16_t* text) { Status(RtuLine(number, text)); }

// ---- The link's calls ----

namespace firmware {

void RecordFirmwareVersion(uint32_t number, const uint8_t* info, RtuRecord* rec) {
  if (info == nullptr) return;
  // The version is in the four bytes after info[0].
  const std::u16string text = platform::FormatW(u"%d.%d.%d.%d", info[1], info[2], info[3], info[4]);
  LogSystemEvent(74, number, 0, text.c_str(), 0, 0, nullptr);
  if (HWND w = LinkWindowHandle(LinkWindow::kFirmwareUpdate); w != nullptr) {
    // SendMessage returns only after the window has handled the message, so the pointer into this
    // local string stays valid. A posted message would find it gone.
    SendMessage(w, kFirmwareVersionMessage, number, reinterpret_cast<LPARAM>(text.c_str()));
  }
  if (rec != nullptr) std::memcpy(rec->firmwareVersion, info + 1, sizeof rec->firmwareVersion);
}

void AddFirmwareProgressLine(uint32_t number, const char16_t* text) {
  // Without an open window the line is dropped.
  if (g_openUpdate != nullptr) g_openUpdate->AddProgressLine(number, text);
}

}  // namespace firmware

void RegisterFirmwareLinkHandlers() {
  RtuConfigReplyHandlers handlers;
  handlers.recordFirmwareVersion = &firmware::RecordFirmwareVersion;
  handlers.addFirmwareProgressLine = &firmware::AddFirmwareProgressLine;
  RegisterRtuConfigReplyHandlers(handlers);
}
