/*
 * Builds the program image of one RTU and queues it to the link in packed messages. ProgramRtu
 * copies the selected record, chooses the upload by unit type, gathers the sources and passes them
 * to RunUpload with that family's rules; digital radios take a shorter path of their own.
 * RunUpload loads the tone file, builds the image, gets a send buffer and then sends either
 * numbered pieces or one message. A step that fails writes an error-log line and ends the upload
 * with 0. Success means that the link queue accepted what was sent, not that the RTU has answered.
 */
#include "station/rtuconfig/rtu_programming.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/error_log.h"
#include "station/core/event_sounds.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/rtu_commands.h"

namespace {

constexpr int kTextError = 32;
constexpr int kTextVarnett = 34;
constexpr int kTextMemoryAllocationError = 360;
constexpr int kTextToneFileError = 904;
constexpr int kTextUploadStopped = 1290;
constexpr size_t kIpSendBuffer = 6000;
constexpr size_t kSendBuffer = 4096;

// While null, nothing is refused. A hook that returns true makes the buffer count as one that
// could not be allocated, so the failure paths can be run without using up memory.
bool (*g_refuse)(ProgramBuffer, size_t) = nullptr;
// Called without a null test; SetProgramSoundPlayer puts PlayEventSound back when it is given
// null.
int (*g_play)(const char*) = &PlayEventSound;

// A zero-filled buffer of the upload, or empty when it cannot be allocated.
std::vector<uint8_t> Allocate(ProgramBuffer which, size_t bytes) {
  // A refusal and a real allocation failure give the same empty vector, so callers need only test
  // empty().
  if (g_refuse != nullptr && g_refuse(which, bytes)) return {};
  try {
    return std::vector<uint8_t>(bytes, 0);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

void Box(HWND owner, int text, int caption, UINT flags) {
  platform::MessageBoxU16(owner, u_strings[text], u_strings[caption], flags);
}

// The error-log line of an upload that ended early (the only trace of it
// when no window is given).
void LogUploadEnd(uint32_t rtuIndex, const char* outcome, const char* reason) {
  char line[160];
  // The index counts from 0 and the RTU number from 1: index 0 is logged as RTU 001.
  std::snprintf(line, sizeof line, "RTU %03u programming %s: %s", rtuIndex + 1, outcome, reason);
  LOG_ERROR(line);
}
void LogUploadFailure(uint32_t rtuIndex, const char* reason) { LogUploadEnd(rtuIndex, "not sent", reason); }

// How one family's upload reports its failures and sends its image.
struct UploadRules {
  ImageFamily family;
  // Used only to ask the refusal hook; the image itself is sized by its builder.
  size_t imageBuffer;
  size_t sendBuffer;
  bool imageFailureWithoutWindow;  // the allocation message is shown also without a window
  int toneFailureText;             // with a window
  int toneFailureCaption;
  int sendFailureCaption;
  uint32_t singleLimit;            // 0: always chunked
  int singleFailureCaption;
  UINT singleFailureFlags;
};

// The zeros at the end belong to the single-message path, which IP units do not take because
// UploadIpUnitProgram always asks for pieces.
constexpr UploadRules kIpRules{ImageFamily::kIpUnit, kIpImageBuffer, kIpSendBuffer, true, kTextToneFileError,
                               kTextError, kTextVarnett, 0, 0, 0};
constexpr UploadRules kSlotRules{ImageFamily::kSlotController, kSlotImageBuffer, kSendBuffer, false, kTextError,
                                 kTextVarnett, kTextVarnett, kSlotSingleMessageLimit, kTextVarnett,
                                 MB_SYSTEMMODAL};
constexpr UploadRules kCodeTableRules{ImageFamily::kCodeTable, kCodeTableImageBuffer, kSendBuffer, true,
                                      kTextToneFileError, kTextError, kTextError, kCodeTableSingleMessageLimit,
                                      kTextError, MB_ICONEXCLAMATION};

// Sends one piece; false when the queue refused it, which ends the upload.
bool SendPiece(HWND owner, uint32_t rtuIndex, const uint8_t* data, uint16_t number, uint32_t length) {
  // For pieces of an image the number is the offset of their first byte; the single message and
  // the end marker have reserved numbers.
  if (SendRtuText(data, number, length, static_cast<int32_t>(rtuIndex)) != 0) return true;
  char reason[64];
  std::snprintf(reason, sizeof reason, "the link queue refused piece %u", number);
  // Logged as stopped rather than not sent, since earlier pieces may already be in the queue.
  LogUploadEnd(rtuIndex, "stopped", reason);
  if (owner != nullptr) Box(owner, kTextUploadStopped, kTextVarnett, MB_OK | MB_ICONEXCLAMATION);
  return false;
}

// The image in numbered pieces from its start. A client station's first piece
// asks its server station to program the RTU; nothing more is sent.
bool SendChunked(HWND owner, uint32_t rtuIndex, const std::vector<uint8_t>& image, std::vector<uint8_t>& buffer) {
  uint32_t at = 0;
  const uint32_t length = static_cast<uint32_t>(image.size());
  while (at < length) {
    uint32_t consumed = 0;
    // consumed counts image bytes and packed counts the bytes to send. Only the first moves the
    // position: if a piece covers 5000 image bytes, the next one is numbered 5000 however short it
    // was packed.
    const uint32_t packed = PackRuns(image.data() + at, buffer.data(), length - at, &consumed);
    if (!SendPiece(owner, rtuIndex, buffer.data(), static_cast<uint16_t>(at), packed)) return false;
    if (IsClientStation != 0) return true;
    // PackRuns takes at least one byte while any is left, so the loop comes to an end.
    at += consumed;
  }
  return true;
}

int32_t RunUpload(HWND owner, ProgramSources& s, const UploadRules& rules, bool chunked) {
  const uint32_t rtu = s.rtuIndex;
  if (g_refuse != nullptr && g_refuse(ProgramBuffer::kImage, rules.imageBuffer)) {  // the build allocates it
    LogUploadFailure(rtu, "no memory for the image");
    if (owner != nullptr || rules.imageFailureWithoutWindow) {
      Box(owner, kTextMemoryAllocationError, kTextVarnett, MB_SYSTEMMODAL);
    }
    return 0;
  }
  // Comes before the build, because both work on the same sources.
  if (!LoadProgramToneFile(rules.family, s)) {
    LogUploadFailure(rtu, "the tone file cannot be opened");
    // The alarm sounds also when there is no window to show the message in.
    g_play("alarm");
    if (owner != nullptr) {
      Box(owner, rules.toneFailureText, rules.toneFailureCaption, MB_SYSTEMMODAL | MB_ICONEXCLAMATION);
    }
    return 0;
  }
  std::vector<uint8_t> image;
  try {
    switch (rules.family) {
      case ImageFamily::kIpUnit: image = BuildIpUnitImage(s); break;
      case ImageFamily::kSlotController: image = BuildSlotControllerImage(s); break;
      case ImageFamily::kCodeTable: image = BuildCodeTableImage(s); break;
    }
  } catch (const std::bad_alloc&) {
    // A real shortage during the build is reported in the same way as a refusal by the hook above.
    LogUploadFailure(rtu, "no memory for the image");
    if (owner != nullptr || rules.imageFailureWithoutWindow) {
      Box(owner, kTextMemoryAllocationError, kTextVarnett, MB_SYSTEMMODAL);
    }
    return 0;
  }
  std::vector<uint8_t> buffer = Allocate(ProgramBuffer::kSend, rules.sendBuffer);
  if (buffer.empty()) {
    LogUploadFailure(rtu, "no memory for the send buffer");
    if (owner != nullptr) Box(owner, kTextMemoryAllocationError, rules.sendFailureCaption, MB_SYSTEMMODAL);
    return 0;
  }
  if (chunked) {
    if (!SendChunked(owner, rtu, image, buffer)) return 0;
    // The marker is an extra piece of length 0, so the buffer's contents do not matter. It follows
    // only a code-table image sent by a station that is not a client, with a nonzero programming
    // state and more than 50 functions: 51 get it, 50 do not.
    if (rules.family == ImageFamily::kCodeTable && IsClientStation == 0 && s.record.programmingState != 0 &&
        CountRtuFunctions(s.keys) > 50) {
      if (!SendPiece(owner, rtu, buffer.data(), kEndMarkerNumber, 0)) return 0;
    }
    return 1;
  }
  const uint32_t packed =
      PackFillRuns(image.data(), buffer.data(), static_cast<uint32_t>(image.size()), rules.singleLimit);
  // PackFillRuns stops once it reaches the limit, so a result at or above it cannot be told from
  // an image that was cut short. Only a smaller result is known to hold the whole image; 0 means
  // that the image was empty.
  if (packed == 0 || packed >= rules.singleLimit) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "the image of %zu bytes does not fit one message", image.size());
    LogUploadFailure(rtu, reason);
    Box(owner, kTextMemoryAllocationError, rules.singleFailureCaption, rules.singleFailureFlags);
    return 0;
  }
  return SendPiece(owner, rtu, buffer.data(), kSingleMessageNumber, packed) ? 1 : 0;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

void SetProgramBufferRefusal(bool (*refuse)(ProgramBuffer, size_t)) { g_refuse = refuse; }
void SetProgramSoundPlayer(int (*play)(const char*)) { g_play = play != nullptr ? play : &PlayEventSound; }

// Writes runs of 4 to 253 equal bytes as FE, count, byte, and a literal FE as FE FE; other bytes
// stay plain. Thus 41 41 41 41 41 FE becomes FE 05 41 FE FE. The output may pass kPieceOutputLimit
// by two bytes, since the limit is tested only between tokens and a token has up to three, so out
// needs that room.
uint32_t PackRuns(const uint8_t* in, uint8_t* out, uint32_t length, uint32_t* consumed) {
  uint32_t taken = 0;
  uint32_t written = 0;
  while (taken < length && written < kPieceOutputLimit) {
    const uint8_t b = in[taken++];
    if (b == 0xFE) {
      out[written++] = 0xFE;
      out[written++] = 0xFE;
      continue;
    }
    uint32_t n = 1;
    // The cap keeps the count below FE, as FE after FE means a literal. 300 equal bytes become two
    // tokens, with counts 253 and 47.
    while (n < 253 && taken < length && in[taken] == b) {
      ++n;
      ++taken;
    }
    // A token takes three bytes, so it saves space only from the fourth equal byte on.
    if (n <= 3) {
      for (uint32_t i = 0; i < n; ++i) out[written++] = b;
    } else {
      out[written++] = 0xFE;
      out[written++] = static_cast<uint8_t>(n);
      out[written++] = b;
    }
  }
  // Counts just the input that is fully written to out, so the next piece can start at exactly
  // this point.
  if (consumed != nullptr) *consumed = taken;
  return written;
}

// Puts a count after each run of 00 or 'x' and copies other bytes: 41 00 00 00 42 becomes 41 00 03
// 42. A lone 00 or 'x' also gets its count and takes two bytes. The result can be limit + 1 when
// the last byte written is a count, so out needs one byte beyond the limit.
uint32_t PackFillRuns(const uint8_t* in, uint8_t* out, uint32_t length, uint32_t limit) {
  uint32_t i = 0;
  uint32_t written = 0;
  while (i < length && written < limit) {
    const uint8_t b = in[i++];
    out[written++] = b;
    if (b != 0x00 && b != 'x') continue;
    uint32_t n = 1;
    // The count must fit one byte: 300 zeros become 00 FF 00 2D.
    while (n < 255 && i < length && in[i] == b) {
      ++n;
      ++i;
    }
    out[written++] = static_cast<uint8_t>(n);
  }
  return written;
}

// The tests run in order and the first match wins, so a type beginning with K is a slot controller
// whatever else it contains. An empty or unknown type falls through to the code table.
ProgramUpload ChooseProgramUpload(std::string_view type) {
  if (type == "DIV-800") return ProgramUpload::kDigitalRadio;
  if ((!type.empty() && type[0] == 'K') || Contains(type, "Whelen")) return ProgramUpload::kSlotController;
  if (Contains(type, "Orvalent") || type == "LN300") return ProgramUpload::kIpUnit;
  return ProgramUpload::kCodeTable;
}

int32_t UploadIpUnitProgram(HWND owner, ProgramSources& s) { return RunUpload(owner, s, kIpRules, true); }

int32_t UploadSlotControllerProgram(HWND owner, ProgramSources& s) {
  return RunUpload(owner, s, kSlotRules, s.tetraChannel);
}

int32_t UploadCodeTableProgram(HWND owner, ProgramSources& s) {
  // State 1 forces pieces even without a tetra channel; ProgramRtu relies on this when it sets the
  // state for one unit type.
  return RunUpload(owner, s, kCodeTableRules, s.tetraChannel || s.record.programmingState == 1);
}

uint32_t SendDigitalRadioProgram(HWND owner, const RtuRecord& record, uint32_t rtuIndex) {
  std::vector<uint8_t> buffer = Allocate(ProgramBuffer::kSend, kSendBuffer);
  std::vector<uint8_t> block;
  if (!buffer.empty() && (g_refuse == nullptr || !g_refuse(ProgramBuffer::kImage, kDigitalRadioBlockBytes))) {
    try {
      block = BuildDigitalRadioBlock(record, RtuZoneBits(record.numberText, sizeof record.numberText));
    } catch (const std::bad_alloc&) {
      block.clear();
    }
  }
  // One test covers the missing send buffer, the refused block and the failed build, because each
  // leaves block empty.
  if (block.empty()) {
    LogUploadFailure(rtuIndex, "no memory for the program block");
    Box(MainWindow, kTextMemoryAllocationError, kTextVarnett, MB_SYSTEMMODAL);
    return 0;
  }
  uint32_t sent = 0;
  uint32_t at = 0;
  while (at < block.size()) {
    uint32_t consumed = 0;
    const uint32_t packed =
        PackRuns(block.data() + at, buffer.data(), static_cast<uint32_t>(block.size()) - at, &consumed);
    if (!SendPiece(owner, rtuIndex, buffer.data(), static_cast<uint16_t>(at), packed)) return 0;
    sent += packed;
    // Leaves the loop instead of returning, so a client's single piece still yields its byte
    // count, which ProgramRtu takes as success when it is not 0.
    if (IsClientStation != 0) break;
    at += consumed;
  }
  return sent;
}

int32_t ProgramRtu(HWND owner) {
  // Read once, so the record, the sources and the messages stay with one RTU even if the selection
  // changes during the upload.
  const uint32_t index = SelectedRtu;
  auto own = std::make_unique<RtuRecord>();
  std::memset(own.get(), 0, sizeof(RtuRecord));
  RtuRecord* rec = own.get();
  read_rtu(&rec, index);  // a client station points rec at its copy of the server's record
  // Later changes then touch this copy and not the shared record.
  if (rec != own.get() && rec != nullptr) std::memcpy(own.get(), rec, sizeof(RtuRecord));
  const std::string type = platform::FieldText(own->unitType, sizeof own->unitType);
  // Must come before GatherProgramSources, which is given this record.
  if (type == "YDNT-B") own->programmingState = 1;  // in this upload's copy only
  const ProgramUpload upload = ChooseProgramUpload(type);
  // Needs only the record, so it returns before the sources are gathered.
  if (upload == ProgramUpload::kDigitalRadio) return SendDigitalRadioProgram(owner, *own, index) != 0 ? 1 : 0;
  std::unique_ptr<ProgramSources> sources = GatherProgramSources(index, *own);
  switch (upload) {
    case ProgramUpload::kSlotController: return UploadSlotControllerProgram(owner, *sources);
    case ProgramUpload::kIpUnit: return UploadIpUnitProgram(owner, *sources);
    // Only the code table gets here, as digital radios have returned above.
    default: return UploadCodeTableProgram(owner, *sources);
  }
}
