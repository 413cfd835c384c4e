/*
 * Loads and stores the settings of a speaker unit's inputs and queues the notification an input
 * triggers. A caller first gets a model from ReadInputModel, because its input count bounds the
 * loops of the load and the store. Polarity is kept in rtu.ini and the other five settings in the
 * input options file, so both directions work on two files. SendInputTemplateMessage needs no
 * model and reads its one key directly.
 */
#include "station/audio/input_options.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/link_clients.h"
#include "station/core/link_command.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/station_globals.h"
#include "station/logs/notice_services.h"

namespace {

constexpr InputModel kFobModel{6, false, 1, true};
constexpr InputModel kFourInputModel{4, true, 0, false};
constexpr InputModel kSixteenInputModel{16, true, -1, false};

std::u16string Number(int32_t n) { return platform::FormatW(u"%d", n); }

bool IsYes(std::u16string_view value) {
  // Setting bit 0x20 turns an ASCII capital into its small letter, so 'Y' (0x59) compares as 'y'
  // (0x79). The length test comes first and keeps the three index accesses in range.
  return value.size() == 3 && (value[0] | 0x20) == u'y' && (value[1] | 0x20) == u'e' && (value[2] | 0x20) == u's';
}

}  // namespace

// Types are compared whole, not by prefix, so "Orvalent-NX400" cannot land on the "Orvalent-NX"
// model. The result points to a constant and needs no freeing.
const InputModel* FindInputModel(std::string_view unitType) {
  if (unitType == "Orvalent-NX" || unitType == "Orvalent-PA") return &kFobModel;
  if (unitType == "Orvalent-NX400" || unitType == "Orvalent-NX35" || unitType == "LN300") return &kFourInputModel;
  if (unitType == "Orvalent-NXBRU") return &kSixteenInputModel;
  return nullptr;
}

std::u16string InputRowLabel(const InputModel& model, uint32_t input) {
  if (model.fobLabels) {
    if (input <= 4) return platform::FormatW(u"FOB #%d", input);
    return input == 5 ? u"Rear Input" : u"Alert Button";
  }
  return platform::FormatW(u"%s %d", u"Input", input);
}

std::u16string DefaultInputNameOf(const InputModel& model, uint32_t input) {
  // For input 6 this differs from the row label: the row reads "Alert Button" while the default
  // name is "Rear Input 6".
  if (model.fobLabels && (input == 5 || input == 6)) return platform::FormatW(u"%s %d", u"Rear Input", input);
  return DefaultInputName(input);
}

int8_t ReadInputModel(uint32_t rtu, const InputModel** model, std::string* unitType) {
  *model = nullptr;
  auto buffer = std::make_unique<RtuRecord>();
  RtuRecord* rec = buffer.get();
  // Units count from 1 and records from 0. The test for 0 runs first, so rtu - 1 cannot wrap.
  if (rtu < 1 || read_rtu(&rec, rtu - 1) != kRtuRecordSize) return -1;
  const std::string type = platform::FieldText(rec->unitType, sizeof rec->unitType);
  // Filled in before the type is judged, so the caller learns the type text even when the unit is
  // then refused. A failed read leaves it untouched.
  if (unitType != nullptr) *unitType = type;
  if (type.find("Orvalent") == std::string::npos && type != "LN300") return -1;
  *model = FindInputModel(type);
  return *model != nullptr ? 0 : -1;
}

void LoadUnitInputOptions(uint32_t rtu, const InputModel& model, UnitInputOptions& values) {
  const platform::IniSnapshot options(InputOptionsIniPath());
  const platform::IniSnapshot rtuIni = RtuIniSnapshot();
  const std::u16string section = InputOptionsSection(rtu);
  auto cut = [](std::u16string value) {
    if (value.size() > kInputOptionChars) value.resize(kInputOptionChars);
    return value;
  };
  // Clears the entries beyond model.inputs too, so nothing of a unit loaded earlier stays in the
  // array.
  values = {};
  for (uint32_t n = 1; n <= model.inputs; ++n) {
    InputOptionValues& v = values[n - 1];
    v.name = cut(options.Value(section, InputOptionKey(u"name", n), DefaultInputNameOf(model, n)));
    v.callRequest = IsYes(options.Value(section, InputOptionKey(u"call_request", n), u"no"));
    v.audibleAlarm = cut(options.Value(section, InputOptionKey(u"audible_alarm", n), u""));
    v.templateName = cut(options.Value(section, InputOptionKey(u"template", n), u""));
    v.activationTemplate = cut(options.Value(section, InputOptionKey(u"activation_template", n), u""));
    v.polarity =
        static_cast<int32_t>(platform::ParseInt(rtuIni.Value(section, InputOptionKey(u"input_polarity", n), u"0")));
  }
}

bool StoreUnitInputOptions(const std::vector<uint32_t>& rtus, const InputModel& model, const UnitInputOptions& values) {
  // Changes for all units are gathered first and written once per file. Three units of 16 inputs
  // put 240 keys into one edit and 48 into the other.
  platform::IniEdit options;
  platform::IniEdit polarities;
  for (uint32_t rtu : rtus) {
    const std::u16string section = InputOptionsSection(rtu);
    for (uint32_t n = 1; n <= model.inputs; ++n) {
      const InputOptionValues& v = values[n - 1];
      options.Set(section, InputOptionKey(u"name", n), v.name);
      options.Set(section, InputOptionKey(u"call_request", n), v.callRequest ? u"yes" : u"no");
      options.Set(section, InputOptionKey(u"audible_alarm", n), v.audibleAlarm);
      options.Set(section, InputOptionKey(u"template", n), v.templateName);
      options.Set(section, InputOptionKey(u"activation_template", n), v.activationTemplate);
      polarities.Set(section, InputOptionKey(u"input_polarity", n), Number(v.polarity));
    }
  }
  const bool stored = platform::WriteIniEdit(options, InputOptionsIniPath());
  // Runs even when the first write failed; the two results are joined only at the end.
  const bool polarityStored = WriteRtuIni(polarities);
  if (IsClientStation) {
    LinkCommand(kLinkSendFile, "orvalent.ini");
  } else {
    MarkFileChanged(kChangedOrvalentIni);
  }
  return stored && polarityStored;
}

void SendInputTemplateMessage(int32_t number, const RtuRecord*, uint8_t input) {
  char section[16];
  // Unit 7 gives "RTU 007". Even the longest int32_t, 11 characters with its sign, fits the 16
  // bytes with the terminator.
  std::snprintf(section, sizeof section, "RTU %03d", number);
  const std::string key = "template" + std::to_string(input);
  char name[256];
  platform::GetIniString(section, key.c_str(), "", name, sizeof name, InputOptionsIniPath());
  if (name[0] == '\0') return;
  auto recipients = std::make_unique<MassNotificationRecipient[]>(256);
  platform::CopyToField(recipients[0].name, sizeof recipients[0].name, name);
  recipients[0].id = kStoredTemplateRecipient;
  const MassNotificationRequest request{0, 0, "", "", recipients.get(), 0, 0, nullptr, ""};
  QueueMassNotification(&request);
}
