/*
 * Turns the raw bytes of a unit's record into the rows and columns of a table: one column per
 * battery for the battery buss, a single value column for the charger. Values are read at fixed
 * byte offsets, formatted, and labelled from u_strings. In both functions a local row helper
 * appends the label, the values and their colours, so the order of its calls is the order of the
 * rows. The record is only read.
 */
#include "station/controllers/buss_monitor_rows.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "station/controllers/decoder_helpers.h"
#include "station/core/half_float.h"
#include "station/core/ui_strings.h"

namespace {

// These are indexes into u_strings. Charge states and charger alarms are reached by adding to the
// first index, so their texts must stay consecutive.
constexpr int kTextName = 85;
constexpr int kTextValue = 170;
constexpr int kTextBattery = 226;
constexpr int kTextOn = 341;
constexpr int kTextOff = 342;
constexpr int kTextCurrent = 647;
constexpr int kTextBatteryVoltage = 814;
constexpr int kTextStateOfCharge = 1126;
constexpr int kTextStateOfHealth = 1127;
constexpr int kTextPackVoltage = 1128;
constexpr int kTextCycleCount = 1129;
constexpr int kTextTemperature = 1130;
constexpr int kTextHeatingElement = 1139;
constexpr int kTextSoftwareVersion = 1143;
constexpr int kTextArrayVoltage = 1144;
constexpr int kTextArrayCurrent = 1145;
constexpr int kTextBatteryCurrent = 1146;
constexpr int kTextLoadVoltage = 1147;
constexpr int kTextLoadCurrent = 1148;
constexpr int kTextHeatsinkTemperature = 1149;
constexpr int kTextAmbientTemperature = 1150;
constexpr int kTextChargeState = 1151;
constexpr int kTextFirstChargeState = 1152;  // 1152 .. 1160 for states 0 .. 8
constexpr int kTextFirstChargerAlarm = 1161;  // 1161 .. 1172 for alarm bits 0 .. 11
constexpr int kTextPassTime = 1175;
constexpr int kTextFailTime = 1176;
constexpr int kTextCommStatus = 1177;

std::u16string Ui(int slot) { return u_strings[slot]; }

// The record seen as bytes; the offsets used with it depend on the layout of RtuRecord.
const uint8_t* Bytes(const RtuRecord& rec) { return reinterpret_cast<const uint8_t*>(&rec); }
// Low byte first, so 34 12 in hexadecimal reads as 0x1234. Taking single bytes also works at an
// odd offset.
uint16_t U16(const RtuRecord& rec, size_t at) {
  return static_cast<uint16_t>(Bytes(rec)[at] | Bytes(rec)[at + 1] << 8);
}
std::u16string TimeText(const RtuRecord& rec, size_t at) {
  SYSTEMTIME t;
  // Copied rather than cast, since the offset need not be aligned for a SYSTEMTIME.
  std::memcpy(&t, Bytes(rec) + at, sizeof t);
  return WindowTimeText(StoredTime(t), false);
}
// A 16-bit half-precision float with two decimals: 0x3C00 shows as 1.00.
std::u16string Half(const RtuRecord& rec, size_t at) {
  return platform::FormatW(u"%.2f", static_cast<double>(HalfToFloat(U16(rec, at))));
}

// The alarm rows: "Fail" in red when the bit is set, "Pass" in green when clear.
StatusWord AlarmWord(bool set) { return PassOrFail(!set); }

}  // namespace

BussMonitorTable BatteryBussRows(const RtuRecord& rec) {
  // The count is a byte of the record, so it is capped before it sizes the columns and steps
  // through the blocks. With 0 the table keeps its label column and all its rows, without values.
  const size_t count = std::min<size_t>(Bytes(rec)[kBatteryCountAt], kBussMonitorBatteries);
  BussMonitorTable table;
  table.columns.push_back({Ui(kTextName), 240, true});
  // Batteries are numbered from 1 in the headings, while their blocks count from 0.
  for (size_t i = 1; i <= count; ++i) {
    table.columns.push_back({platform::FormatW(u"%s %d", u_strings[kTextBattery], static_cast<int>(i)), 110, false});
  }
  auto block = [&](size_t i) { return Bytes(rec) + kBatteryBlockAt + kBatteryBlockSize * i; };
  // A row of one value per battery from value(block, battery index), its colours from colour().
  auto row = [&](int label, auto value, auto colour) {
    StatusListRow r;
    r.columns.push_back(Ui(label));
    for (size_t i = 0; i < count; ++i) {
      r.columns.push_back(value(block(i), i));
      // Column 0 is the label, so battery i colours column i + 1. The colours of all columns are
      // gathered in one itemData.
      r.itemData |= ColourWord(static_cast<uint32_t>(i + 1), colour(block(i)));
    }
    table.rows.push_back(std::move(r));
  };
  auto none = [](const uint8_t*) { return kColourBlack; };
  const std::u16string passTime = TimeText(rec, kBatteryPassTimeAt);
  const std::u16string failTime = TimeText(rec, kBatteryFailTimeAt);
  // The times and the communication status belong to the whole record, so each battery column
  // repeats the same value.
  row(kTextPassTime, [&](const uint8_t*, size_t) { return passTime; }, none);
  row(kTextFailTime, [&](const uint8_t*, size_t) { return failTime; }, none);

  // Here a set bit 1 is the good case, the reverse of the alarm bits below.
  const StatusWord comm = PassOrFail((Bytes(rec)[kBatteryFlagsAt] & 2) != 0);
  row(kTextCommStatus, [&](const uint8_t*, size_t) { return comm.shown; },
      [&](const uint8_t*) { return comm.colour; });
  row(kTextStateOfCharge, [](const uint8_t* b, size_t) { return platform::FormatW(u"%d%%", b[3]); }, none);
  row(kTextStateOfHealth, [](const uint8_t* b, size_t) { return platform::FormatW(u"%d%%", b[4]); }, none);
  // Two bytes, low one first: 0x10 and 0x27 make 0x2710, shown as 10000 mV.
  row(kTextPackVoltage, [](const uint8_t* b, size_t) { return platform::FormatW(u"%d mV", b[5] | b[6] << 8); }, none);
  row(kTextCycleCount, [](const uint8_t* b, size_t) { return platform::FormatW(u"%d", b[7] | b[8] << 8); }, none);
  // The byte is signed: 0xF6 shows as -10 C.
  row(kTextTemperature,
      [](const uint8_t* b, size_t) { return platform::FormatW(u"%d C", static_cast<int>(static_cast<int8_t>(b[9]))); },
      none);
  row(kTextCurrent,
      [](const uint8_t* b, size_t) {
        // Signed tenths of an ampere: 0xFFF1 is -15 and shows as -1.5 A. Without the cast to
        // int16_t it would show as 6552.1 A.
        return platform::FormatW(u"%03.1f A", static_cast<int16_t>(b[10] | b[11] << 8) / 10.0);
      },
      none);

  // Labels 1131 .. 1138, each with its alarm byte and bit.
  static constexpr struct {
    int label;
    // Counted from the start of the battery's block.
    size_t byte;
    int bit;
  } kAlarms[] = {{1131, 0, 7}, {1132, 0, 5}, {1133, 0, 4}, {1134, 0, 1},
                 {1135, 1, 6}, {1136, 1, 5}, {1137, 1, 4}, {1138, 1, 1}};
  for (const auto& a : kAlarms) {
    // The shift binds tighter than the mask: for label 1132 this tests bit 5 of byte 0.
    auto set = [&a](const uint8_t* b) { return (b[a.byte] >> a.bit & 1) != 0; };
    row(a.label, [&](const uint8_t* b, size_t) { return AlarmWord(set(b)).shown; },
        [&](const uint8_t* b) { return AlarmWord(set(b)).colour; });
  }
  // Bit 5 of byte 2 is a state and not an alarm, hence On or Off in black.
  row(kTextHeatingElement, [](const uint8_t* b, size_t) { return Ui((b[2] >> 5 & 1) != 0 ? kTextOn : kTextOff); },
      none);
  return table;
}

// Builds the charger's table from one fixed block, so there is no count to respect. Each row has a
// label and one value, and a colour other than black only for the communication status and the
// alarms.
BussMonitorTable ChargerBussRows(const RtuRecord& rec) {
  BussMonitorTable table;
  table.columns.push_back({Ui(kTextName), 240, true});
  table.columns.push_back({Ui(kTextValue), 150, false});
  auto row = [&](int label, std::u16string value, StatusColour colour = kColourBlack) {
    table.rows.push_back({{Ui(label), std::move(value)}, ColourWord(1, colour)});
  };
  const uint8_t* block = Bytes(rec) + kChargerBlockAt;
  row(kTextPassTime, TimeText(rec, kChargerPassTimeAt));
  row(kTextFailTime, TimeText(rec, kChargerFailTimeAt));
  const StatusWord comm = PassOrFail((Bytes(rec)[kChargerFlagsAt] & 2) != 0);
  row(kTextCommStatus, comm.shown, comm.colour);

  // Four decimal digits in the four nibbles, most significant first.
  const uint16_t version = U16(rec, kChargerBlockAt);
  // 0x1234 shows as 1234, and 0x0102 as 102, since leading zeros are not printed.
  row(kTextSoftwareVersion, platform::FormatW(u"%d", (version >> 12 & 0xF) * 1000 + (version >> 8 & 0xF) * 100 +
                                                         (version >> 4 & 0xF) * 10 + (version & 0xF)));
  // The eight half floats lie two bytes apart at offsets 2 to 16, but the rows follow another
  // order, so each offset has to stay with its label.
  row(kTextArrayVoltage, Half(rec, kChargerBlockAt + 6));
  row(kTextArrayCurrent, Half(rec, kChargerBlockAt + 2));
  row(kTextBatteryVoltage, Half(rec, kChargerBlockAt + 4));
  row(kTextBatteryCurrent, Half(rec, kChargerBlockAt + 12));
  row(kTextLoadVoltage, Half(rec, kChargerBlockAt + 8));
  row(kTextLoadCurrent, Half(rec, kChargerBlockAt + 10));
  row(kTextHeatsinkTemperature, Half(rec, kChargerBlockAt + 14));
  row(kTextAmbientTemperature, Half(rec, kChargerBlockAt + 16));
  // Read as signed, so a byte of 0x80 or more becomes negative and fails the range check below.
  const auto state = static_cast<int8_t>(block[18]);
  // An unknown state leaves the value empty but keeps the row, so the rows after it do not move.
  row(kTextChargeState, state >= 0 && state <= 8 ? Ui(kTextFirstChargeState + state) : std::u16string());
  const uint16_t alarms = U16(rec, kChargerBlockAt + 19);
  // Bit 3, for example, belongs to label 1164. The upper four bits of the word are not shown.
  for (int bit = 0; bit < 12; ++bit) {
    const StatusWord word = AlarmWord((alarms >> bit & 1) != 0);
    row(kTextFirstChargerAlarm + bit, word.shown, word.colour);
  }
  return table;
}
