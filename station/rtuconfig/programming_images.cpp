/*
 * Turns one RTU's stored settings into the byte images sent to the units: one builder per unit
 * family, and a smaller block for digital radio. GatherProgramSources first copies what the three
 * image builders need, taking the locks of the shared station data, and LoadProgramToneFile then
 * adds the tone file; both must run before an image is built. The builders work from that copy and
 * append fields in the order the unit expects, through a Writer that keeps the position. The
 * digital radio block needs only the record and the zone bits.
 */
#include "station/rtuconfig/programming_images.h"
#include "station/rtuconfig/siren_program.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/rtu_ini.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/zone_record.h"
#include "station/rtuconfig/tone_table.h"

namespace {

constexpr uint32_t kZoneBitCount = 16;
constexpr uint32_t kZoneMemberTexts = 255;
// A family's count has to be the same in LoadProgramToneFile, which sizes the read by it, and in
// the builder's ToneSteps call.
constexpr size_t kToneSectionsLong = 7;
constexpr size_t kToneSectionsSlot = 6;

std::string Text(const char* field, size_t size) { return platform::FieldText(field, size); }

// A sequential writer over an image buffer.
struct Writer {
  ImageSpan span;
  // Keeps counting when the span is full, so it can end up past span.size; Finish caps the length
  // for that reason.
  size_t at = 0;
  void Byte(uint8_t b) { span.Put(at++, b); }
  void Be16(uint32_t v) {
    Byte(static_cast<uint8_t>(v >> 8));
    Byte(static_cast<uint8_t>(v));
  }
  void Le16(uint32_t v) {
    Byte(static_cast<uint8_t>(v));
    Byte(static_cast<uint8_t>(v >> 8));
  }
  // Runs of bytes in one copy, as far as the span reaches.
  void Zeros(size_t n) {
    // The test comes first because span.size - at is unsigned and would wrap to a huge count once
    // at has passed the end.
    if (at < span.size) std::memset(span.data + at, 0, std::min(n, span.size - at));
    at += n;
  }
  void Bytes(const uint8_t* p, size_t n) {
    if (at < span.size) std::memcpy(span.data + at, p, std::min(n, span.size - at));
    at += n;
  }
  // A text's characters up to n, the rest filled with fill.
  void TextOf(const std::string& t, size_t n, uint8_t fill) {
    // A text longer than n is cut, so the field has the same width whatever the text.
    for (size_t i = 0; i < n; ++i) Byte(i < t.size() ? static_cast<uint8_t>(t[i]) : fill);
  }
};

// A DTMF code as the images send it: 12 characters, filled with 'x'.
void CodeText(Writer& w, const char* field, size_t size) { w.TextOf(Text(field, size), 12, 'x'); }

// Larger numbers wrap instead of being limited: "300" gives 44 and "-1" gives 255.
uint8_t LowByteOfText(const char* field, size_t size) {
  return static_cast<uint8_t>(static_cast<uint64_t>(platform::ParseInt(Text(field, size))) & 0xFF);
}

// format must hold exactly one integer conversion, which receives n, and the finished key has to
// fit in 40 bytes with its terminator.
uint8_t LowByteOfKey(const ProgramSources& s, const char* format, uint32_t n, const char16_t* def) {
  char key[40];
  std::snprintf(key, sizeof key, format, n);
  const std::u16string value = s.keys(platform::Cp1252ToU16(key), def);
  return static_cast<uint8_t>(static_cast<uint64_t>(platform::ParseInt(std::u16string_view(value))) & 0xFF);
}

// The tone steps of the sources' tone file; a short file is noted once.
void ToneSteps(Writer& w, const ProgramSources& s, size_t sections) {
  // Zeroed beforehand and written at full length even when the file is short, so the fields behind
  // the tone steps keep their offsets.
  std::vector<uint8_t> steps(sections * kToneStepsPerSection * kToneStepBytes, 0);
  if (!BuildToneSteps(s.toneFile, sections, steps.data())) {
    char line[96];
    std::snprintf(line, sizeof line, "RTU %03u: the tone file is short; its missing fields are sent as 0",
                  s.rtuIndex + 1);
    LOG_ERROR(line);
  }
  w.Bytes(steps.data(), steps.size());
}

// The relay texts of slot s (0..5), relay r (0..3).
struct RelayTexts {
  std::string initialOff, initialOn, on, off, total;
};
// The initial-off texts lie in one array of 6 characters per relay, 24 per slot: slot 2, relay 1
// starts at 24 x 2 + 6 = 54. The other texts of relays 0 to 2 are in the slot's siren entry, those
// of relay 3 in a separate block of 7 + 6 + 6 + 7 = 26 characters per slot.
RelayTexts SlotRelay(const RtuRecord& rec, size_t s, size_t r) {
  RelayTexts t;
  t.initialOff = Text(reinterpret_cast<const char*>(rec.sirenRelayInitialOff) + 24 * s + 6 * r, 6);
  if (r < 3) {
    const RtuSirenEntry& e = rec.sirenEntries[s];
    t.initialOn = Text(e.initialOn + 7 * r, 7);
    t.on = Text(e.on + 6 * r, 6);
    t.off = Text(e.off + 6 * r, 6);
    t.total = Text(e.total + 7 * r, 7);
  } else {
    const char* block = reinterpret_cast<const char*>(rec.sirenRelayTexts) + 26 * s;
    t.initialOn = Text(block, 7);
    t.on = Text(block + 7, 6);
    t.off = Text(block + 13, 6);
    t.total = Text(block + 19, 7);
  }
  return t;
}

void EasLocationCodes(Writer& w, const RtuRecord& rec) {
  for (const auto& code : rec.easLocationCodes) w.TextOf(Text(code, sizeof code), 6, 0);
}

// With decode format 1 the three EAS location codes (6 bytes each) and the
// event codes of the first `events` functions or slots (3 bytes each), zeros
// for empty texts; with another format as many zero bytes.
void EasBlock(Writer& w, const RtuRecord& rec, size_t events) {
  if (rec.decodeFormat != 1) {
    // As long as the filled block, 36 bytes for 6 events and 168 for 50, so the decode format does
    // not move what follows.
    w.Zeros(18 + 3 * events);
    return;
  }
  EasLocationCodes(w, rec);
  for (size_t f = 0; f < events; ++f) w.TextOf(Text(rec.easEventCodes[f], 4), 3, 0);
}

uint8_t SirenFunctionCode(const std::string& text, size_t slot) {
  for (uint8_t i = 0; i < kElectronicSirenFunctionCount; ++i) {
    if (text == kElectronicSirenFunctions[i]) return i;
  }
  // A text that matches no known function name falls back to the slot's own index, so slot 2 sends
  // 2.
  return static_cast<uint8_t>(slot);
}

std::vector<uint8_t> Finish(std::vector<uint8_t>& image, size_t used) {
  // used may exceed the buffer when writes were dropped; the image then keeps the buffer's size
  // rather than growing by bytes nobody wrote.
  image.resize(used < image.size() ? used : image.size());
  // image is a reference, so without the move the vector would be copied. The caller's vector must
  // not be used afterwards.
  return std::move(image);
}

}  // namespace

bool IsWhelenRotator(const std::string& type) {
  // The registered sign is the single byte 0xAE, as in Windows-1252; a unit type text in UTF-8
  // would not compare equal.
  return type == "YLT Whelen\xAE Omni" || type == "YLT Whelen\xAE Rot";
}

ProgramInputs ProgramSources::Inputs() const {
  ProgramInputs in;
  // Points into this object, so the sources must outlive the returned inputs.
  in.record = &record;
  in.unitType = unitType;
  std::memcpy(in.stationSsi, stationSsi, sizeof in.stationSsi);
  in.keys = keys;
  return in;
}

uint16_t RtuZoneBits(const char* numberText, size_t size) {
  const std::string number = Text(numberText, size);
  // An RTU without a number would otherwise match the empty member texts and appear to belong to
  // those zones.
  if (number.empty()) return 0;
  uint16_t bits = 0;
  platform::CriticalSectionLock lock(ZoneTableLock);
  for (uint32_t z = 0; z < kZoneBitCount; ++z) {
    for (uint32_t m = 0; m < kZoneMemberTexts; ++m) {
      if (Text(ZoneTable[z].members[m], 4) == number) {
        // Bit 0 stands for the first zone: an RTU listed in the first and third zones gets 1 + 4 =
        // 5. One match settles a zone, so a number listed twice there changes nothing.
        bits = static_cast<uint16_t>(bits | (1u << z));
        break;
      }
    }
  }
  return bits;
}

// The locks are taken one after the other and never nested: settings, zone table (inside
// RtuZoneBits), then rtu.ini. The result owns its copies, so a build needs none of these locks.
// The tone file is not read here.
std::unique_ptr<ProgramSources> GatherProgramSources(uint32_t rtuIndex, const RtuRecord& record) {
  auto s = std::make_unique<ProgramSources>();
  std::memcpy(&s->record, &record, sizeof record);
  s->rtuIndex = rtuIndex;
  s->unitType = Text(record.unitType, sizeof record.unitType);
  {
    platform::CriticalSectionLock lock(ActiveSettingsLock);
    if (ActiveSettings != nullptr) std::memcpy(s->stationSsi, ActiveSettings->ossaryGroupSsi, 7);
  }
  s->tetraChannel = HasTetraChannel();
  s->priorityOption = platform::GetIniInt("system", "priority", 0, MainIniPath()) == 1;
  s->zoneBits = RtuZoneBits(record.numberText, sizeof record.numberText);
  // Shared because the reader below is a copyable function object; the snapshot lives as long as
  // the last copy of it.
  std::shared_ptr<platform::IniSnapshot> ini;
  {
    platform::CriticalSectionLock lock(RtuIniLock);
    // The lock covers only the making of the snapshot. Later key lookups use the snapshot and take
    // no lock.
    ini = std::make_shared<platform::IniSnapshot>(platform::ResolveDataPath(DataFolder, "rtu.ini"));
  }
  // Sections are numbered from 1 with three digits: index 4 reads "RTU 005".
  const std::u16string section = platform::FormatW(u"RTU %03u", rtuIndex + 1);
  s->keys = [ini, section](std::u16string_view key, std::u16string_view def) {
    return ini->Value(section, key, def);
  };
  return s;
}

bool LoadProgramToneFile(ImageFamily family, ProgramSources& s) {
  // Slot controllers other than the electronic type get the steps of a fixed blank file, whatever
  // tone file their record names.
  const bool own = family != ImageFamily::kSlotController || s.unitType == "KTW Electronic";
  const std::string name = own ? Text(s.record.toneFileName, sizeof s.record.toneFileName) : "blank.cvnc";
  const size_t sections = family == ImageFamily::kSlotController ? kToneSectionsSlot : kToneSectionsLong;
  return ReadToneFile(DataFolder, name, sections * kToneSectionBytes, s.toneFile);
}

// An unlisted type gets 1, the same code as the single motor type, so the image has a type byte in
// any case.
uint8_t SlotControllerTypeCode(std::string_view type) {
  struct Code {
    const char* type;
    uint8_t code;
  };
  static constexpr Code kCodes[] = {
      {"KTW Electronic", 0},     {"KTW Single Motor", 1},     {"KTW 3 Motor", 2},       {"KTW 3917", 3},
      {"KTW 3917 AC", 16},       {"KTW Brevane", 17},         {"KTW Repeater", 52},     {"KTW 3917 24vdc", 12},
      {"YLT Whelen\xAE Omni", 13}, {"YLT Whelen\xAE Rot", 14},
  };
  for (const Code& c : kCodes) {
    if (type == c.type) return c.code;
  }
  return 1;
}

// Returns -1 for an unlisted type, on which BuildCodeTableImage writes no type byte.
int CodeTableTypeCode(std::string_view type) {
  struct Code {
    const char* type;
    int code;
  };
  static constexpr Code kCodes[] = {
      {"TQ1106S", 4}, {"TQ2112S", 5},  {"TQ3118S", 6},  {"HAXL*408N", 7}, {"TQ4124S", 8},  {"TQ5130S", 9},
      {"TQ6136S", 10}, {"HUXL", 11},   {"TQ6172S", 26}, {"YD-0", 29},     {"YD-1", 30},    {"YD-2", 31},
      {"YD-3", 32},   {"YD-3R", 33},   {"YD-4", 34},    {"YD-4R", 34},    {"YD-5", 35},    {"YD-6", 36},
      {"YD-7", 37},   {"YD-8", 38},    {"YD-9", 39},    {"YD-10", 40},    {"YD-11", 41},   {"YD-12", 42},
      {"YD-13", 43},  {"YD-14", 44},   {"YD-15", 45},   {"YD-16", 46},    {"YDNT", 47},    {"YDNT-B", 48},
  };
  for (const Code& c : kCodes) {
    if (type == c.type) return c.code;
  }
  return -1;
}

// Decides whether BuildCodeTableImage adds the priority block. The station option and the firmware
// are both required, and besides them either a TETRA channel or programming state 1.
bool CodeTablePriorityEnabled(const ProgramSources& s) {
  const int8_t major = static_cast<int8_t>(s.record.firmwareVersion[0]);
  const int8_t minor = static_cast<int8_t>(s.record.firmwareVersion[1]);
  const bool firmware = (s.unitType == "YDNT-B" && major >= 6 && minor >= 3) ||
                        (s.unitType.rfind("YD", 0) == 0 && major >= 6 && minor >= 2);
  return s.priorityOption && firmware && (s.tetraChannel || s.record.programmingState == 1);
}

void ProgramSynthWords(const RtuRecord& rec, uint8_t out[5]) {
  // Cleared first so that a receiver module outside 0 to 2 yields five zero bytes.
  std::memset(out, 0, 5);
  const std::string text = Text(rec.rfFrequency, sizeof rec.rfFrequency) +
                           Text(rec.rfFrequencyTail, sizeof rec.rfFrequencyTail);
  const double mhz = platform::ParseDouble(text);
  // Starts as true because the built-in module's computation reports no failure and an unknown
  // module computes nothing; neither is logged.
  bool found = true;
  switch (rec.receiverModule) {
    case 0: found = ComputeModulusSynthWords(mhz, out); break;
    case 1: found = ComputePrescalerSynthWords(mhz, out); break;
    case 2: ComputeBuiltInSynthWords(mhz, out); break;
    default: break;
  }
  if (!found) {
    char line[128];
    std::snprintf(line, sizeof line, "RTU %.3s: no synthesizer setting fits the RF frequency \"%.12s\"; sent as 0",
                  rec.numberText, text.c_str());
    LOG_ERROR(line);
  }
}

std::vector<uint8_t> BuildIpUnitImage(const ProgramSources& s) {
  std::vector<uint8_t> image(kIpImageBuffer, 0);
  Writer w{{image.data(), image.size()}};
  const ProgramInputs in = s.Inputs();
  ToneSteps(w, s, kToneSectionsLong);
  w.Bytes(kToneTableTrailer, kToneTrailerBytes);
  // The 50 programs take 50 x 20 = 1000 bytes whatever they contain and the next field has a fixed
  // offset, so the returned position is not used.
  EncodeIpUnitPrograms(w.span, w.at, 0, 50, in);
  w.at = 2720;
  w.Le16(s.zoneBits);
  // Copied as the two fields lie in memory, so their byte order is the host's, unlike the Le16
  // fields.
  w.Bytes(reinterpret_cast<const uint8_t*>(&s.record.voiceUnderrunDelay), 2);
  w.Bytes(reinterpret_cast<const uint8_t*>(&s.record.fobAddress), 2);
  const std::string& type = s.unitType;
  if (type == "Orvalent-NX400" || type == "Orvalent-NX35" || type == "LN300") {
    // The keys form the outer loop, so the image has four inputs, then four modes, then four
    // polarities: 12 bytes. An absent key is sent as 0.
    for (const char* key : {"input%d", "input_mode%d", "input_polarity%d"}) {
      for (uint32_t i = 1; i <= 4; ++i) w.Byte(LowByteOfKey(s, key, i, u"0"));
    }
  }
  if (type == "Orvalent-NXBRU") {
    for (uint32_t i = 1; i <= 16; ++i) w.Byte(LowByteOfKey(s, "input_polarity%d", i, u"0"));
  }
  if (type == "LN300") {
    // 2 + 2 + 12 + 3 = 19 bytes per function, 950 in all, sent for unused functions too.
    for (size_t f = 0; f < 50; ++f) {
      const RtuFunctionEntry& e = s.record.functions[f];
      w.Le16(ToneFrequencyValue(Text(e.head + 17, 7)));
      w.Le16(ToneFrequencyValue(Text(e.head + 24, 7)));
      CodeText(w, e.head + 4, 13);
      w.TextOf(Text(s.record.easEventCodes[f], 4), 3, 0);
    }
    if (s.record.decodeFormat == 0) {
      w.Byte(TwoToneTimeValue(Text(s.record.aTimeText, 4)));
      w.Byte(TwoToneTimeValue(Text(s.record.bTimeText, 4)));
      w.Byte(TwoToneTimeValue(Text(s.record.sTimeText, 4)));
    } else {
      // The two-tone times count only with decode format 0; three zeros hold their place
      // otherwise, as the 18 zeros below do for the EAS locations.
      w.Zeros(3);
    }
    if (s.record.decodeFormat == 1) {
      EasLocationCodes(w, s.record);
    } else {
      w.Zeros(18);
    }
  }
  if (type == "Orvalent-NX") {
    const uint32_t n = CountRtuFunctions(s.keys);
    // Functions above 50 follow as the last part, without a gap and only as far as the count
    // reaches: 60 functions add ten programs, 200 bytes if the last one stays within its 20.
    if (n > 50) w.at = EncodeIpUnitPrograms(w.span, w.at, 50, n, in);
  }
  return Finish(image, w.at);
}

std::vector<uint8_t> BuildSlotControllerImage(const ProgramSources& s) {
  std::vector<uint8_t> image(kSlotImageBuffer, 0);
  Writer w{{image.data(), image.size()}};
  const RtuRecord& rec = s.record;
  uint8_t synth[5];
  ProgramSynthWords(rec, synth);
  w.Bytes(synth, 5);
  // The slots are sent by column: the first tones of the entries, then the second tones, then the
  // codes.
  for (const RtuSirenEntry& e : rec.sirenEntries) w.Be16(ToneFrequencyValue(Text(e.toneA, sizeof e.toneA)));
  for (const RtuSirenEntry& e : rec.sirenEntries) w.Be16(ToneFrequencyValue(Text(e.toneB, sizeof e.toneB)));
  for (const RtuSirenEntry& e : rec.sirenEntries) CodeText(w, e.dtmf, sizeof e.dtmf);
  const bool duotone = rec.decodeFormat == 0;
  w.Byte(duotone ? TwoToneTimeValue(Text(rec.aTimeText, 4)) : 0);
  w.Byte(duotone ? TwoToneTimeValue(Text(rec.bTimeText, 4)) : 0);
  for (size_t slot = 0; slot < 6; ++slot) {
    for (size_t r = 0; r < 4; ++r) {
      const RelayTexts t = SlotRelay(rec, slot, r);
      // Six bytes per relay: the initial-on time and the total high byte first, the on and off
      // times as their low byte only. 6 slots x 4 relays make 144 bytes.
      w.Be16(RelayTimeValue(t.initialOn));
      w.Byte(static_cast<uint8_t>(RelayTimeValue(t.on)));
      w.Byte(static_cast<uint8_t>(RelayTimeValue(t.off)));
      w.Be16(RelayTimeValue(t.total));
    }
  }
  w.Byte(static_cast<uint8_t>(s.rtuIndex + 1));
  w.Byte(duotone ? TwoToneTimeValue(Text(rec.sTimeText, 4)) : 0);
  w.Byte(0);
  w.Byte(SlotControllerTypeCode(s.unitType));
  // Low byte first, although the tones and relay times of this image go high byte first.
  w.Le16(s.zoneBits);
  w.Byte(FrontPorchValue(Text(rec.frontPorchText, sizeof rec.frontPorchText)));
  w.Zeros(2);
  ToneSteps(w, s, kToneSectionsSlot);
  for (size_t slot = 0; slot < 6; ++slot) {
    const RtuSirenEntry& e = rec.sirenEntries[slot];
    w.Byte(SirenFunctionCode(Text(e.sirenFunction, sizeof e.sirenFunction), slot));
  }
  w.Byte(LowByteOfText(rec.allCallRepeater, sizeof rec.allCallRepeater));
  w.Zeros(5);
  // The image's order of the four codes is 3, 0, 2, 1, not the record's; sorting these lines would
  // swap the codes in the unit.
  CodeText(w, rec.dtmfCodes[3], 13);
  CodeText(w, rec.dtmfCodes[0], 13);
  CodeText(w, rec.dtmfCodes[2], 13);
  CodeText(w, rec.dtmfCodes[1], 13);
  CodeText(w, rec.dtmfMasterReset, sizeof rec.dtmfMasterReset);
  for (size_t slot = 0; slot < 6; ++slot) {
    // The initial-off times are not part of the relay groups above; they follow here as one byte
    // each, 24 in all.
    for (size_t r = 0; r < 4; ++r) w.Byte(static_cast<uint8_t>(RelayTimeValue(SlotRelay(rec, slot, r).initialOff)));
  }
  EasBlock(w, rec, 6);
  if (rec.decodeFormat == 2) {
    w.TextOf(Text(rec.pocsagRic, sizeof rec.pocsagRic), 7, 0);
  } else {
    w.Bytes(reinterpret_cast<const uint8_t*>(s.stationSsi), 7);
  }
  if (IsWhelenRotator(s.unitType)) {
    // Reads six consecutive bytes of the record from this member on, so the result depends on the
    // layout of RtuRecord. A stored 255 is sent as 0.
    const uint8_t* codes = reinterpret_cast<const uint8_t*>(&rec) + offsetof(RtuRecord, configValue28040);
    for (size_t slot = 0; slot < 6; ++slot) w.Byte(codes[slot] == 255 ? 0 : codes[slot]);
  } else {
    w.Zeros(6);
  }
  return Finish(image, w.at);
}

// The most a code-table image holds: its 12-byte head, 200 functions of 16
// header bytes and a program of at most 24 (20 slots and the last command's
// parameters past them), the tone steps and trailer, the zones and front
// porch, the EAS block, the SSI and the priority block. The image is built in
// a buffer of that size, which no write passes, not in a zeroed block of
// kCodeTableImageBuffer at every build.
constexpr size_t kCodeTableImageMost = 12 + 200 * (16 + 24) +
                                       kToneSectionsLong * kToneStepsPerSection * kToneStepBytes +
                                       kToneTrailerBytes + 3 + 18 + 3 * 50 + 7 + 1 + 200 + 55;
// Stops the build when the computed bound outgrows the header's constant. A field added to
// BuildCodeTableImage must be added to the sum too, or its last bytes may be dropped.
static_assert(kCodeTableImageMost <= kCodeTableImageBuffer);

std::vector<uint8_t> BuildCodeTableImage(const ProgramSources& s) {
  std::vector<uint8_t> image(kCodeTableImageMost, 0);
  Writer w{{image.data(), image.size()}};
  const RtuRecord& rec = s.record;
  const ProgramInputs in = s.Inputs();
  uint8_t synth[5];
  ProgramSynthWords(rec, synth);
  w.Bytes(synth, 5);
  if (rec.decodeFormat == 0) {
    w.Byte(TwoToneTimeValue(Text(rec.aTimeText, 4)));
    w.Byte(TwoToneTimeValue(Text(rec.bTimeText, 4)));
    w.Byte(TwoToneTimeValue(Text(rec.sTimeText, 4)));
  } else {
    w.Zeros(3);
  }
  const int typeCode = CodeTableTypeCode(s.unitType);
  // With the type byte the head is 5 + 3 + 1 + 1 + 2 = 12 bytes long.
  if (typeCode >= 0) w.Byte(static_cast<uint8_t>(typeCode));
  w.Byte(LowByteOfText(rec.allCallRepeater, sizeof rec.allCallRepeater));
  w.Zeros(2);
  // Unlike in the IP image the returned position matters: a last command past its slots lengthens
  // its function, and everything behind it moves along.
  w.at = EncodeCodeTablePrograms(w.span, w.at, 0, 50, in);
  ToneSteps(w, s, kToneSectionsLong);
  w.Bytes(kToneTableTrailer, kToneTrailerBytes);
  w.Le16(s.zoneBits);
  w.Byte(FrontPorchValue(Text(rec.frontPorchText, sizeof rec.frontPorchText)));
  EasBlock(w, rec, 50);
  if (rec.decodeFormat == 2) {
    w.TextOf(Text(rec.pocsagRic, sizeof rec.pocsagRic), 7, 0);
  } else if (s.stationSsi[0] != 0) {
    w.Bytes(reinterpret_cast<const uint8_t*>(s.stationSsi), 7);
  } else {
    w.Zeros(7);
  }
  if (CodeTablePriorityEnabled(s)) {
    // The priority block is 1 + 200 + 55 = 256 bytes: a lead byte, a priority per function with 1
    // for absent keys, and zeros.
    w.Byte(0xCC);
    for (uint32_t f = 1; f <= 200; ++f) w.Byte(LowByteOfKey(s, "Code%02d_Priority", f, u"1"));
    w.Zeros(55);
  }
  if (rec.programmingState != 0) {
    const uint32_t n = CountRtuFunctions(s.keys);
    // These come last in the image, and their 16 header bytes are zero because only functions 1 to
    // 50 have tones and a code.
    if (n > 50) w.at = EncodeCodeTablePrograms(w.span, w.at, 50, n, in);
  }
  return Finish(image, w.at);
}

std::vector<uint8_t> BuildDigitalRadioBlock(const RtuRecord& rec, uint16_t zoneBits) {
  std::vector<uint8_t> block(kDigitalRadioBlockBytes, 0);
  Writer w{{block.data(), block.size()}};
  // The character '3', byte 0x33, not the number 3.
  w.Byte('3');
  w.Le16(zoneBits);
  for (size_t slot = 0; slot < 6; ++slot) {
    for (size_t r = 0; r < 4; ++r) {
      const RelayTexts t = SlotRelay(rec, slot, r);
      // Here the initial-off time is a 16-bit field inside the relay's group and the words go low
      // byte first, so the slot controller's relay layout cannot be shared. A relay takes 8 bytes,
      // the 24 relays 192.
      w.Le16(RelayTimeValue(t.initialOff));
      w.Le16(RelayTimeValue(t.initialOn));
      w.Byte(static_cast<uint8_t>(RelayTimeValue(t.on)));
      w.Byte(static_cast<uint8_t>(RelayTimeValue(t.off)));
      w.Le16(RelayTimeValue(t.total));
    }
  }
  // Returned whole rather than through Finish: its length is kDigitalRadioBlockBytes, with zeros
  // behind the last relay if there is room left.
  return block;
}
