/*
 * Prints two reports from the records of rtu.dat, one of stored settings and one of current
 * status. A RangeReport reads one record per call, translates the RTU number into its virtual
 * number and hands records in range to a block function, which prints through Line. The settings
 * block chooses its sections by searching the unit type text, reads fields by byte offset and
 * takes program steps from rtu.ini. The status block leaves its body to the formatter registered
 * for the unit type. Record buffer, site mapping and stage live in the RangeReport, which the
 * returned step function keeps alive.
 */
#include "station/logs/rtu_reports.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"
#include "station/core/code_entry_text.h"
#include "station/core/function_names.h"
#include "station/core/program_commands.h"
#include "station/core/record_files.h"
#include "station/core/report_output.h"
#include "station/core/rtu_ini.h"
#include "station/core/rtu_record.h"
#include "station/core/site_mapping.h"
#include "station/core/ui_strings.h"
#include "station/logs/status_formatter_table.h"

namespace {

// Places in the RTU record that the parameters report prints (8-bit texts).
constexpr size_t kRfFrequency = 576;      // char[8]
// The first eight bytes of the frequency end at 584, where the A time begins, so the rest is kept
// here. The report joins both: 154.525 and 00 print as 154.52500.
constexpr size_t kRfFrequencyEnd = 24260;  // char[3], characters 8 and 9
constexpr size_t kATime = 584, kBTime = 588, kSTime = 592;  // char[4]
constexpr size_t kPocsagRic = 24898;     // char[8]
constexpr size_t kEasLocation = 24621;   // three char[7]
constexpr size_t kVoiceUnderRun = 26030;  // u16
constexpr size_t kDtmfArm = 24028, kDtmfDisarm = 24041, kDtmfQuietTest = 24054, kDtmfReport = 24067;  // char[13]
constexpr size_t kDtmfMasterReset = 24600;  // char[13]
// Within a block the texts follow without gaps: DTMF +4, A tone +17, B tone +24, then for relays 1
// to 3 initial on +31, on +52, off +70 and total +88, and last a 20-byte text at +109 that ends at
// 129.
constexpr size_t kSirenSlots = 22239;       // six blocks of 129
constexpr size_t kInitialOff = 24263;       // per function 24 bytes: relay r at +6r, char[6]
constexpr size_t kRelay4 = 24080;           // per function 26 bytes
constexpr size_t kEasEvents = 24642;        // char[4] per function or code
constexpr size_t kWhelenCodes = 28040;      // one byte per function
// The entries holding these blocks start four bytes earlier, at 689. Fifty of them end at 689 + 50
// * 431 = 22239, where the siren blocks begin, so a code index above 49 would read siren data.
constexpr size_t kCodeBlocks = 693;         // per code 431 bytes: DTMF +0, A tone +13, B tone +20
// The offsets are applied to raw bytes, so the compiler would not notice a moved field. These
// checks stop the build instead of letting the report print neighbouring bytes.
static_assert(offsetof(RtuRecord, unitType) == 556);
static_assert(offsetof(RtuRecord, rfFrequency) == kRfFrequency);
static_assert(offsetof(RtuRecord, sirenEntries) == kSirenSlots);
static_assert(offsetof(RtuRecord, functions) + 4 == kCodeBlocks);
static_assert(offsetof(RtuRecord, dtmfCodes) == kDtmfArm);
static_assert(offsetof(RtuRecord, dtmfMasterReset) == kDtmfMasterReset);
static_assert(offsetof(RtuRecord, easLocationCodes) == kEasLocation);
static_assert(offsetof(RtuRecord, easEventCodes) == kEasEvents);
static_assert(offsetof(RtuRecord, pocsagRic) == kPocsagRic);
static_assert(offsetof(RtuRecord, sirenRelayInitialOff) == kInitialOff);
static_assert(offsetof(RtuRecord, sirenRelayTexts) == kRelay4);
static_assert(offsetof(RtuRecord, voiceUnderrunDelay) == kVoiceUnderRun);
static_assert(offsetof(RtuRecord, configValue28040) == kWhelenCodes);
static_assert(offsetof(RtuRecord, rfFrequencyTail) == kRfFrequencyEnd);

// UI texts.
constexpr int kTextQuietTest = 54, kTextMasterReset = 140, kTextCancel = 141, kTextFunction = 145;
constexpr int kTextUnitType = 175, kTextRfFrequency = 254, kTextATime = 255, kTextBTime = 256, kTextSTime = 257;
constexpr int kTextArm = 265, kTextDisarm = 266, kTextReport = 267, kTextDtmfTwoWay = 268, kTextEasLocation = 272;
constexpr int kTextVoiceUnderRun = 280, kTextDtmf = 290, kTextAtone = 291, kTextBtone = 292, kTextEasEvent = 299;
constexpr int kTextInitialOn = 340, kTextOn = 341, kTextOff = 342, kTextTotal = 343, kTextRelay = 344;
constexpr int kTextInitialOff = 346, kTextRtuNumber = 405, kTextParametersTitle = 406, kTextStatusTitle = 410;
constexpr int kTextPocsagRic = 860, kTextElectronicFunction = 861, kTextWhelenFunction = 1201;

const char16_t* Ui(int slot) { return u_strings[slot]; }

std::u16string TextAt(const RtuRecord& rec, size_t offset, size_t size) {
  const char* base = reinterpret_cast<const char*>(&rec);
  return platform::Cp1252ToU16(platform::FieldText(base + offset, size));
}

void Line(std::u16string_view text, uint32_t colour = 0) {
  const std::u16string line(text);
  PrintReportLine(line.c_str(), colour);
}

// Values start in column 26 in both forms: 25 padded characters here, 3 spaces plus 22 in
// Indented.
void Labelled(int label, std::u16string_view value) { Line(platform::FormatW(u"%-25s%s", Ui(label), value)); }
void Indented(int label, std::u16string_view value) { Line(platform::FormatW(u"   %-22s%s", Ui(label), value)); }

bool Has(std::string_view type, std::string_view part) { return type.find(part) != std::string_view::npos; }

struct WhelenName {
  uint32_t code;
  const char16_t* name;
};
// The codes have gaps, 21 to 23 for one, so the table is searched by code and cannot be indexed.
// Code 0 has an empty name, which prints the same as an absent code.
constexpr WhelenName kWhelenNames[] = {
    {0, u""},           {1, u"Wail"},          {2, u"Attack"},         {3, u"Alert"},
    {4, u"Public Address"}, {5, u"Air Horn"},  {6, u"Hi-Lo"},          {7, u"Whoop"},
    {8, u"Noon Test"},  {9, u"North"},         {10, u"East"},          {11, u"South"},
    {12, u"West"},      {13, u"CW Increment"}, {14, u"CCW Increment"}, {15, u"Si-Test\u00AE"},
    {16, u"Cancel"},    {17, u"DV13"},         {18, u"DV14"},          {19, u"DV15"},
    {20, u"DV16"},      {24, u"Arm"},          {25, u"Disarm"},        {30, u"Test-Clear"},
    {38, u"DV17"},      {39, u"DV18"},         {40, u"DV19"},          {41, u"DV20"},
    {42, u"DV21"},      {43, u"DV22"},         {44, u"DV23"},          {45, u"DV24"},
    {46, u"DV25"},      {47, u"DV26"},         {49, u"DV1"},           {50, u"DV2"},
    {51, u"DV3"},       {52, u"DV4"},          {53, u"DV5"},           {54, u"DV6"},
    {55, u"DV7"},       {56, u"DV8"},          {59, u"DV9"},           {60, u"DV10"},
    {61, u"DV11"},      {62, u"DV12"},         {64, u"DV27"},          {65, u"DV28"},
};

// The opcode tables: the UI text of each opcode, and the opcodes whose step
// carries a parameter.
constexpr int kIpUnitOpcodes[] = {kTextArm, kTextDisarm, 720, 721, 722, 723, 724, 725, 726, 727,
                                  728,      kTextQuietTest, kTextCancel, kTextMasterReset, 733, 734, 735, 964,
                                  736,      757, 758, 743, 747, 744, 748, 755, 756, 957};
// An opcode is a position in its table, so an entry added or removed in the middle renames all
// that follow. The two tables agree for opcodes 0 to 10 only.
constexpr int kVoiceSirenOpcodes[] = {kTextArm, kTextDisarm, 720, 721, 722, 723, 724, 725, 726, 727, 728, 729,
                                      730, kTextQuietTest, kTextCancel, kTextReport, kTextMasterReset, 731, 732,
                                      733, 734, 735, 964, 736, 737, 738, 739, 740, 741, 742, 743, 747, 744, 748,
                                      745, 749, 746, 750, 751, 752, 753, 754, 755, 756, 957};
static_assert(std::size(kIpUnitOpcodes) == 28 && std::size(kVoiceSirenOpcodes) == 45);
// These are positions in kIpUnitOpcodes and must move with it. Text 755, for example, sits at 25
// there and at 42 in the siren table.
constexpr int kIpUnitParameterOpcodes[] = {9, 17, 18, 19, 20, 25};
constexpr int kVoiceSirenParameterOpcodes[] = {9, 22, 23, 24, 42};

template <size_t N>
std::u16string OpcodeName(const int (&table)[N], int64_t opcode) {
  // The check uses the 64-bit value: narrowed to 32 bits, 4294967296 would become 0 and pass for
  // the first entry. An opcode outside the table gives empty text, so its step prints little more
  // than its number.
  if (opcode < 0 || opcode >= static_cast<int64_t>(N)) return {};
  return Ui(table[opcode]);
}

template <size_t N>
bool Contains(const int (&table)[N], int64_t value) {
  for (int v : table) {
    if (v == value) return true;
  }
  return false;
}

enum class ProgramKind { kIpUnit, kVoiceSiren };

// One rtu.ini key of the RTU's section.
std::u16string IniKey(uint32_t rtuNumber, std::u16string_view format, int code, int entry) {
  const std::u16string key = platform::FormatW(format, code, entry);
  char16_t value[256] = {};
  ReadRtuIni(rtuNumber, key.c_str(), value, sizeof value, u"");
  return value;
}

// The text between the first and the second hyphen.
std::u16string ParameterOf(std::u16string_view text) {
  // Msg-5 gives 5 and A-B-C gives B. Text without a hyphen gives nothing, and the step is then
  // printed by name only.
  const size_t hyphen = text.find(u'-');
  if (hyphen == std::u16string_view::npos) return {};
  std::u16string_view rest = text.substr(hyphen + 1);
  const size_t next = rest.find(u'-');
  if (next != std::u16string_view::npos) rest = rest.substr(0, next);
  return std::u16string(rest);
}

// The first entry stands for the whole program: if it is empty the code counts as having none,
// whatever later entries hold. The code counts from 0 here and from 1 in the keys.
bool CodeHasProgram(uint32_t rtuNumber, int code) {
  return !IniKey(rtuNumber, u"Code%02d_Opcode%02d", code + 1, 1).empty();
}

// The program steps of activation code `code` (0-based), within the budget of 20.
void ProgramSteps(uint32_t rtuNumber, int code, ProgramKind kind, std::string_view unitType) {
  int32_t used = 0;
  // Ends at the first empty opcode or once the budget is spent. The budget is tested before a step
  // and charged after it, so a step costing more than what is left is still printed.
  for (int entry = 1; used < static_cast<int32_t>(kProgramSlots); ++entry) {
    const std::u16string opcodeText = IniKey(rtuNumber, u"Code%02d_Opcode%02d", code + 1, entry);
    if (opcodeText.empty()) break;
    const int64_t opcode = platform::ParseInt(opcodeText);
    const bool ip = kind == ProgramKind::kIpUnit;
    const bool hasParameter = ip ? Contains(kIpUnitParameterOpcodes, opcode) : Contains(kVoiceSirenParameterOpcodes, opcode);
    std::u16string parameter;
    if (hasParameter) parameter = ParameterOf(IniKey(rtuNumber, u"Code%02d_String%02d", code + 1, entry));
    const std::u16string name = ip ? OpcodeName(kIpUnitOpcodes, opcode) : OpcodeName(kVoiceSirenOpcodes, opcode);
    const std::u16string step = parameter.empty() ? name : platform::FormatW(u"%s-%s", name, parameter);
    Line(platform::FormatW(u"%02d %s", entry, step));
    const int32_t op = static_cast<int32_t>(opcode);
    // A plain step moves used from 5 to 6, one with two extra slots moves it to 8. The counting
    // functions get the finished step text, so the parameter must be joined on before this point.
    used += 1 + (ip ? CountExtraProgramSlots(step, op, unitType) : CommandExtraSlots(step.c_str(), op));
  }
}

std::u16string EncodedDtmf(const RtuRecord& rec, size_t offset) {
  // Encoding can turn one character into two, as K into '+. Twelve doubled characters and the
  // closing zero make 25, so this size must grow with the field.
  char text[25] = {};
  std::memcpy(text, reinterpret_cast<const char*>(&rec) + offset, 13);
  text[12] = 0;
  EncodeRtuFieldText(text);
  return platform::Cp1252ToU16(platform::FieldText(text, sizeof text));
}

void CodeTexts(const RtuRecord& rec, int code) {
  const size_t block = kCodeBlocks + 431 * static_cast<size_t>(code);
  Labelled(kTextDtmf, EncodedDtmf(rec, block));
  Labelled(kTextAtone, TextAt(rec, block + 13, 7));
  Labelled(kTextBtone, TextAt(rec, block + 20, 7));
  Labelled(kTextEasEvent, TextAt(rec, kEasEvents + 4 * static_cast<size_t>(code), 4));
}

void CodePrograms(const RtuRecord& rec, uint32_t rtuNumber, int lastCode, bool codeTexts, int textCodes,
                  ProgramKind kind, std::string_view unitType) {
  for (int code = 0; code <= lastCode; ++code) {
    // The first code without a program ends the list, so programs after a gap do not appear: with
    // codes 01 and 03 filled, only 01 is printed.
    if (!CodeHasProgram(rtuNumber, code)) break;
    Line(u"");
    Line(platform::FormatW(u"%s %s:", Ui(kTextFunction), FunctionListName(static_cast<size_t>(code))));
    // Texts are stored for fewer codes than programs. A voice siren may run to code 200 but passes
    // 50 here, so its later codes print their steps alone.
    if (codeTexts && code < textCodes) CodeTexts(rec, code);
    ProgramSteps(rtuNumber, code, kind, unitType);
  }
}

void SirenFunctions(const RtuRecord& rec, std::string_view type) {
  const bool ktOrWhelen = Has(type, "KT") || Has(type, "Whelen");
  for (size_t f = 0; f < 6; ++f) {
    const size_t slot = kSirenSlots + 129 * f;
    Line(u"");
    Line(platform::FormatW(u"%s %s:", Ui(kTextFunction), FunctionListName(f)));
    if (ktOrWhelen) {
      Labelled(kTextDtmf, EncodedDtmf(rec, slot + 4));
      Labelled(kTextAtone, TextAt(rec, slot + 17, 7));
      Labelled(kTextBtone, TextAt(rec, slot + 24, 7));
      Labelled(kTextEasEvent, TextAt(rec, kEasEvents + 4 * f, 4));
    }
    if (type == "KTW Electronic") Labelled(kTextElectronicFunction, TextAt(rec, slot + 109, 20));
    if (Has(type, "Whelen")) {
      const uint8_t code = reinterpret_cast<const uint8_t*>(&rec)[kWhelenCodes + f];
      Labelled(kTextWhelenFunction, WhelenFunctionName(code));
    }
    // Relay 4 has no room in the siren block and takes four texts from its own area, 7 + 6 + 6 + 7
    // = 26 bytes per function. The initial off text comes from one array for all four relays:
    // function 1, relay 4 reads 24263 + 18 = 24281.
    for (size_t r = 0; r < 4; ++r) {
      Line(platform::FormatW(u"%s %02d", Ui(kTextRelay), r + 1));
      Indented(kTextInitialOff, TextAt(rec, kInitialOff + 24 * f + 6 * r, 6));
      if (r < 3) {
        Indented(kTextInitialOn, TextAt(rec, slot + 31 + 7 * r, 7));
        Indented(kTextOn, TextAt(rec, slot + 52 + 6 * r, 6));
        Indented(kTextOff, TextAt(rec, slot + 70 + 6 * r, 6));
        Indented(kTextTotal, TextAt(rec, slot + 88 + 7 * r, 7));
      } else {
        const size_t relay4 = kRelay4 + 26 * f;
        Indented(kTextInitialOn, TextAt(rec, relay4, 7));
        Indented(kTextOn, TextAt(rec, relay4 + 7, 6));
        Indented(kTextOff, TextAt(rec, relay4 + 13, 6));
        Indented(kTextTotal, TextAt(rec, relay4 + 19, 7));
      }
    }
  }
}

void ParametersOfRtu(const RtuRecord& rec, uint32_t rtuNumber, uint32_t virtualNumber) {
  static const std::u16string kHyphens(34, u'-');
  Line(u"");
  Line(kHyphens);
  Line(platform::FormatW(u"%-25s%03d", Ui(kTextRtuNumber), virtualNumber));
  Line(kHyphens);
  Line(u"");
  const std::string type = platform::FieldText(rec.unitType, sizeof rec.unitType);
  const std::string_view t = type;
  // Only the printed text is lengthened; the type tests below go on using the stored form. The
  // space after \xAE ends the hex escape.
  Labelled(kTextUnitType, t == "YLT Whelen\xAE Rot" ? platform::Cp1252ToU16("YLT Whelen\xAE Rotating")
                                                       : platform::Cp1252ToU16(type));
  const bool radio = Has(t, "YD") || Has(t, "TQ") || Has(t, "KT") || Has(t, "HUXL") || Has(t, "Whelen");
  if (radio) {
    Labelled(kTextRfFrequency, TextAt(rec, kRfFrequency, 8) + TextAt(rec, kRfFrequencyEnd, 3));
    Labelled(kTextPocsagRic, TextAt(rec, kPocsagRic, 8));
  }
  if (radio || t == "LN300") {
    Labelled(kTextATime, TextAt(rec, kATime, 4));
    Labelled(kTextBTime, TextAt(rec, kBTime, 4));
    Labelled(kTextSTime, TextAt(rec, kSTime, 4));
    Line(platform::FormatW(u"%-25s%s %s %s", Ui(kTextEasLocation), TextAt(rec, kEasLocation, 7),
                           TextAt(rec, kEasLocation + 7, 7), TextAt(rec, kEasLocation + 14, 7)));
  }
  if (Has(t, "Orvalent")) {
    uint16_t delay = 0;
    std::memcpy(&delay, reinterpret_cast<const char*>(&rec) + kVoiceUnderRun, sizeof delay);
    Line(platform::FormatW(u"%-25s%d", Ui(kTextVoiceUnderRun), delay));
  }
  if (Has(t, "KT") || Has(t, "Whelen")) {
    Line(platform::FormatW(u"%s:", Ui(kTextDtmfTwoWay)));
    Indented(kTextArm, TextAt(rec, kDtmfArm, 13));
    Indented(kTextDisarm, TextAt(rec, kDtmfDisarm, 13));
    Indented(kTextQuietTest, TextAt(rec, kDtmfQuietTest, 13));
    Indented(kTextReport, TextAt(rec, kDtmfReport, 13));
    Indented(kTextMasterReset, TextAt(rec, kDtmfMasterReset, 13));
  }
  // The first match decides the body, and a type matching none ends after the sections above. The
  // number passed is the last code index, so 199 allows 200 codes and 49 allows 50.
  if (Has(t, "Orvalent") || t == "LN300") {
    CodePrograms(rec, rtuNumber, t == "Orvalent-NX" ? 199 : 49, t == "LN300", 50, ProgramKind::kIpUnit, t);
  } else if (Has(t, "YD")) {
    CodePrograms(rec, rtuNumber, 199, true, 50, ProgramKind::kVoiceSiren, t);
  } else if (Has(t, "KT") || Has(t, "DMR") || Has(t, "Whelen")) {
    SirenFunctions(rec, t);
  }
}

// Exact names must come before the looser tests: KTW Repeater also begins with K, so below that
// test it would go to the controller formatter. A type that matches nothing, the empty one
// included, takes the voice siren slot.
StatusFormatterSlot FormatterSlotOf(std::string_view t) {
  if (t == "Orvalent-NX400" || t == "Orvalent-NX35" || t == "LN300") return StatusFormatterSlot::kNx400;
  if (t == "Orvalent-NX" || t == "Orvalent-PA") return StatusFormatterSlot::kOrvalent;
  if (t == "Orvalent-NXBRU") return StatusFormatterSlot::kNxbru;
  if (t == "KTW Repeater") return StatusFormatterSlot::kRepeater;
  if (t.starts_with('K') || Has(t, "Whelen")) return StatusFormatterSlot::kController;
  if (t.starts_with('B')) return StatusFormatterSlot::kBase;
  if (t == "DIV-800") return StatusFormatterSlot::kSatelliteTerminal;
  return StatusFormatterSlot::kVoiceSiren;
}

void StatusOfRtu(HWND window, const RtuRecord& rec) {
  static const std::u16string kHyphens(51, u'-');
  Line(u"", kReportBlue);
  const std::string type = platform::FieldText(rec.unitType, sizeof rec.unitType);
  // Without a registered formatter the RTU gets only its blank lines and the hyphens.
  if (StatusFormatter format = RegisteredStatusFormatter(FormatterSlotOf(type))) {
    std::vector<char16_t> lineBuffer(256, 0);
    format(window, 1, &rec, lineBuffer.data(), nullptr, nullptr);
  }
  Line(u"", kReportBlue);
  Line(kHyphens, kReportBlue);
}

// Walks rtu.dat for the RTUs of a range: the title, one block per RTU in
// range (one record per step), the closing empty line.
class RangeReport {
 public:
  using Block = std::function<void(const RtuRecord& rec, uint32_t rtuNumber, uint32_t virtualNumber)>;

  RangeReport(uint32_t from, uint32_t to, std::function<void()> title, Block block, uint32_t closingColour)
      : from_(from), to_(to), title_(std::move(title)), block_(std::move(block)), closingColour_(closingColour),
        buffer_(std::make_unique<RtuRecord>()) {
    if (!LoadSiteMapping(mapping_)) mapping_ = IdentitySiteMapping();
  }

  // A record outside the range uses up a step and prints nothing, so a silent step does not mean
  // the end; only false does.
  bool Step() {
    switch (stage_) {
      case Stage::kTitle:
        title_();
        stage_ = Stage::kRecords;
        return true;
      case Stage::kRecords: {
        RtuRecord* rec = buffer_.get();
        // read_rtu gets the address of a local pointer, so buffer_ keeps its record even if that
        // pointer is changed. Any result but the full record size ends the walk.
        if (read_rtu(&rec, index_) != kRtuRecordSize) {
          stage_ = Stage::kClosing;
          return true;
        }
        const uint32_t rtuNumber = index_ + 1;
        ++index_;
        const uint32_t virtualNumber = VirtualNumber(rtuNumber);
        // The walk cannot stop at the first number above to_, because the mapping may put virtual
        // numbers in any order.
        if (virtualNumber >= from_ && virtualNumber <= to_) block_(*rec, rtuNumber, virtualNumber);
        return true;
      }
      case Stage::kClosing:
        // The last line and the false result come in the same step; later calls land in kDone and
        // print nothing.
        Line(u"", closingColour_);
        stage_ = Stage::kDone;
        return false;
      case Stage::kDone: return false;
    }
    return false;
  }

 private:
  enum class Stage { kTitle, kRecords, kClosing, kDone };

  uint32_t VirtualNumber(uint32_t actual) const {
    if (actual < 1 || actual > kMaxRtus) return 0;
    // Entries are three characters side by side with no room for a terminator, so RTU 2 starts at
    // index 3 and the length must be passed.
    const char* entry = reinterpret_cast<const char*>(&mapping_[3 * (actual - 1)]);
    return static_cast<uint32_t>(platform::ParseInt(platform::FieldText(entry, 3)));
  }

  uint32_t from_, to_;
  std::function<void()> title_;
  Block block_;
  uint32_t closingColour_;
  std::unique_ptr<RtuRecord> buffer_;
  SiteMappingTable mapping_{};
  Stage stage_ = Stage::kTitle;
  uint32_t index_ = 0;
};

}  // namespace

std::u16string_view WhelenFunctionName(uint32_t code) {
  for (const WhelenName& w : kWhelenNames) {
    if (w.code == code) return w.name;
  }
  return {};
}

std::u16string IpUnitOpcodeName(int64_t opcode) { return OpcodeName(kIpUnitOpcodes, opcode); }
std::u16string VoiceSirenOpcodeName(int64_t opcode) { return OpcodeName(kVoiceSirenOpcodes, opcode); }

std::function<bool()> RunRtuParametersReport(HWND, uint32_t from, uint32_t to) {
  // Shared because std::function needs a copyable target and RangeReport owns its buffer through a
  // unique_ptr. Copies of the returned function therefore advance the same walk.
  auto report = std::make_shared<RangeReport>(
      from, to, [] { Line(platform::FormatW(u"%s", Ui(kTextParametersTitle))); },
      [](const RtuRecord& rec, uint32_t rtuNumber, uint32_t virtualNumber) {
        ParametersOfRtu(rec, rtuNumber, virtualNumber);
      },
      0);
  return [report] { return report->Step(); };
}

std::function<bool()> RunRtuStatusReport(HWND window, uint32_t from, uint32_t to) {
  auto report = std::make_shared<RangeReport>(
      from, to,
      [] {
        // The clock is read when the first step runs, not when the report is created.
        SYSTEMTIME now{};
        GetLocalTime(&now);
        const std::u16string date = platform::FormatW(u"%02d/%02d/%02d", now.wMonth, now.wDay, now.wYear % 100);
        const std::u16string time = platform::FormatW(u"%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
        Line(platform::FormatW(u"%-30s%s %s", Ui(kTextStatusTitle), date, time), kReportBlue);
      },
      [window](const RtuRecord& rec, uint32_t, uint32_t) { StatusOfRtu(window, rec); }, kReportBlue);
  return [report] { return report->Step(); };
}
