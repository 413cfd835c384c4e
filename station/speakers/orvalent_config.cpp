/*
 * Collects the configuration image a unit sends in coded blocks and turns it into ini keys and a
 * program table. DecodeOrvalentConfig checks each block against the one image held in g_image,
 * RleDecodeBlock expands it at its offset, and the last block leads to ParseAndHandOver. That
 * reads the unit's record, since the unit type decides the layout, lets ParseOrvalentImage fill an
 * ini edit and the table, then writes the edit, completes the request and sends the table. An
 * image has to start with its offset-0 block, because that block clears the buffer and fixes the
 * sender.
 */
#include "station/speakers/orvalent_config.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/text.h"
#include "station/core/error_log.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/read_back_hand_over.h"
#include "station/link/read_back_tables.h"
#include "station/link/rtu_replies.h"
#include "station/rtuconfig/rtu_staging.h"

namespace {

constexpr char kSource[] = "orvalent";
constexpr int kTextAcked = 421;
constexpr size_t kFunctionBytes = 20;
constexpr size_t kBaseFunctions = 50;
// One LN300 code entry: two tones of 2 bytes, 12 DTMF bytes and 3 event bytes, 2 + 2 + 12 + 3 =
// 19.
constexpr size_t kCodeEntryBytes = 19;

// Shared by successive calls of DecodeOrvalentConfig, so a new offset-0 block that is accepted
// discards whatever an unfinished image had collected.
OrvalentConfigImage g_image{};
uint32_t g_programWindowRtu = 0;

std::u16string Ui(int slot) { return u_strings[slot]; }

// Compares the whole text, so "Orvalent-NX" does not match a unit of type "Orvalent-NX400". The
// layout choices below depend on that.
bool TypeIs(const RtuRecord& rec, const char* type) {
  return platform::FieldText(rec.unitType, sizeof rec.unitType) == type;
}
bool IsNx400Family(const RtuRecord& rec) {
  return TypeIs(rec, "Orvalent-NX400") || TypeIs(rec, "Orvalent-NX35") || TypeIs(rec, "LN300");
}
// Units whose relay cycle carries a 16-bit total.
bool HasWideRelayTotal(const RtuRecord& rec) { return IsNx400Family(rec) || TypeIs(rec, "Orvalent-NXBRU"); }

// A byte of the image; bytes past the buffer read as 0 (empty slots).
uint8_t At(const OrvalentParse& p, size_t position) { return position < p.size ? p.image[position] : 0; }

// UI text slot, a '-' and the numbers given, separated by commas.
void Labelled(std::u16string& text, int slot, std::initializer_list<unsigned> numbers) {
  // The first number follows a '-', the later ones a ','. Slot 758 with 5, 6 and 300 gives "Relay
  // 2 Cycle-5,6,300".
  text.assign(u_strings[slot]);
  char16_t separator = u'-';
  for (unsigned n : numbers) {
    text.push_back(separator);
    AppendDecimal(text, n);
    separator = u',';
  }
}

// The command code of one command byte and its text into text (a buffer kept
// across commands); operand(i) reads the i-th parameter byte. -1: no keys.
struct Command {
  int code = -1;
  size_t parameters = 0;
};

// Tries the plain table, then the relay cycles, the single commands with a parameter and last the
// two voice ranges. When nothing matches, text keeps what the previous command left there, so a
// caller has to test code before using it.
template <typename Operand>
Command DecodeCommand(uint8_t op, bool wideRelayTotal, Operand&& operand, std::u16string& text) {
  struct Plain {
    uint8_t op;
    int code;
    int text;
  };
  static constexpr Plain kPlain[] = {
      {1, 0, 265},   {2, 1, 266},   {4, 13, 140},  {5, 12, 141},  {6, 40, 729},  {7, 11, 54},   {10, 14, 733},
      {11, 15, 734}, {12, 16, 735}, {13, 10, 728}, {20, 21, 743}, {21, 22, 747}, {22, 23, 744}, {23, 24, 748},
      {24, 34, 745}, {25, 35, 749}, {26, 36, 746}, {27, 37, 750}, {29, 26, 756}, {32, 2, 720},  {33, 3, 721},
      {34, 4, 722},  {35, 5, 723},  {36, 6, 724},  {37, 7, 725},  {38, 8, 726},  {49, 28, 751}, {50, 29, 752},
      {51, 30, 753}, {52, 31, 754}, {54, 39, 1024},
  };
  // Each command byte's entry in the table plus one, 0 for none: a lookup,
  // not a scan of the table, for each of a function's 20 bytes.
  static constexpr std::array<uint8_t, 256> kPlainAt = [] {
    std::array<uint8_t, 256> at{};
    // Runs from the last row to the first, so the first row would win if a byte were listed twice.
    // The row number plus one is kept in a uint8_t, which limits the table to 255 rows.
    for (size_t i = std::size(kPlain); i-- > 0;) at[kPlain[i].op] = static_cast<uint8_t>(i + 1);
    return at;
  }();
  if (const uint8_t at = kPlainAt[op]; at != 0) {
    const Plain& p = kPlain[at - 1];
    text.assign(u_strings[p.text]);
    return {p.code, 0};
  }
  struct Cycle {
    uint8_t op;
    int code;
    int text;
  };
  static constexpr Cycle kCycles[] = {{8, 32, 1021}, {9, 33, 1022}, {30, 19, 757}, {31, 20, 758}};
  for (const Cycle& c : kCycles) {
    if (c.op != op) continue;
    const unsigned a = operand(0);
    const unsigned b = operand(1);
    unsigned total = operand(2);
    size_t parameters = 3;
    // The fourth parameter is the high byte of the total: 0x2C, 0x01 gives 0x012C = 300. The
    // parameter count matters as much as the value, because the caller finds the next command by
    // it; a wrong width would shift the rest of the function.
    if (wideRelayTotal) {
      total |= static_cast<unsigned>(operand(3)) << 8;
      parameters = 4;
    }
    Labelled(text, c.text, {a, b, total});
    return {c.code, parameters};
  }
  switch (op) {
    case 28:
      Labelled(text, 755, {operand(0)});
      return {25, 1};
    case 48:
      // The parameter counts in steps of two, so a byte of 5 is shown as 10.
      Labelled(text, 736, {2u * operand(0)});
      return {18, 1};
    case 53: {
      // One byte holds two values: the low seven bits are the number and the top bit selects the
      // letter. 0x85 gives "5,S" and 0x05 gives "5,A".
      const unsigned p = operand(0);
      Labelled(text, 1023, {p & 127u});
      text.push_back(u',');
      text.push_back(p > 127 ? u'S' : u'A');
      return {38, 1};
    }
    case 0xA0:
      Labelled(text, 376, {operand(0)});
      text.append(u" db");
      return {17, 1};
    case 0xB0:
      Labelled(text, 957, {operand(0)});
      text.append(u" db");
      return {27, 1};
    default:
      break;
  }
  // The number sits in the command byte itself, counted from 0 there and from 1 in the text: 0x4F
  // gives 16.
  if (op >= 0x40 && op <= 0x4F) {
    Labelled(text, 727, {(op & 15u) + 1});
    return {9, 0};
  }
  // The low four bits are the high part of the number and the parameter the low part. 0x53, 0x10
  // gives 3 * 256 + 16 + 1 = 785, and 0x5F, 0xFF the largest, 4096.
  if (op >= 0x50 && op <= 0x5F) {
    Labelled(text, 727, {(op & 15u) * 256 + operand(0) + 1});
    return {9, 1};
  }
  // An unlisted byte has no parameters, so the caller moves on by one byte and decodes the next as
  // a command.
  return {};
}

template <size_t N>
void SetDecimal(char (&field)[N], unsigned value) {
  // A zero leaves the field untouched, which reads as empty text because the table was zeroed
  // before.
  if (value != 0) std::snprintf(field, N, "%u", value);
}

void LogDropped(const char* what, int32_t sender) {
  char line[160];
  std::snprintf(line, sizeof line, "Configuration read-back %s from RTU %d, dropped", what, sender);
  LogError(line, __LINE__, kSource);
}

// Whether an image of RTU unit may be taken: the awaited request addresses
// it, or its Program window is open.
bool Accepted(const DecodedLinkFrame& frame, uint32_t unit) {
  // The test for 0 comes first because 0 means that no window is open, and must not match a unit
  // number of 0.
  return AwaitsReplyOfKind(frame, 6) || (g_programWindowRtu != 0 && g_programWindowRtu == unit);
}

void ParseAndHandOver(const DecodedLinkFrame& frame, uint32_t unit) {
  RtuRecord* rec = nullptr;
  auto own = std::make_unique<RtuRecord>();
  rec = own.get();
  // Records are indexed from 0 while units count from 1. A failed read returns before the request
  // is completed, so nothing is staged or sent for this image.
  if (read_rtu(&rec, unit - 1) != sizeof(RtuRecord) || rec == nullptr) {
    LogError("File error", __LINE__, kSource);
    return;
  }
  SetWaitCursor(true);
  // The nothrow form returns null on failure, which the check below relies on. The table is freed
  // when this method returns, so a receiver that needs it longer has to copy it.
  auto table = std::unique_ptr<ProgramEntry[]>(new (std::nothrow) ProgramEntry[kProgramEntries]);
  if (!table) {
    LogError("Memory Allocation Error", __LINE__, kSource);
    SetWaitCursor(false);
    return;
  }
  const std::u16string section = platform::FormatW(u"RTU %03u", unit);
  const std::string path = RtuStagingPath();
  platform::IniEdit edit;
  // SectionEntries is evaluated before the parse starts, so the old keys are in hand when the edit
  // deletes the section. The parse only gathers changes in edit; the file is written by the next
  // step.
  ParseOrvalentImage(g_image.bytes, sizeof g_image.bytes, g_image.length, *rec, section, SectionEntries(section, path), edit,
                     table.get());
  // A failed write is logged but does not stop the hand-over: the request is still completed and
  // the table still sent.
  if (!WriteStagingEdit(edit, path)) LogError("rtu_temp.ini could not be written", __LINE__, kSource);
  CompleteAwaitedReplyOfKind(frame, 6);
  SetStatusBarText(1, Ui(kTextAcked));
  SendFunctionTable(unit, table.get());
  SetWaitCursor(false);
}

}  // namespace

const OrvalentConfigImage& CurrentOrvalentImage() { return g_image; }

void ResetOrvalentConfig() {
  // Zeroing also clears receiving, so a later block with a non-zero offset is dropped until a new
  // image begins.
  std::memset(&g_image, 0, sizeof g_image);
  g_programWindowRtu = 0;
}

void SetProgramWindowRtu(uint32_t number) { g_programWindowRtu = number; }
uint32_t ProgramWindowRtu() { return g_programWindowRtu; }

size_t RleDecodeBlock(const uint8_t* source, uint8_t* destination, size_t sourceLength, size_t capacity) {
  if (source == nullptr || destination == nullptr) return 0;
  size_t in = 0;
  size_t out = 0;
  // Refuses a byte at the capacity without writing it, which ends the decoding with 0 in each of
  // the callers below.
  const auto put = [&](uint8_t b) {
    if (out >= capacity) return false;
    destination[out++] = b;
    return true;
  };
  while (in < sourceLength) {
    const uint8_t byte = source[in++];
    // 0xFE is the escape byte; any other value stands for itself.
    if (byte != 0xFE) {
      if (!put(byte)) return 0;
      continue;
    }
    if (in >= sourceLength) break;  // escape without its count
    const uint8_t count = source[in++];
    // 0xFE twice is one literal 0xFE, so a run of 254 cannot be written as a single run.
    if (count == 0xFE) {
      if (!put(0xFE)) return 0;
      continue;
    }
    if (in >= sourceLength) break;  // run without its value
    const uint8_t value = source[in++];
    // FE 04 09 gives 9, 9, 9, 9. A count of 0 writes nothing, yet its value byte has been
    // consumed. The largest count, 255, still ends the loop, since i reaches 255 before it could
    // wrap.
    for (uint8_t i = 0; i < count; ++i) {
      if (!put(value)) return 0;
    }
  }
  return out;
}

size_t ParseFunctionPrograms(const OrvalentParse& p, size_t position, ProgramEntry* table, size_t first, size_t end,
                             const RtuRecord& rec) {
  const bool wide = HasWideRelayTotal(rec);
  // Keeps function - 1 inside the table, whatever end the caller gives. With first at or past end
  // nothing is parsed and position comes back unchanged.
  end = std::min(end, kProgramEntries);
  std::u16string key, code, text;  // their room kept from one command to the next
  for (size_t function = first + 1; function <= end; ++function) {
    if (table != nullptr) {
      std::snprintf(table[function - 1].entryNumber, sizeof table[function - 1].entryNumber, "%u",
                    static_cast<unsigned>(function));
    }
    size_t count = 0;
    size_t slot = 0;
    // The last command may carry count past 20. With 19 one-byte commands and then 48, 7 it ends
    // at 21, and the next function starts at that byte rather than at 20.
    while (count < kFunctionBytes) {
      const size_t at = position + count;
      const uint8_t op = At(p, at);
      const Command c = DecodeCommand(op, wide, [&](size_t i) -> unsigned { return At(p, at + 1 + i); }, text);
      // Without an edit the commands are still walked, so the returned position stays right.
      if (c.code >= 0 && p.edit != nullptr) {
        code.clear();
        AppendDecimal(code, static_cast<unsigned>(c.code), 2);
        // Both calls build their key in the same buffer, so the first key has to be used before
        // the second is made.
        p.edit->Set(p.section, ReadBackKey(key, u"Opcode", function, slot + 1), code);
        p.edit->Set(p.section, ReadBackKey(key, u"String", function, slot + 1), text);
      }
      count += 1 + c.parameters;
      // Unlisted commands take a slot too, which leaves gaps in the key numbers: 32, 0, 48, 5, 29
      // gives keys for slots 1, 3 and 4.
      ++slot;
    }
    position += count;
  }
  return position;
}

bool IsReadBackKey(std::u16string_view key) {
  // Folds ASCII capitals so that keys match in either case.
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  std::u16string k;
  for (char16_t c : key) k.push_back(lower(c));
  const auto digitsAt = [&](size_t at, size_t n) {
    if (k.size() < at + n) return false;
    for (size_t i = 0; i < n; ++i) {
      if (k[at + i] < u'0' || k[at + i] > u'9') return false;
    }
    return true;
  };
  // code<ff>_opcode<ss> / code<ff>_string<ss>, the function in two or three digits.
  if (k.rfind(u"code", 0) == 0) {
    size_t at = 4;
    while (at < k.size() && k[at] >= u'0' && k[at] <= u'9') ++at;
    // Code07_Opcode01 passes; a function number of one digit or of four does not, and such a key
    // is kept.
    if (at - 4 < 2 || at - 4 > 3) return false;
    const std::u16string_view rest = std::u16string_view(k).substr(at);
    for (std::u16string_view tag : {std::u16string_view(u"_opcode"), std::u16string_view(u"_string")}) {
      if (rest.size() == tag.size() + 2 && rest.substr(0, tag.size()) == tag && digitsAt(at + tag.size(), 2)) {
        return true;
      }
    }
    return false;
  }
  for (std::u16string_view tag :
       {std::u16string_view(u"input"), std::u16string_view(u"input_mode"), std::u16string_view(u"input_polarity")}) {
    // The exact length keeps "input" from claiming input_mode1, and the digit range leaves a key
    // such as input5 alone.
    if (k.size() == tag.size() + 1 && std::u16string_view(k).substr(0, tag.size()) == tag && k.back() >= u'1' &&
        k.back() <= u'4') {
      return true;
    }
  }
  return false;
}

void ParseOrvalentImage(const uint8_t* image, size_t size, size_t length, const RtuRecord& rec, const std::u16string& section,
                        const std::vector<std::pair<std::u16string, std::u16string>>& existing,
                        platform::IniEdit& edit, ProgramEntry* table) {
  // SetDecimal and the DTMF loop below skip empty values and rely on these zeros.
  std::memset(table, 0, sizeof(ProgramEntry) * kProgramEntries);
  length = std::min(length, kOrvalentImageSize);
  // The section is written anew: its other keys as they were, in their
  // order, then what the image gives (one rewrite, whatever its size).
  edit.DeleteSection(section);
  for (const auto& [key, value] : existing) {
    if (!IsReadBackKey(key)) edit.Set(section, key, value);
  }
  const OrvalentParse p{image, std::min(size, kOrvalentImageSize), section, &edit};
  size_t position = ParseFunctionPrograms(p, 0, table, 0, kBaseFunctions, rec);
  if (IsNx400Family(rec)) {
    // With no overrun the programs end at 1000, so the inputs lie at 1006 to 1009, the modes at
    // 1010 to 1013 and the polarities at 1014 to 1017.
    position += 6;
    for (unsigned n = 1; n <= 4; ++n) {
      edit.Set(section, platform::FormatW(u"input%u", n), platform::FormatW(u"%d", At(p, position++)));
    }
    if (length >= kOrvalentInputModesLength) {
      for (unsigned n = 1; n <= 4; ++n) {
        edit.Set(section, platform::FormatW(u"input_mode%u", n), platform::FormatW(u"%d", At(p, position++)));
      }
      for (unsigned n = 1; n <= 4; ++n) {
        edit.Set(section, platform::FormatW(u"input_polarity%u", n), platform::FormatW(u"%d", At(p, position++)));
      }
    }
  }
  if (TypeIs(rec, "LN300")) {
    for (size_t i = 0; i < kBaseFunctions; ++i, position += kCodeEntryBytes) {
      ProgramEntry& e = table[i];
      // Low byte first: 0xE8, 0x03 gives 1000.
      SetDecimal(e.toneA, static_cast<unsigned>(At(p, position) | At(p, position + 1) << 8));
      SetDecimal(e.toneB, static_cast<unsigned>(At(p, position + 2) | At(p, position + 3) << 8));
      for (size_t d = 0; d < 12; ++d) {
        const uint8_t c = At(p, position + 4 + d);
        // An 'x' or a zero ends the digits early; the bytes after it are ignored and the rest of
        // the field stays zero.
        if (c == 'x' || c == 0) break;
        e.dtmf[d] = static_cast<char>(c);
      }
      for (size_t d = 0; d < 3; ++d) e.easEvent[d] = static_cast<char>(At(p, position + 16 + d));
    }
  }
  if (TypeIs(rec, "Orvalent-NX")) {
    // The image length sets the count: 4400 / 20 = 220 is cut to the table's 200, while 1000 / 20
    // = 50 adds nothing to the base functions.
    const size_t functions = std::min(length / kFunctionBytes, kProgramEntries);
    if (functions > kBaseFunctions) ParseFunctionPrograms(p, position, table, kBaseFunctions, functions, rec);
  }
}

void DecodeOrvalentConfig(DecodedLinkFrame* frame, int32_t infoLength, uint32_t unit) {
  if (frame == nullptr) return;
  // A negative length becomes 0 and an oversized one the size of info, so the reads below stay
  // inside the frame.
  const int32_t length = std::clamp<int32_t>(infoLength, 0, static_cast<int32_t>(sizeof frame->info));
  if (length < 4) {
    LogDropped("block too short", static_cast<int32_t>(unit));
    return;
  }
  const uint8_t* info = frame->info;
  const size_t offset = static_cast<size_t>(info[2] | info[3] << 8);
  if (offset == 0) {
    // Checked before the buffer is cleared, so a block nobody asked for cannot wipe an image in
    // progress.
    if (!Accepted(*frame, unit)) {
      LogDropped("that no request awaits", static_cast<int32_t>(unit));
      return;
    }
    std::memset(g_image.bytes, 0, sizeof g_image.bytes);
    g_image.length = 0;
    g_image.receiving = true;
    g_image.rtu = unit;
  } else if (!g_image.receiving || g_image.rtu != unit) {
    // Without its offset-0 block, or another RTU's: its bytes would mix into
    // the image being collected.
    LogDropped("block without its first block", static_cast<int32_t>(unit));
    return;
  }
  const size_t capacity = offset < kOrvalentImageSize ? kOrvalentImageSize - offset : 0;
  // An offset past the buffer is held at its end, where the capacity is 0 and nothing is written.
  uint8_t* at = g_image.bytes + std::min(offset, kOrvalentImageSize);
  const size_t written = RleDecodeBlock(info + 4, at, static_cast<size_t>(length - 4), capacity);
  // The sum of the decoded lengths, not the highest offset reached: one byte at 0 and one at 20
  // give 2. A block that overflows adds 0, although its bytes up to the capacity are stored.
  g_image.length = std::min(kOrvalentImageSize, g_image.length + written);
  if (info[1] != 255) return;
  if (!g_image.receiving) return;  // a last block without an open image is stored, not parsed
  // Cleared before the second check, so a refused image cannot be continued and the unit has to
  // start again at offset 0.
  g_image.receiving = false;
  // Asked again because the request may have ended or the window closed since the first block.
  if (!Accepted(*frame, unit)) {
    LogDropped("that no request awaits", static_cast<int32_t>(unit));
    return;
  }
  ParseAndHandOver(*frame, unit);
}
