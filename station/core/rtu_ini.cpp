#include "station/core/rtu_ini.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/function_names.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"

platform::CriticalSection RtuIniLock;
platform::CriticalSection RtuConfigIniLock;

namespace {

constexpr uint32_t kNameUnits = 256;  // section names, keys and defaults the store builds
constexpr uint32_t kNameBytes = kNameUnits * 2;
constexpr int kUiStandby = 454;
constexpr int kUiQuietTest = 54;
constexpr int kUiOutOfService = 1063;
constexpr int kUiOneWay = 1122;

// The names are found without regard to case and remembered with the
// folder's stamp: a missing file (rtu_config.ini before its first write)
// would otherwise cost a listing of the folder at every read.
std::string RtuIniPath() {
  static platform::NoCaseNameCache lookup("rtu.ini");
  return lookup.Path(DataFolder);
}
std::string RtuConfigIniPath() {
  static platform::NoCaseNameCache lookup("rtu_config.ini");
  return lookup.Path(DataFolder);
}

struct Section {
  char16_t name[kNameUnits];
  explicit Section(uint32_t rtuNumber) { platform::FormatWTo(name, sizeof name, u"RTU %03u", rtuNumber); }
};

// "RTU %03d <key>": the default of a key that has no default of its own.
void GeneralDefault(uint32_t rtuNumber, const char16_t* key, char16_t* out) {
  platform::FormatWTo(out, kNameBytes, u"RTU %03d %s", rtuNumber, key);
}

bool Is(const char16_t* key, std::u16string_view name) { return std::u16string_view(key) == name; }

// The default AccessRtuIni reads a key of rtu.ini with; out holds kNameUnits units.
void RtuIniDefault(uint32_t rtuNumber, const char16_t* key, char16_t* out) {
  if (Is(key, u"Status")) {
    platform::CopyU16(out, kNameBytes, u_strings[kUiStandby]);
  } else if (Is(key, u"IPAddress2") || Is(key, u"IPAddress3") || Is(key, u"IPAddress4")) {
    out[0] = 0;
  } else {
    GeneralDefault(rtuNumber, key, out);
  }
}

void Read(const std::string& path, uint32_t rtuNumber, const char16_t* key, const char16_t* def, char16_t* value,
          uint32_t sizeBytes) {
  const Section section(rtuNumber);
  platform::GetIniString(section.name, key, def, value, sizeBytes, path);
}

void Write(const std::string& path, uint32_t rtuNumber, const char16_t* key, const char16_t* value) {
  const Section section(rtuNumber);
  platform::WriteIniString(section.name, key, value, path);
}

// A key and the value a copy writes.
using KeyValue = std::pair<std::u16string, std::u16string>;

// A key of one RTU from a file read once, cut as a read into a buffer of
// kNameUnits units is.
std::u16string Read(const platform::IniSnapshot& file, uint32_t rtuNumber, const char16_t* key, const char16_t* def) {
  const Section section(rtuNumber);
  std::u16string value = file.Value(section.name, key, def);
  if (value.size() > kNameUnits - 1) value.resize(kNameUnits - 1);
  return value;
}

// Adds the key to out when the source holds a non-empty value.
void TakeWhenSet(const platform::IniSnapshot& file, uint32_t source, const char16_t* key, std::vector<KeyValue>& out) {
  std::u16string value = Read(file, source, key, u"");
  if (!value.empty()) out.emplace_back(key, std::move(value));
}

// The source's function code programs, up to the first code without a first step.
void TakeFunctionPrograms(const platform::IniSnapshot& file, uint32_t source, std::vector<KeyValue>& out) {
  char16_t key[kNameUnits];
  for (int code = 1; code <= 200; ++code) {
    platform::FormatWTo(key, sizeof key, u"Code%02d_Opcode%02d", code, 1);
    if (Read(file, source, key, u"").empty()) return;  // a code without a first step ends the table
    platform::FormatWTo(key, sizeof key, u"Code%02d_Priority", code);
    out.emplace_back(key, Read(file, source, key, u"1"));
    for (int step = 1; step <= 20; ++step) {
      platform::FormatWTo(key, sizeof key, u"Code%02d_Opcode%02d", code, step);
      std::u16string opcode = Read(file, source, key, u"");
      if (opcode.empty()) break;
      out.emplace_back(key, std::move(opcode));
      platform::FormatWTo(key, sizeof key, u"Code%02d_String%02d", code, step);
      out.emplace_back(key, Read(file, source, key, u""));
    }
  }
}

void Output(char16_t* out, uint32_t sizeBytes, const char16_t* text) {
  if (out != nullptr) platform::CopyU16(out, sizeBytes, text);
}

}  // namespace

void InitRtuIniLocks(int32_t) {}

int32_t AccessRtuIni(int8_t mode, uint32_t rtuNumber, const char16_t* key, char16_t* value, uint32_t sizeBytes) {
  // The file's name is found before the lock: finding it may list the folder.
  const std::string path = RtuIniPath();
  platform::CriticalSectionLock hold(RtuIniLock);
  if (mode == 1) {
    Write(path, rtuNumber, key, value);
    return 1;
  }
  char16_t def[kNameUnits];
  RtuIniDefault(rtuNumber, key, def);
  Read(path, rtuNumber, key, def, value, sizeBytes);
  return 1;
}

std::vector<std::u16string> ReadRtuIniOfEach(const char16_t* key, uint32_t count) {
  const std::string path = RtuIniPath();
  platform::CriticalSectionLock hold(RtuIniLock);
  const platform::IniSnapshot file(path);  // one parse for every RTU
  std::vector<std::u16string> values;
  values.reserve(count);
  char16_t def[kNameUnits];
  for (uint32_t n = 1; n <= count; ++n) {
    RtuIniDefault(n, key, def);
    values.push_back(Read(file, n, key, def));
  }
  return values;
}


int32_t ReadRtuIni(uint32_t rtuNumber, const char16_t* key, char16_t* value, uint32_t sizeBytes,
                   const char16_t* def) {
  const std::string path = RtuIniPath();
  platform::CriticalSectionLock hold(RtuIniLock);
  Read(path, rtuNumber, key, def, value, sizeBytes);
  return 1;
}

int32_t AccessRtuConfigIni(uint8_t mode, uint32_t rtuNumber, const char16_t* key, char16_t* value,
                           uint32_t sizeBytes) {
  // The file's name is found before the lock: finding it may list the folder.
  const std::string path = RtuConfigIniPath();
  platform::CriticalSectionLock hold(RtuConfigIniLock);
  if (mode == 1) {
    Write(path, rtuNumber, key, value);
    return 1;
  }
  if (mode == 2) {
    Write(path, rtuNumber, key, nullptr);
    return 1;
  }
  char16_t def[kNameUnits];
  if (Is(key, u"amp1") || Is(key, u"amp2") || Is(key, u"firepanel") || Is(key, u"CommunicationMode") ||
      std::u16string_view(key).find(u"NQ4100IP_") != std::u16string_view::npos) {
    platform::CopyU16(def, sizeof def, u"0");
  } else if (Is(key, u"autoLatLong")) {
    platform::CopyU16(def, sizeof def, u"1");
  } else {
    GeneralDefault(rtuNumber, key, def);
  }
  Read(path, rtuNumber, key, def, value, sizeBytes);
  return 1;
}

void CopyRtuSettings(uint32_t source, uint32_t dest) { CopyRtuSettingsTo(source, &dest, 1); }

void CopyRtuSettingsTo(uint32_t source, const uint32_t* dests, size_t count) {
  platform::CriticalSectionLock holdIni(RtuIniLock);
  platform::CriticalSectionLock holdConfig(RtuConfigIniLock);
  const std::string ini = RtuIniPath();
  const std::string config = RtuConfigIniPath();
  // Each file is parsed once for all the reads (a large rtu.ini is too big
  // for the parse cache).
  const platform::IniSnapshot iniFile(ini);
  const platform::IniSnapshot configFile(config);

  // What the source gives, read once for every destination.
  std::vector<KeyValue> iniKeys;
  char16_t key[kNameUnits];
  for (int n = 1; n <= 4; ++n) {
    for (const char16_t* format : {u"input%d", u"input_mode%d", u"input_polarity%d"}) {
      platform::FormatWTo(key, sizeof key, format, n);
      TakeWhenSet(iniFile, source, key, iniKeys);
    }
  }
  TakeFunctionPrograms(iniFile, source, iniKeys);
  std::vector<KeyValue> configKeys;
  for (const char16_t* option : {u"voip_power", u"voip_ambient", u"voip_relay1", u"voip_relay2", u"voip_relay3",
                                 u"voip_relay4", u"amp1", u"amp2", u"firepanel", u"voip_radio_ptt",
                                 u"voip_send_on_timeout", u"voip_carrier_holdoff", u"CommunicationMode"}) {
    TakeWhenSet(configFile, source, option, configKeys);
  }

  // Each destination keeps its identity keys and loses its other rtu.ini
  // keys; all of them go into one rewrite of each file.
  static constexpr const char16_t* kKept[] = {u"Name", u"Address", u"IPAddress2", u"IPAddress3", u"IPAddress4"};
  platform::IniEdit iniEdit;
  platform::IniEdit configEdit;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t dest = dests[i];
    if (dest == source) continue;  // clearing the destination first would lose the source's keys
    const Section section(dest);
    std::u16string kept[5];
    for (size_t k = 0; k < 5; ++k) kept[k] = Read(iniFile, dest, kKept[k], u"");
    iniEdit.DeleteSection(section.name);
    for (size_t k = 0; k < 5; ++k) iniEdit.Set(section.name, kKept[k], kept[k]);
    for (const KeyValue& kv : iniKeys) iniEdit.Set(section.name, kv.first, kv.second);
    for (const KeyValue& kv : configKeys) configEdit.Set(section.name, kv.first, kv.second);
  }
  if (!iniEdit.empty()) platform::WriteIniEdit(iniEdit, ini);
  if (!configEdit.empty()) platform::WriteIniEdit(configEdit, config);
}

int32_t ReadRtuConfigIni(uint32_t rtuNumber, const char16_t* key, char16_t* value, uint32_t sizeBytes,
                         const char16_t* def) {
  const std::string path = RtuConfigIniPath();
  platform::CriticalSectionLock hold(RtuConfigIniLock);
  Read(path, rtuNumber, key, def, value, sizeBytes);
  return 1;
}

bool WriteRtuConfigIni(const platform::IniEdit& edit) {
  platform::CriticalSectionLock hold(RtuConfigIniLock);
  return platform::WriteIniEdit(edit, RtuConfigIniPath());
}

bool WriteRtuIni(const platform::IniEdit& edit) {
  platform::CriticalSectionLock hold(RtuIniLock);
  return platform::WriteIniEdit(edit, RtuIniPath());
}

platform::IniSnapshot RtuIniSnapshot() {
  platform::CriticalSectionLock hold(RtuIniLock);
  return platform::IniSnapshot(RtuIniPath());
}

void GetRtuModeText(uint32_t rtuNumber, const RtuRecord& rec, char16_t* text, uint32_t sizeBytes,
                    char16_t* english) {
  char16_t mode[256];
  AccessRtuConfigIni(0, rtuNumber, u"CommunicationMode", mode, sizeof mode);
  GetRtuModeTextOf(platform::ParseInt(std::u16string_view(mode)), rec, text, sizeBytes, english);
}

void GetRtuModeTextOf(int64_t communicationMode, const RtuRecord& rec, char16_t* text, uint32_t sizeBytes,
                      char16_t* english) {
  if (communicationMode == 1) {
    Output(text, sizeBytes, u_strings[kUiOutOfService]);
    Output(english, sizeBytes, u"Out Of Service");
    return;
  }
  if (communicationMode == 2) {
    Output(text, sizeBytes, u_strings[kUiOneWay]);
    Output(english, sizeBytes, u"One way");
    return;
  }
  const bool baseUnit = platform::FieldText(rec.unitType, sizeof rec.unitType).find("BASE") != std::string::npos;
  const uint8_t running = rec.runningFunction;
  if (!baseUnit && running < 200) {
    const std::u16string name = FunctionCodeName(ActiveSettings, FunctionCodeOfByte(running));
    Output(text, sizeBytes, name.c_str());
    Output(english, sizeBytes, name.c_str());
    return;
  }
  if (!baseUnit && running == 254) {
    Output(text, sizeBytes, u_strings[kUiQuietTest]);
    Output(english, sizeBytes, u"Quiet Test");
    return;
  }
  Output(text, sizeBytes, u_strings[kUiStandby]);
  Output(english, sizeBytes, u"Standby");
}

void PruneUnusedRtuSections() {
  platform::IniEdit edit;  // one rewrite of each file for all the sections
  for (uint32_t n = RtuCount + 1; n <= 512; ++n) edit.DeleteSection(Section(n).name);
  if (edit.empty()) return;
  {
    platform::CriticalSectionLock hold(RtuIniLock);
    platform::WriteIniEdit(edit, RtuIniPath());
  }
  platform::CriticalSectionLock hold(RtuConfigIniLock);
  platform::WriteIniEdit(edit, RtuConfigIniPath());
}

void ConvertCommunicationModes() {
  char16_t value[256];
  char16_t outOfService[] = u"1";
  char16_t oneWay[] = u"2";
  for (uint32_t n = 1; n <= RtuCount; ++n) {
    AccessRtuConfigIni(0, n, u"OutOfService", value, sizeof value);
    if (std::u16string_view(value) == u"1") {
      AccessRtuConfigIni(1, n, u"CommunicationMode", outOfService, sizeof outOfService);
    }
    AccessRtuConfigIni(0, n, u"OneWay", value, sizeof value);
    if (std::u16string_view(value) == u"1") AccessRtuConfigIni(1, n, u"CommunicationMode", oneWay, sizeof oneWay);
    AccessRtuConfigIni(2, n, u"OutOfService", nullptr, 0);
    AccessRtuConfigIni(2, n, u"OneWay", nullptr, 0);
  }
}
