#include "station/controllers/config_upload.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/controllers/rle_decode.h"
#include "station/core/error_log.h"
#include "station/core/main_window_controls.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/read_back_hand_over.h"
#include "station/link/read_back_tables.h"
#include "station/link/rtu_replies.h"

namespace {

constexpr char kSource[] = "incoming";
constexpr int kTextAcked = 421;
constexpr size_t kEntryBytes = 36;
constexpr size_t kProgramOffset = 16;
constexpr size_t kProgramBytes = 20;
constexpr size_t kFirstBlockEntries = 50;
constexpr size_t kEventFieldOffset = 1801;
constexpr size_t kSecondBlockOffset = 1951;  // 151 + 36 x 50
constexpr size_t kImageGap = 151;

// The upload being assembled from kind-32 blocks.
struct BlockUpload {
  uint8_t buffer[kConfigUploadBufferSize];
  size_t length = 0;     // the bytes received from offset 0 without a gap
  int32_t source = -1;   // the RTU whose upload is open; -1 none (also once parsed)
};
BlockUpload g_upload;
uint8_t g_quiet[kQuietUploadBufferSize];

std::string Field(const char* field, size_t size) { return platform::FieldText(field, size); }

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Units whose image carries the 256 bytes of the priority section.
bool HasNewerImage(const RtuRecord& rec) {
  const std::string type = Field(rec.unitType, sizeof rec.unitType);
  const uint8_t major = rec.firmwareVersion[0];
  const uint8_t minor = rec.firmwareVersion[1];
  if (type == "YDNT-B") return major >= 6 && minor >= 3;
  return StartsWith(type, "YD") && major >= 6 && minor >= 2;
}

template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}


// UI text slot, '-', n in decimal (as "%s-%u") and tail, into text.
std::u16string_view Labelled(std::u16string& text, int slot, unsigned n, std::u16string_view tail = {}) {
  text.assign(u_strings[slot]);
  text.push_back(u'-');
  AppendDecimal(text, n);
  text.append(tail);
  return text;
}

// The station opcode and the text of one opcode byte with its operands: a
// UI text as it is (plain) or a text made of one and the operands in the
// caller's kept string.
struct Opcode {
  int station = -1;  // -1: no action
  std::u16string_view text;
};

// The text of opcode byte op; operand() reads the next operand byte.
template <typename Operand>
Opcode DecodeOpcode(uint8_t op, const RtuRecord& rec, bool yFamily, Operand&& operand, size_t* operandCount,
                    std::u16string& text) {
  *operandCount = 0;
  struct Plain {
    uint8_t op;
    int station;
    int text;
  };
  static constexpr Plain kPlain[] = {
      {1, 0, 265},    {2, 1, 266},    {3, 15, 267},   {4, 16, 140},   {5, 14, 141},   {6, 11, 729},
      {7, 13, 54},    {8, 17, 731},   {9, 18, 732},   {10, 19, 733},  {11, 20, 734},  {12, 21, 735},
      {13, 10, 728},  {14, 12, 730},  {15, 25, 738},  {16, 26, 739},  {17, 27, 740},  {18, 28, 741},
      {19, 29, 742},  {20, 30, 743},  {21, 31, 747},  {22, 32, 744},  {23, 33, 748},  {24, 34, 745},
      {25, 35, 749},  {26, 36, 746},  {27, 37, 750},  {29, 43, 756},  {32, 2, 720},   {33, 3, 721},
      {34, 4, 722},   {35, 5, 723},   {36, 6, 724},   {37, 7, 725},   {38, 8, 726},   {49, 38, 751},
      {50, 39, 752},  {51, 40, 753},  {52, 41, 754},
  };
  // Each opcode byte's entry in the table plus one, 0 for none.
  static constexpr std::array<uint8_t, 256> kPlainAt = [] {
    std::array<uint8_t, 256> at{};
    for (size_t i = 0; i < std::size(kPlain); ++i) at[kPlain[i].op] = static_cast<uint8_t>(i + 1);
    return at;
  }();
  if (const uint8_t at = kPlainAt[op]; at != 0) {
    const Plain& p = kPlain[at - 1];
    return {p.station, u_strings[p.text]};
  }
  if (op == 28) {
    *operandCount = 1;
    return {42, Labelled(text, 755, static_cast<unsigned>(operand()))};
  }
  if (op == 48) {
    *operandCount = 1;
    return {23, Labelled(text, 736, static_cast<unsigned>(operand()) * 2)};
  }
  if (op >= 0x40 && op <= 0x4F) return {9, Labelled(text, 727, (op & 15u) + 1)};
  if (op >= 0x50 && op <= 0x5F) {
    *operandCount = 1;
    return {9, Labelled(text, 727, (op & 15u) * 256 + operand() + 1)};
  }
  if (op == 0xA0) {
    *operandCount = 1;
    const unsigned level = operand();
    if (Field(rec.unitType, sizeof rec.unitType) == "YDNT-B") {
      return {22, Labelled(text, 376, level, u" db")};
    }
    // -10 log10(level / 255), written as 10 log10(255 / level) so that full
    // power gives 0 rather than -0; capped at 20 dB (level 0 included). The
    // 256 levels' numbers are formatted once.
    static const std::array<std::u16string, 256> kDecibels = [] {
      std::array<std::u16string, 256> texts;
      for (unsigned l = 0; l < texts.size(); ++l) {
        const double db = l == 0 ? 20.0 : std::min(20.0, 10.0 * std::log10(255.0 / l));
        texts[l] = platform::FormatW(u"%02.0f", db);
      }
      return texts;
    }();
    text.assign(u_strings[964]);
    text.push_back(u'-');
    text += kDecibels[level & 0xFF];
    text += u" db";
    return {22, text};
  }
  if (op == 0xB0) {
    *operandCount = 1;
    return {44, Labelled(text, 957, static_cast<unsigned>(operand()), u" db")};
  }
  if (op >= 0xC0) {
    text.assign(u_strings[737]);
    text.push_back(u'-');
    if (yFamily) {
      *operandCount = 2;
      const unsigned low = operand();
      const unsigned high = operand();
      const unsigned word = low | high << 8;
      for (int i = 0; i < 16; ++i) text.push_back((word >> i & 1) != 0 ? u'1' : u'0');
    } else {
      for (int i = 0; i < 6; ++i) text.push_back((op >> i & 1) != 0 ? u'1' : u'0');
    }
    return {24, text};
  }
  return {};
}

struct Parse {
  const uint8_t* image;
  size_t length;
  const RtuRecord& rec;
  bool yFamily;
  std::u16string section;
  ProgramEntry* table;
  platform::IniEdit& edit;
  std::u16string key;   // the key being written, its room kept for the next
  std::u16string text;  // an opcode's made text, likewise
};


// Entries first..last (1-based), 36 bytes each from image offset at. Returns
// the 0-based index of the entry that ends the table (its first opcode 0),
// or the number of the last entry parsed. An entry not wholly inside the
// image ends the parse as well.
size_t ParseEntries(Parse& p, size_t first, size_t last, size_t at) {
  size_t reached = first - 1;
  for (size_t entry = first; entry <= last && entry <= kProgramEntries; ++entry, at += kEntryBytes) {
    if (at + kEntryBytes > p.length) return reached;
    const uint8_t* e = p.image + at;
    ProgramEntry& t = p.table[entry - 1];
    const unsigned toneA = static_cast<unsigned>(e[0] << 8 | e[1]);
    const unsigned toneB = static_cast<unsigned>(e[2] << 8 | e[3]);
    if (toneA != 0) std::snprintf(t.toneA, sizeof t.toneA, "%u", toneA);
    if (toneB != 0) std::snprintf(t.toneB, sizeof t.toneB, "%u", toneB);
    size_t n = 0;
    while (n < 12 && e[4 + n] != 'x' && e[4 + n] != 0) ++n;
    std::memcpy(t.dtmf, e + 4, n);
    std::snprintf(t.entryNumber, sizeof t.entryNumber, "%u", static_cast<unsigned>(entry));

    // The program: up to 20 opcodes, never past the entry's 20 bytes.
    size_t q = kProgramOffset;
    const size_t end = kProgramOffset + kProgramBytes;
    for (size_t k = 1; k <= kProgramBytes && q < end; ++k) {
      const uint8_t op = e[q++];
      if (op == 0) {
        if (k == 1) return entry - 1;
        continue;
      }
      size_t operands = 0;
      size_t read = q;
      bool cut = false;
      const auto operand = [&]() -> uint8_t {
        if (read >= end) {
          cut = true;
          return 0;
        }
        return e[read++];
      };
      const Opcode o = DecodeOpcode(op, p.rec, p.yFamily, operand, &operands, p.text);
      if (cut) break;  // its operands would lie in the next entry
      q += operands;
      if (o.station < 0) continue;
      std::u16string station;
      AppendDecimal(station, static_cast<size_t>(o.station), 2);
      p.edit.Set(p.section, ReadBackKey(p.key, u"Opcode", entry, k), station);
      p.edit.Set(p.section, ReadBackKey(p.key, u"String", entry, k), o.text);
      if (op == 34) SetText(t.commandText[k - 1], "ALT WAIL");
    }
    reached = entry;
  }
  return reached;
}

int32_t RecordNumber(const RtuRecord& rec) {
  const int64_t n = platform::ParseInt(Field(rec.numberText, sizeof rec.numberText));
  return n >= 1 && n <= static_cast<int64_t>(kMaxRtus) ? static_cast<int32_t>(n) : -1;
}

bool Awaited(const DecodedLinkFrame& frame, const char* what) {
  if (AwaitsReplyOfKind(frame, 6)) return true;
  char line[160];
  std::snprintf(line, sizeof line, "%s from RTU %d that answers no read-configuration request, dropped", what,
                FrameSourceNumber(frame));
  LogError(line, __LINE__, kSource);
  return false;
}

}  // namespace

size_t ExpandQuietUpload(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t limit, bool* cut) {
  bool dropped = false;
  size_t out = 0;
  if (source != nullptr && destination != nullptr) {
    const auto put = [&](uint8_t b) {
      if (out < limit) {
        destination[out++] = b;
      } else {
        dropped = true;
      }
    };
    for (size_t in = 0; in < sourceLength; ++in) {
      const uint8_t b = source[in];
      put(b);
      if ((b == 0x00 || b == 'x') && in + 1 < sourceLength) {
        const uint8_t n = source[++in];
        for (uint8_t i = 1; i < n; ++i) put(b);
      }
      if (dropped) break;
    }
  }
  if (cut != nullptr) *cut = dropped;
  return out;
}

void ResetConfigUpload() {
  g_upload.length = 0;
  g_upload.source = -1;
}

void ReceiveRtuConfigBlock(DecodedLinkFrame* frame, int32_t infoLength, RtuRecord* rec) {
  if (frame == nullptr || rec == nullptr) return;
  if (!Awaited(*frame, "Configuration block")) return;
  const int32_t length = std::clamp<int32_t>(infoLength, 0, static_cast<int32_t>(sizeof frame->info));
  const uint8_t* info = frame->info;
  const size_t offset = length >= 3 ? static_cast<size_t>(info[1] | info[2] << 8) : 0;
  const int32_t source = FrameSourceNumber(*frame);
  if (offset == 0) {
    std::memset(g_upload.buffer, 0xFF, sizeof g_upload.buffer);
    g_upload.length = 0;
    g_upload.source = source;
  } else if (g_upload.source != source) {
    // No upload of this RTU was started here (its first block was lost, or the
    // blocks are another RTU's): its bytes would mix with another image.
    LogError("Configuration block of an upload whose first block was not received, dropped", __LINE__, kSource);
    return;
  } else if (offset >= kConfigUploadBufferSize || offset > g_upload.length) {
    // Past the buffer, or after a gap (a block lost on the way): the bytes in
    // between would be the buffer's fill, read as functions.
    char line[160];
    std::snprintf(line, sizeof line, "Configuration block at offset %zu past the %s (%zu bytes received), dropped",
                  offset, offset >= kConfigUploadBufferSize ? "upload buffer" : "bytes received", g_upload.length);
    LogError(line, __LINE__, kSource);
    return;
  }
  if (length > 4) {
    const size_t written = RleDecode(info + 4, g_upload.buffer, offset, static_cast<size_t>(length - 4),
                                     kConfigUploadBufferSize);
    g_upload.length = std::max(g_upload.length, offset + written);
  }
  const bool last = length >= 4 && info[3] != 0;
  if (!last) return;
  if (CompleteAwaitedReplyOfKind(*frame, 6)) SetStatusBarText(1, u_strings[kTextAcked]);
  // The upload is parsed once: a later block belongs to a new upload, which
  // starts at offset 0.
  g_upload.source = -1;
  ParseRtuConfigUpload(g_upload.buffer, rec, g_upload.length);
}

void ReceiveRtuConfigBlockQuiet(DecodedLinkFrame* frame, int32_t infoLength, RtuRecord* rec) {
  if (frame == nullptr || rec == nullptr) return;
  if (!Awaited(*frame, "Configuration upload")) return;
  const int32_t length = std::clamp<int32_t>(infoLength, 0, static_cast<int32_t>(sizeof frame->info));
  std::memset(g_quiet, 0xFF, sizeof g_quiet);
  bool cut = false;
  const size_t written =
      length > 1 ? ExpandQuietUpload(frame->info + 1, static_cast<size_t>(length - 1), g_quiet, sizeof g_quiet, &cut)
                 : 0;
  if (cut) LogError("Configuration upload longer than 2048 bytes, the rest dropped", __LINE__, kSource);
  CompleteAwaitedReplyOfKind(*frame, 6);
  ParseRtuConfigUpload(g_quiet, rec, written);
}

void ParseRtuConfigUpload(const uint8_t* image, const RtuRecord* record, size_t length) {
  if (image == nullptr || record == nullptr) return;
  const RtuRecord& rec = *record;
  const int32_t number = RecordNumber(rec);
  if (number < 0) {
    LogError("Configuration upload of a record without an RTU number, dropped", __LINE__, kSource);
    return;
  }
  SetWaitCursor(true);
  // The table is handed over by a synchronous send: one per thread, zeroed
  // for each upload.
  static thread_local const std::unique_ptr<ProgramEntry[]> table = std::make_unique<ProgramEntry[]>(kProgramEntries);
  std::memset(table.get(), 0, sizeof(ProgramEntry) * kProgramEntries);
  platform::IniEdit edit;
  Parse p{image, length, rec, Field(rec.unitTypeCopy, sizeof rec.unitTypeCopy).rfind('Y', 0) == 0,
          platform::FormatW(u"RTU %03u", static_cast<unsigned>(number)), table.get(), edit, {}, {}};

  const size_t extra = HasNewerImage(rec) ? 256 : 0;
  size_t count = length > kImageGap + extra ? (length - kImageGap - extra) / kEntryBytes : 0;
  count = std::min(count, kProgramEntries);

  // At most two keys an opcode (20 an entry) and a priority an entry, of some
  // 24 units each with their values.
  const size_t entries = std::min(length / kEntryBytes + 1, kProgramEntries);
  edit.Reserve(41 * entries + 1, 41 * entries * 24);
  edit.DeleteSection(p.section);
  size_t reached = ParseEntries(p, 1, kFirstBlockEntries, 0);
  for (size_t i = 0; i < kFirstBlockEntries; ++i) {
    const size_t at = kEventFieldOffset + 3 * i;
    if (at + 3 <= length) std::memcpy(table[i].easEvent, image + at, 3);
    table[i].easEvent[3] = '\0';
  }
  if (count > kFirstBlockEntries) reached = ParseEntries(p, kFirstBlockEntries + 1, count, kSecondBlockOffset);
  if (length >= kFullConfigImageSize && image[kPriorityMarkerOffset] == kPriorityMarker) {
    for (size_t i = 0; i < reached && kPriorityMarkerOffset + 1 + i < length; ++i) {
      edit.Set(p.section, platform::FormatW(u"Code%02d_Priority", static_cast<unsigned>(i + 1)),
               platform::FormatW(u"%d", image[kPriorityMarkerOffset + 1 + i]));
    }
  }

  // rtu_temp.ini is a UTF-16 file: a new one starts with its byte-order mark.
  const std::string path = platform::ResolveDataPath(DataFolder, "rtu_temp.ini");
  if (platform::FileSize(path) <= 0) platform::WriteFileAtomic(path, std::string_view("\xFF\xFE", 2));
  if (!platform::WriteIniEdit(edit, path)) LogError("rtu_temp.ini could not be written", __LINE__, kSource);

  SendFunctionTable(static_cast<uint32_t>(number), table.get());
  SetWaitCursor(false);
}
