// The commands of an IP speaker unit's function programs as the function
// windows offer them (ProgramCommand codes as rtu.ini stores them), the
// program slots they take, and the EAS event list of the activation-code
// fields. Shared by the IP units' Program window and the Activation Code
// window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The parameter a command asks for when it is added.
enum class CommandParameter : uint8_t {
  kNone,
  kVoiceNumber,     // digital voice number dialog: the message number
  kPowerLevel,      // power level dialog, attenuation form: "%02u db"
  kAmbientLevel,    // power level dialog, ambient threshold form: "%02u db"
  kDelay,           // number entry dialog, delay form: the seconds typed
  kRepeat,          // number entry dialog, repeat form: the count typed
  kRelayTiming,     // relay timing dialog: "on,off,total"
  kHoldOff,         // hold-off dialog: "seconds,action"
};

struct ProgramCommand {
  uint8_t code;    // as Code%02d_Opcode%02d stores it
  int nameText;    // UI text of its name
  uint32_t colour;  // list text colour, 0x00RRGGBB
  CommandParameter parameter;
};

inline constexpr uint32_t kCommandBlue = 0x0000FF;
inline constexpr uint32_t kCommandRed = 0xFF0000;
inline constexpr uint32_t kCommandGreen = 0x50BE06;
inline constexpr uint32_t kCommandBlack = 0x000000;

// The command list of a unit type, in list order.
std::vector<ProgramCommand> ProgramCommandsFor(std::string_view unitType);
// The command of a code, or nullptr for a code no unit offers.
const ProgramCommand* FindProgramCommand(int code);
// The name of a stored code: its UI text, or UI text 1028 ("Invalid Value")
// for a code outside 0..40 or not a command.
std::u16string ProgramCommandName(int code);
// Whether a code's list text carries its parameter after a hyphen.
bool CommandHasParameter(int code);

// The program slots a command takes beyond its own, by its list text (for
// Digital Voice the number after the first hyphen; none counts as above 16)
// and its code; the relay 1 and 2 cycles by the unit type.
uint8_t CountExtraProgramSlots(std::u16string_view commandText, int code, std::string_view unitType);
inline constexpr size_t kProgramSlots = 20;

// The highest digital voice message number the unit offers.
uint32_t MaxVoiceMessageNumber(std::string_view unitType, uint8_t firmwareMajor);
// The highest function count of a unit type: 200 on "Orvalent-NX", else 50.
size_t MaxFunctionCount(std::string_view unitType);
// Whether the unit has the four local activation inputs.
bool HasLocalInputs(std::string_view unitType);
// Units whose relay cycle total is 16-bit (up to 65535 seconds).
bool HasWideRelayTotal(std::string_view unitType);

// The EAS event list: 53 items "CCC - Name".
struct EasEvent {
  const char16_t* code;
  const char16_t* name;
};
inline constexpr size_t kEasEventCount = 53;
extern const EasEvent kEasEvents[kEasEventCount];
std::u16string EasEventItemText(size_t index);
// The item whose text begins with the code, or -1.
int FindEasEventItem(std::u16string_view code);
