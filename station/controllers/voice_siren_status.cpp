/*
 * Turns a voice siren's RTU record into window content, a text report, JSON or a CSV log line. One
 * pass through FormatDunmericStatusFrom serves all four modes: a StatusFormatCall carries the mode
 * and the outputs, and the blocks are issued on it in a fixed order that becomes the order of the
 * rows. Battery values are written straight to window controls in window mode, while the other
 * rows go through the call. A row that does not apply is handed to Skipped with its label. The
 * amplifier table comes last, with its length taken from the reported unit type.
 */
#include "station/controllers/voice_siren_status.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "station/controllers/status_format.h"
#include "station/core/rtu_ini.h"

namespace {

constexpr const char* kModule = "statusyd";

// UI texts of the family's own rows.
constexpr int kTextIntrusion = 227, kTextBattery = 226, kTextSdCard = 234, kTextPower = 376,
              kTextAudioCurrent = 378, kTextRotation = 382, kTextAudioA = 383, kTextAudioB = 384, kTextCharger = 385,
              kTextOpen = 428, kTextClosed = 447, kTextAmp = 813, kTextBatteryVoltage = 814, kTextSpare1 = 836,
              kTextAmbient = 955, kTextFirePanel = 1015, kTextLineFault = 1059, kTextStateOfCharge = 1126;

std::u16string Text(int slot) { return StatusFormatCall::UiText(slot); }

// "%02u" of n, written directly: the sixteen amplifiers' numbers and labels
// are made at every formatting.
std::u16string TwoDigits(uint32_t n) {
  // Ten digits are enough for the largest 32-bit number, so the conversion cannot run out of room.
  char digits[12];
  const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  // Starts with one zero if there is a single digit, otherwise empty: 7 gives "07", 12 gives "12".
  std::u16string out(end - digits < 2 ? 1 : 0, u'0');
  for (const char* p = digits; p != end; ++p) out.push_back(static_cast<char16_t>(*p));
  return out;
}

// "%s %02u" of the amplifier label and n.
std::u16string AmpLabel(uint32_t n) { return Text(kTextAmp) + u" " + TwoDigits(n); }

// Takes the bound from the array type, so a record field cannot be read with another field's size.
template <size_t N>
std::string Field(const char (&field)[N]) {
  return platform::FieldText(field, N);
}
std::string Field(const uint8_t* bytes, size_t size) {
  return platform::FieldText(reinterpret_cast<const char*>(bytes), size);
}

// Amplifier i (0..15): entries 0..11 and the four high entries.
const RtuStatusEntry& Amplifier(const RtuRecord& rec, uint32_t i) {
  // Amplifier 13 is statusEntriesHigh[1]. The index is not checked here, so callers must keep it
  // below 16.
  return i < 12 ? rec.statusEntries[i] : rec.statusEntriesHigh[i - 12];
}
// Its texts: voltage at +0, current at +8, status at +16 (28 bytes).
std::string VoltageText(const RtuStatusEntry& e) { return Field(e.values, 8); }
std::string CurrentText(const RtuStatusEntry& e) { return Field(e.values + 8, 8); }
std::string AmpStatusText(const RtuStatusEntry& e) { return platform::FieldText(e.text, 28); }

// Builds a sensor row's field whether or not the row will be shown, because a skipped row still
// needs its label.
StatusField SensorField(int label, const char16_t* key, StatusWord word, const SYSTEMTIME& time, bool changed) {
  StatusField f;
  f.label = Text(label);
  f.key = key;
  f.word = std::move(word);
  f.time = StoredTime(time);
  f.changed = changed;
  return f;
}

// Battery voltage in volts and whether the unit reported one.
struct Voltage {
  // The default, 0 V and not reported, stands for a missing reading. A reported 0 V differs from
  // it only by the flag.
  double volts = 0;
  bool reported = false;
};

// Option bit 0 rules out a reading altogether. Otherwise the low 16 bits count as signed: a value
// from 0 up is scaled by 35/1024, so 512 gives 17.5 V. A negative one, such as 0xFFFF, means no
// direct reading; a YDNT then falls back on the first amplifier's voltage text, read as a whole
// number, and other types report nothing.
Voltage BatteryVoltage(const RtuRecord& rec) {
  if ((rec.optionBits & 1) != 0) return {};
  const auto raw = static_cast<int16_t>(rec.familyStatusWord);
  if (raw >= 0) return {raw * 35.0 / 1024.0, true};
  if (Field(rec.unitType) == "YDNT") {
    return {static_cast<double>(platform::ParseInt(VoltageText(rec.statusEntries[0]))), true};
  }
  return {};
}

// The controls of the battery block, hidden for a one-way RTU.
void HideOneWayControls(StatusWindowContent& w) {
  for (uint32_t id : {kBatteryVoltageText, kBatteryVoltageCaption, kBatteryVoltageBar}) w.Control(id).hidden = true;
  for (int k = 0; k < 4; ++k) {
    w.Control(kChargeTexts[k]).hidden = true;
    w.Control(kChargeCaptions[k]).hidden = true;
    w.Control(kChargeBars[k]).hidden = true;
  }
  w.Control(kMasterResetButton).hidden = true;
}

// Writes the first count amplifiers in the call's mode and reports the others, up to sixteen, as
// skipped. count must not exceed 16, the number of entries Amplifier can address. The call is left
// on the amplifier list afterwards.
void Amplifiers(StatusFormatCall& call, uint32_t count) {
  const RtuRecord& rec = call.rec();
  const bool dtmf = call.dtmfTwoWay();
  call.UseList(kAmplifierList);
  call.BeginJsonArray(u"amplifiers");
  // The unit's own clock dates the whole table, so the time text is made once and shared by the
  // JSON elements.
  const StatusTime time = StampTime(rec.unitClock, rec.rtuClockYear);
  const std::u16string isoTime = IsoTimeText(time);
  for (uint32_t i = 0; i < count; ++i) {
    const RtuStatusEntry& amp = Amplifier(rec, i);
    const std::u16string number = TwoDigits(i + 1);
    StatusWord word;
    if (call.sensorsSkipped()) {
      // With sensors skipped the word stays empty and only the colour is set; the stored status
      // text is not looked at.
      word.colour = kColourBlue;
    } else {
      word = ResultWord(AmpStatusText(amp));
    }
    const std::u16string volts = platform::Cp1252ToU16(VoltageText(amp));
    const std::u16string amps = platform::Cp1252ToU16(CurrentText(amp));
    const std::u16string label = AmpLabel(i + 1);
    switch (call.mode()) {
      case StatusFormatMode::Window:
        // A two-way DTMF unit gets no voltage and current columns here, and no such members in
        // JSON. The report and the CSV log print them regardless. The colour applies to column 1,
        // the status word.
        if (dtmf) {
          call.WindowRow({number, word.shown}, ColourWord(1, word.colour));
        } else {
          call.WindowRow({number, word.shown, volts, amps}, ColourWord(1, word.colour));
        }
        break;
      case StatusFormatMode::Report:
        call.Report(platform::FormatW(u"%-25s%s  %sV  %sA", label, word.shown, volts, amps), 0);
        break;
      case StatusFormatMode::Json: {
        // Written by appends: sixteen of these in every voice siren's object.
        std::u16string element;
        element.reserve(192);
        element.append(u"{\r\n");
        AppendJsonStringMember(element, u"number", number);
        AppendJsonStringMember(element, u"status", word.english);
        AppendJsonStringMember(element, u"color", StatusColourName(word.colour));
        if (!dtmf) {
          // Voltage and current are text taken from the record, not numbers made here, so they are
          // escaped before they enter the JSON.
          AppendJsonStringMember(element, u"voltage", JsonEscape(volts));
          AppendJsonStringMember(element, u"current", JsonEscape(amps));
        }
        AppendJsonStringMember(element, u"time", isoTime);
        element.append(call.ChangedText(amp.text, 28) ? u"\"changed\":true\r\n},\r\n" : u"\"changed\":false\r\n},\r\n");
        call.Json(element);
        break;
      }
      case StatusFormatMode::CsvLog:
        call.Csv(label, platform::FormatW(u"%s  %sV  %sA", word.shown, volts, amps));
        break;
    }
  }
  // Starts at count, so a unit with 6 amplifiers skips the labels 07 to 16, and one with 16 skips
  // none.
  for (uint32_t i = count; i < 16; ++i) call.Skipped(AmpLabel(i + 1));
  call.EndJsonArray();
}

}  // namespace

// Looks for the type in the table, then treats YDNT-B by its configuration, then reads the number
// in a YD- name. Anything else, including null or empty text, gives 16, so an unknown unit shows
// every amplifier.
uint32_t VoiceSirenAmplifierCount(const char* reportedType, int64_t amp1, int64_t amp2) {
  const std::string_view type = reportedType != nullptr ? reportedType : "";
  struct Model {
    std::string_view type;
    uint32_t amplifiers;
  };
  // Searched before the name is parsed: YD-3R gets its 3 here, since the parser below rejects the
  // trailing letter.
  static constexpr Model kModels[] = {
      {"TQ1106S", 2},  {"TQ2112S", 4}, {"TQ3118S", 6}, {"HAXL*408N", 6}, {"TQ4124S", 8}, {"TQ5130S", 10},
      {"TQ6136S", 12}, {"TQ6172S", 12}, {"HUXL", 0},   {"YD-0", 0},      {"YDNT", 0},    {"YD-3R", 3},
  };
  for (const Model& m : kModels) {
    if (type == m.type) return m.amplifiers;
  }
  // The second setting decides first: amp2 above 0 gives 2 even when amp1 is 0.
  if (type == "YDNT-B") return amp2 > 0 ? 2 : amp1 > 0 ? 1 : 0;
  // "YD-1" to "YD-16": the number in the name.
  if (type.starts_with("YD-") && type.size() > 3 && type[3] != '0') {
    uint32_t n = 0;
    const char* end = type.data() + type.size();
    const auto [at, error] = std::from_chars(type.data() + 3, end, n);
    // The number must reach the end of the name and lie within 1 to 16. "YD-12" gives 12, while
    // "YD-17" and "YD-4R" drop through to 16.
    if (error == std::errc() && at == end && n >= 1 && n <= 16) return n;
  }
  return 16;
}

void FormatDunmericStatus(HWND window, int32_t mode, const RtuRecord* rec, char16_t* json, char16_t* text1,
                          char16_t* text2) {
  FormatDunmericStatusFrom(nullptr, window, mode, rec, json, text1, text2);
}

void FormatDunmericStatusFrom(const StatusFormatSources* sources, HWND window, int32_t mode, const RtuRecord* rec,
                              char16_t* json, char16_t* text1, char16_t* text2) {
  // A null record or a mode outside 0 to 3 leaves the outputs untouched, as this comes before the
  // call object is made.
  if (rec == nullptr || mode < 0 || mode > 3) return;
  StatusFormatCall call(sources, window, mode, rec, json, text1, text2, kModule);
  StatusWindowContent& w = call.window();
  const bool inWindow = call.Is(StatusFormatMode::Window);

  // 1. The head blocks and the one-way cut.
  if (!call.HeadBlocks()) {
    // A one-way RTU ends here, so none of the later code would set these controls. They are hidden
    // instead.
    if (inWindow) HideOneWayControls(w);
    return;
  }

  // 2, 3. Battery voltage.
  const Voltage v = BatteryVoltage(*rec);
  // An unreported voltage still gives "0.00V"; in the window the disabled controls tell it from a
  // measured zero.
  const std::u16string voltage = platform::FormatW(u"%04.2fV", v.volts);
  if (inWindow) {
    for (uint32_t id : {kBatteryVoltageText, kBatteryVoltageCaption, kBatteryVoltageBar}) {
      w.Control(id).enabled = v.reported;
    }
    w.Control(kBatteryVoltageText).text = voltage;
    // The bar counts hundredths of a volt, cut to a whole number: 17.5 V is position 1750.
    w.Control(kBatteryVoltageBar).position = static_cast<int32_t>(v.volts * 100);
    w.Control(kBatteryVoltageBar).barColour = kBarGreen;
  } else if (call.Is(StatusFormatMode::Json)) {
    if (!call.dtmfTwoWay()) call.Json(platform::FormatW(u"\"batteryvoltage\":\"%s\",\r\n", voltage));
  } else {
    call.Plain(Text(kTextBatteryVoltage), u"batteryvoltage", voltage);
  }

  // 4, 5. State of charge of up to four batteries.
  const uint32_t batteries = std::min<uint32_t>(rec->batteryData[0], 4);
  // Runs over all four places, not just the batteries present, so that the window controls of
  // absent ones are emptied and disabled. The count byte is capped at 4 above to stay within the
  // control arrays.
  for (uint32_t k = 0; k < 4; ++k) {
    const std::u16string label = platform::FormatW(u"%s%d", Text(kTextStateOfCharge), k + 1);
    if (k >= batteries) {
      if (inWindow) {
        w.Control(kChargeTexts[k]).text = u"";
        w.Control(kChargeBars[k]).position = 0;
        for (uint32_t id : {kChargeTexts[k], kChargeBars[k], kChargeCaptions[k]}) w.Control(id).enabled = false;
      }
      call.Skipped(label);
      continue;
    }
    // One count byte comes first, then 12 bytes per battery. For k = 2 the block starts at byte 25
    // and its percentage is byte 28.
    const uint8_t* block = rec->batteryData + 1 + 12 * k;
    const std::u16string value = platform::FormatW(u"%d%%", block[3]);
    if (inWindow) {
      w.Control(kChargeTexts[k]).text = value;
      w.Control(kChargeBars[k]).position = block[3];
      // The colour follows the block's first two bytes, not the charge: either one non-zero turns
      // the bar red, even at 100%.
      w.Control(kChargeBars[k]).barColour = block[0] != 0 || block[1] != 0 ? kBarRed : kBarGreen;
      for (uint32_t id : {kChargeTexts[k], kChargeBars[k], kChargeCaptions[k]}) w.Control(id).enabled = true;
    } else if (call.Is(StatusFormatMode::Json)) {
      call.Json(platform::FormatW(u"\"stateofcharge%d\":\"%s\",\r\n", k + 1, value));
    } else {
      call.Plain(label, u"", value);
    }
  }

  // 6. Ambient sound level of a YDNT-B.
  const std::string unitType = Field(rec->unitType);
  // The record holds two type texts, and they may differ. The conditions below use one or the
  // other on purpose of the row, so exchanging them changes which rows appear.
  const std::string reported = Field(rec->unitTypeCopy);
  if (unitType == "YDNT-B") {
    const std::u16string level = platform::FormatW(u"%02d dB", rec->statusBytes[0]);
    if (inWindow) {
      w.Control(kAmbientText).text = level;
      w.Control(kAmbientBar).position = rec->statusBytes[0];
    } else {
      call.Plain(Text(kTextAmbient), u"ambient", level);
    }
  } else {
    call.Skipped(Text(kTextAmbient));
  }

  // 7. Identification, clock and communication blocks.
  call.RtuVersion();
  call.UnitType(platform::Cp1252ToU16(reported));
  call.RtuTime();
  call.TimeEncryption();
  call.LastComm();
  call.Channels();

  // 8. Sensor rows and time sync.
  const bool sensors = !call.sensorsSkipped();
  // The field argument is complete before this runs, so the changed check is made for skipped rows
  // too.
  const auto sensor = [&](bool shown, const StatusField& field) {
    if (shown) {
      call.Status(field);
    } else {
      call.Skipped(field.label);
    }
  };
  // Anything but "Fail" passes, so an empty text counts as good. Battery and charger follow the
  // same rule, while spare 1 below passes only on "Pass".
  sensor(sensors, SensorField(kTextPower, u"power", PassOrFail(Field(rec->powerText) != "Fail"),
                              rec->changeTimes[1], call.ChangedText(rec->powerText, sizeof rec->powerText)));
  sensor(sensors, SensorField(kTextBattery, u"battery", PassOrFail(Field(rec->batteryText) != "Fail"),
                              rec->changeTimes[2], call.ChangedText(rec->batteryText, sizeof rec->batteryText)));
  sensor(sensors, SensorField(kTextCharger, u"charger", PassOrFail(Field(rec->chargerText) != "Fail"),
                              rec->changeTimes[6], call.ChangedText(rec->chargerText, sizeof rec->chargerText)));
  // Only the exact text "Closed" counts as closed; an empty or unknown text shows as open, in red.
  const bool closed = Field(rec->doorText) == "Closed";
  const StatusWord door = closed ? StatusWord{Text(kTextClosed), u"Closed", kColourGreen}
                                 : StatusWord{Text(kTextOpen), u"Open", kColourRed};
  sensor(sensors, SensorField(kTextIntrusion, u"intrusion", door, rec->changeTimes[4],
                              call.ChangedText(rec->doorText, sizeof rec->doorText)));
  call.TimeSync();
  sensor(sensors && unitType != "YDNT",
         SensorField(kTextSpare1, u"spare1", PassOrFail(Field(rec->spare1Text) == "Pass"),
                     rec->furtherChangeTimes[6], call.ChangedText(rec->spare1Text, sizeof rec->spare1Text)));
  // Depends on the card flag alone, so this row can appear even when the other sensors are
  // skipped.
  sensor(rec->hasSdCard != 0, SensorField(kTextSdCard, u"sdcard", PassOrFail(rec->sdCardFault == 0),
                                          rec->changeTimes[3], call.Changed(rec->sdCardFault)));
  // Only the YDNT-B reports its fire-panel input; no other unit sets the latch.
  const bool firePanel = sensors && call.RtuConfigNumber(u"firepanel") > 0 && reported == "YDNT-B";
  sensor(firePanel, SensorField(kTextFirePanel, u"firepanel", PassOrFail(rec->state27308.flags == 0),
                                rec->state27308.changed, call.Changed(rec->state27308.flags)));
  // The first version byte is compared as signed, so values from 0x80 up are negative and fail the
  // test for 5 or more.
  const bool lineFault = sensors && static_cast<int8_t>(rec->firmwareVersion[0]) >= 5 &&
                         rec->lineFaultReporting != 0 && reported != "YDNT-B";
  sensor(lineFault, SensorField(kTextLineFault, u"linefault", PassOrFail(rec->state27800.flags == 0),
                                rec->state27800.changed, call.Changed(rec->state27800.flags)));

  // 9 .. 11. The activation blocks.
  call.EmptyRow();
  call.FunctionRunning();
  call.LastFunctionBase();
  call.LastFunctionRtu();
  call.ActivationCheck();

  // 12. Results of the last function.
  const auto result = [&](bool shown, int label, const char16_t* key, const char* text, size_t size) {
    if (shown) {
      call.ResultRow(Text(label), key, text, size);
    } else {
      call.Skipped(Text(label));
    }
  };
  // YD-0 and HUXL, which the amplifier table lists with 0 amplifiers, get no audio current row.
  result(sensors && reported != "YD-0" && reported != "HUXL", kTextAudioCurrent, u"audiocurrent",
         rec->audioCurrentText, sizeof rec->audioCurrentText);
  result(sensors, kTextAudioA, u"audioa", rec->audioAText, sizeof rec->audioAText);
  result(sensors, kTextAudioB, u"audiob", rec->audioBText, sizeof rec->audioBText);
  result(sensors && (reported == "HAXL*408N" || reported == "YD-3R" || unitType == "YD-4R"), kTextRotation,
         u"rotation", rec->rotationText, sizeof rec->rotationText);

  // 13 .. 15.
  call.LocalActivation();
  call.EmptyRow();
  call.Counters(true);

  // 16. The amplifiers.
  const int64_t amp1 = reported == "YDNT-B" ? call.RtuConfigNumber(u"amp1") : 0;
  const int64_t amp2 = reported == "YDNT-B" ? call.RtuConfigNumber(u"amp2") : 0;
  // Must stay last: Amplifiers switches the call to its own list and does not switch back, so rows
  // written after it would not go to the main list.
  Amplifiers(call, VoiceSirenAmplifierCount(reported.c_str(), amp1, amp2));
}
