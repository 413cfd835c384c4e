// The input options of the IP speaker units (orvalent.ini and the rtu.ini
// polarities, station/rtuconfig/input_options_copy.h gives the keys): the unit
// models and their inputs, the load and store of one or more units' options,
// and the mass-notification template an input sends when it becomes active.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "station/rtuconfig/input_options_copy.h"

struct RtuRecord;

// One unit model of the input options.
struct InputModel {
  uint32_t inputs;   // 6, 4 or 16
  bool polarity;     // the polarity column shows
  int8_t picture;    // picture 32183: 1 shown, 0 hidden, -1 left as it is
  bool fobLabels;    // rows "FOB #1".."FOB #4", "Rear Input", "Alert Button"
};

// The model of a unit type: "Orvalent-NX" and "Orvalent-PA" (6 inputs, FOB
// labels, no polarity), "Orvalent-NX400", "Orvalent-NX35" and "LN300" (4),
// "Orvalent-NXBRU" (16); null for any other type.
const InputModel* FindInputModel(std::string_view unitType);
// The row label of input n (1..16) of the model.
std::u16string InputRowLabel(const InputModel& model, uint32_t input);
// The name an input of the model has without a name key: "Input <n>", and
// "Rear Input <n>" for inputs 5 and 6 of the FOB models.
std::u16string DefaultInputNameOf(const InputModel& model, uint32_t input);

struct InputOptionValues {
  std::u16string name;
  bool callRequest = false;
  std::u16string audibleAlarm;
  std::u16string templateName;
  std::u16string activationTemplate;
  int32_t polarity = 0;  // 0 normally open, 1 normally closed (another value selects nothing)
};
using UnitInputOptions = std::array<InputOptionValues, kMaxUnitInputs>;

// The unit's record type and model: -1 when the record cannot be read or the
// type is not in the model table (only types holding "Orvalent" and "LN300"
// are), else 0.
int8_t ReadInputModel(uint32_t rtu, const InputModel** model, std::string* unitType = nullptr);
// The unit's options for the model's inputs, each file read once.
void LoadUnitInputOptions(uint32_t rtu, const InputModel& model, UnitInputOptions& values);
// Stores the model's inputs of values as the options of each of rtus: one
// rewrite of orvalent.ini and one of rtu.ini (under RtuIniLock) for them all,
// every key written (the polarities also where the column is hidden); then the
// orvalent.ini change is announced (a server marks it for its clients, a
// client sends it to its server). False when a file could not be written.
bool StoreUnitInputOptions(const std::vector<uint32_t>& rtus, const InputModel& model, const UnitInputOptions& values);

// Sends the mass-notification template that orvalent.ini template<input>
// names for the unit (at most 255 characters), as one request to the
// mass-notification queue: operation 0, the template as the only recipient
// with kind 1544, everything else empty. Nothing for an empty key. The record
// is not read.
void SendInputTemplateMessage(int32_t number, const RtuRecord* rec, uint8_t input);
inline constexpr uint32_t kStoredTemplateRecipient = 1544;
