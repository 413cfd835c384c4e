/*
 * Copies the input options of one unit to another across two ini files. The source record is
 * checked first; then both files are read as snapshots, the new keys are gathered in two edits,
 * and each edit is written in one go after the loop. The small helpers build the section and key
 * names that the reads and writes share.
 */
#include "station/rtuconfig/input_options_copy.h"

#include <memory>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/station_globals.h"

std::string InputOptionsIniPath() { return platform::ResolveDataPath(DataFolder, "orvalent.ini"); }

std::u16string InputOptionsSection(uint32_t rtu) { return platform::FormatW(u"RTU %03d", rtu); }

std::u16string InputOptionKey(std::u16string_view stem, uint32_t input) {
  return std::u16string(stem) + platform::FormatW(u"%d", input);
}

std::u16string DefaultInputName(uint32_t input) { return platform::FormatW(u"%s %d", u"Input", input); }

int32_t CopyInputOptions(uint32_t source, uint32_t dest) {
  auto buffer = std::make_unique<RtuRecord>();
  RtuRecord* rec = buffer.get();
  // Zero is refused before the subtraction, which would wrap to 4294967295.
  if (source < 1 || read_rtu(&rec, source - 1) != kRtuRecordSize) return -1;
  if (platform::FieldText(rec->unitType, sizeof rec->unitType).find("Orvalent") == std::string::npos) return -1;

  const std::u16string from = InputOptionsSection(source);
  const std::u16string to = InputOptionsSection(dest);
  auto cut = [](std::u16string value) {
    if (value.size() > kInputOptionChars) value.resize(kInputOptionChars);
    return value;
  };
  const std::string orvalent = InputOptionsIniPath();
  const platform::IniSnapshot options(orvalent);
  const platform::IniSnapshot rtuIni = RtuIniSnapshot();
  platform::IniEdit optionEdit;
  platform::IniEdit polarityEdit;
  for (uint32_t n = 1; n <= kMaxUnitInputs; ++n) {
    const std::u16string name = InputOptionKey(u"name", n);
    // The default is written out as well, so a target's old name does not outlive a source without
    // one: input 3 becomes "Input 3".
    optionEdit.Set(to, name, cut(options.Value(from, name, DefaultInputName(n))));
    for (const char16_t* stem : {u"audible_alarm", u"template", u"activation_template"}) {
      const std::u16string key = InputOptionKey(stem, n);
      optionEdit.Set(to, key, cut(options.Value(from, key, u"")));
    }
    const std::u16string polarity = InputOptionKey(u"input_polarity", n);
    polarityEdit.Set(to, polarity, cut(rtuIni.Value(from, polarity, u"0")));
  }
  // The two files are written one after the other, and neither result is looked at: 0 tells that
  // the source was accepted.
  platform::WriteIniEdit(optionEdit, orvalent);
  WriteRtuIni(polarityEdit);
  return 0;
}
