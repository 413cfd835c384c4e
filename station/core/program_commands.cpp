/*
 * Holds the table of function program commands and the EAS event list, and answers lookups on
 * both. Each Row ties a command to a group of unit types; ProgramCommandsFor filters by that group
 * through Offered, while FindProgramCommand and ProgramCommandName ignore it, so a stored code
 * gets its name whatever the unit. The remaining functions compare the unit type as an exact,
 * case-sensitive string. A type they do not know gets the common commands and the lower limits.
 */
#include "station/core/program_commands.h"

#include "station/core/ui_strings.h"

namespace {

// Each value stands for a list of types in Offered. A new value needs a case there, or its rows
// are offered to no unit.
enum Offer : uint8_t {
  kAll,
  kPublicAddressUnits,  // LN300, Orvalent-NX
  kFourRelayUnits,      // Orvalent-NXBRU, LN300
  kLatchUnits,          // Orvalent-NXBRU, LN300, Orvalent-NX400, Orvalent-NX35
  kRadioUnits,          // Orvalent-NXBRU
};

struct Row {
  ProgramCommand command;
  Offer offer;
};

using P = CommandParameter;
// Row order is the order of the offered list, not of the codes: 40 stands between 10 and 11. Each
// code has one row, which the search by code relies on, as it returns the first match.
constexpr Row kRows[] = {
    {{0, 265, kCommandBlue, P::kNone}, kAll},
    {{1, 266, kCommandBlue, P::kNone}, kAll},
    {{2, 720, kCommandRed, P::kNone}, kAll},
    {{3, 721, kCommandRed, P::kNone}, kAll},
    {{4, 722, kCommandRed, P::kNone}, kAll},
    {{5, 723, kCommandRed, P::kNone}, kAll},
    {{6, 724, kCommandRed, P::kNone}, kAll},
    {{7, 725, kCommandRed, P::kNone}, kAll},
    {{8, 726, kCommandRed, P::kNone}, kAll},
    {{9, 727, kCommandRed, P::kVoiceNumber}, kAll},
    {{10, 728, kCommandRed, P::kNone}, kAll},
    {{40, 729, kCommandRed, P::kNone}, kPublicAddressUnits},
    {{11, 54, kCommandRed, P::kNone}, kAll},
    {{12, 141, kCommandRed, P::kNone}, kAll},
    {{13, 140, kCommandBlack, P::kNone}, kAll},
    {{14, 733, kCommandBlack, P::kNone}, kAll},
    {{15, 734, kCommandBlack, P::kNone}, kAll},
    {{16, 735, kCommandBlack, P::kNone}, kAll},
    {{17, 964, kCommandBlack, P::kPowerLevel}, kAll},
    {{27, 957, kCommandBlack, P::kAmbientLevel}, kAll},
    {{18, 736, kCommandBlack, P::kDelay}, kAll},
    {{19, 757, kCommandGreen, P::kRelayTiming}, kAll},
    {{20, 758, kCommandGreen, P::kRelayTiming}, kAll},
    {{32, 1021, kCommandGreen, P::kRelayTiming}, kFourRelayUnits},
    {{33, 1022, kCommandGreen, P::kRelayTiming}, kFourRelayUnits},
    {{21, 743, kCommandGreen, P::kNone}, kAll},
    {{22, 747, kCommandGreen, P::kNone}, kAll},
    {{23, 744, kCommandGreen, P::kNone}, kAll},
    {{24, 748, kCommandGreen, P::kNone}, kAll},
    {{34, 745, kCommandGreen, P::kNone}, kFourRelayUnits},
    {{35, 749, kCommandGreen, P::kNone}, kFourRelayUnits},
    {{36, 746, kCommandGreen, P::kNone}, kFourRelayUnits},
    {{37, 750, kCommandGreen, P::kNone}, kFourRelayUnits},
    {{28, 751, kCommandGreen, P::kNone}, kLatchUnits},
    {{29, 752, kCommandGreen, P::kNone}, kLatchUnits},
    {{30, 753, kCommandGreen, P::kNone}, kFourRelayUnits},
    {{31, 754, kCommandGreen, P::kNone}, kFourRelayUnits},
    {{38, 1023, kCommandGreen, P::kHoldOff}, kRadioUnits},
    {{39, 1024, kCommandGreen, P::kNone}, kRadioUnits},
    {{25, 755, kCommandBlue, P::kRepeat}, kAll},
    {{26, 756, kCommandBlue, P::kNone}, kAll},
};

// Whole names are compared, so "Orvalent-NX400" does not count as "Orvalent-NX".
bool Offered(Offer offer, std::string_view type) {
  switch (offer) {
    case kAll:
      return true;
    case kPublicAddressUnits:
      return type == "LN300" || type == "Orvalent-NX";
    case kFourRelayUnits:
      return type == "Orvalent-NXBRU" || type == "LN300";
    case kLatchUnits:
      return type == "Orvalent-NXBRU" || type == "LN300" || type == "Orvalent-NX400" || type == "Orvalent-NX35";
    case kRadioUnits:
      return type == "Orvalent-NXBRU";
  }
  return false;
}

// The number after the first hyphen, or -1 when there is none.
long long NumberAfterHyphen(std::u16string_view text) {
  // The digits must follow the first hyphen directly: "Voice-12" gives 12, but "Voice- 12" gives
  // -1.
  const size_t hyphen = text.find(u'-');
  if (hyphen == std::u16string_view::npos) return -1;
  long long n = 0;
  bool any = false;
  for (size_t i = hyphen + 1; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    any = true;
    // Growth stops once n reaches 1000000, so a long run of digits cannot overflow; the value
    // stays below 10000000.
    if (n < 1000000) n = n * 10 + (text[i] - u'0');
  }
  // Tells "-0", which gives 0, from a hyphen without digits, which gives -1.
  return any ? n : -1;
}

}  // namespace

// The position is the item index used by EasEventItemText and FindEasEventItem. The row count must
// equal kEasEventCount: with fewer rows the rest would hold null pointers, from which no string
// can be built.
const EasEvent kEasEvents[kEasEventCount] = {
    {u"EAN", u"Emergency Action Notification"},
    {u"EAT", u"Emergency Action Termination"},
    {u"NIC", u"National Information Center"},
    {u"NPT", u"National Periodic Test"},
    {u"RMT", u"Required Monthly Test"},
    {u"RWT", u"Required Weekly Test"},
    {u"ADR", u"Administrative Message"},
    {u"AVW", u"Avalanche Warning"},
    {u"AVA", u"Avalanche Watch"},
    {u"BZW", u"Blizzard Warning"},
    {u"CAE", u"Child Abduction Emergency"},
    {u"CDW", u"Civil Danger Warning"},
    {u"CEM", u"Civil Emergency Message"},
    {u"CFW", u"Coastal Flood Warning"},
    {u"CFA", u"Coastal Flood Watch"},
    {u"DSW", u"Dust Storm Warning"},
    {u"EQW", u"Earthquake Warning"},
    {u"EVI", u"Evacuation Immediate"},
    {u"FRW", u"Fire Warning"},
    {u"FFW", u"Flash Flood Warning"},
    {u"FFA", u"Flash Flood Watch"},
    {u"FFS", u"Flash Flood Statement"},
    {u"FLW", u"Flood Warning"},
    {u"FLA", u"Flood Watch"},
    {u"FLS", u"Flood Statement"},
    {u"HMW", u"Hazardous Materials Warning"},
    {u"HWW", u"High Wind Warning"},
    {u"HWA", u"High Wind Watch"},
    {u"HUW", u"Hurricane Warning"},
    {u"HUA", u"Hurricane Watch"},
    {u"HLS", u"Hurricane Statement"},
    {u"LEW", u"Law Enforcement Warning"},
    {u"LAE", u"Local Area Emergency"},
    {u"NMN", u"Network Message Notification"},
    {u"TOE", u"911 Telephone Outage Emergency"},
    {u"NUW", u"Nuclear Power Plant Warning"},
    {u"DMO", u"Practice/Demo Warning"},
    {u"RHW", u"Radiological Hazard Warning"},
    {u"SVR", u"Severe Thunderstorm Warning"},
    {u"SVA", u"Severe Thunderstorm Watch"},
    {u"SVS", u"Severe Weather Statement"},
    {u"SPW", u"Shelter in Place Warning"},
    {u"SMW", u"Special Marine Warning"},
    {u"SPS", u"Special Weather Statement"},
    {u"TOR", u"Tornado Warning"},
    {u"TOA", u"Tornado Watch"},
    {u"TRW", u"Tropical Storm Warning"},
    {u"TRA", u"Tropical Storm Watch"},
    {u"TSW", u"Tsunami Warning"},
    {u"TSA", u"Tsunami Watch"},
    {u"VOW", u"Volcano Warning"},
    {u"WSW", u"Winter Storm Warning"},
    {u"WSA", u"Winter Storm Watch"},
};

std::u16string EasEventItemText(size_t index) {
  // An index past the end gives an empty text.
  if (index >= kEasEventCount) return {};
  return std::u16string(kEasEvents[index].code) + u" - " + kEasEvents[index].name;
}

int FindEasEventItem(std::u16string_view code) {
  // Every text begins with the empty string, so without this check an empty code would find item
  // 0.
  if (code.empty()) return -1;
  for (size_t i = 0; i < kEasEventCount; ++i) {
    // Searching backwards from position 0 tests only the start of the text. A partial code finds
    // the first item that fits: "TO" gives 34 (TOE), "TOR" gives 44.
    if (EasEventItemText(i).rfind(code, 0) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Copies the rows that fit, in table order: 28 for an unknown type, 29 for "Orvalent-NX" and 40
// for "Orvalent-NXBRU".
std::vector<ProgramCommand> ProgramCommandsFor(std::string_view unitType) {
  std::vector<ProgramCommand> out;
  for (const Row& r : kRows) {
    if (Offered(r.offer, unitType)) out.push_back(r.command);
  }
  return out;
}

const ProgramCommand* FindProgramCommand(int code) {
  for (const Row& r : kRows) {
    // The pointer leads into the constant table, so it stays valid for the whole run and must not
    // be freed.
    if (r.command.code == code) return &r.command;
  }
  return nullptr;
}

std::u16string ProgramCommandName(int code) {
  const ProgramCommand* c = code >= 0 && code <= 40 ? FindProgramCommand(code) : nullptr;
  return c != nullptr ? std::u16string(u_strings[c->nameText]) : std::u16string(u_strings[1028]);
}

// The codes are listed here and not read from kRows, so a new command has to be considered in both
// places.
bool CommandHasParameter(int code) {
  switch (code) {
    case 9: case 17: case 18: case 19: case 20: case 25: case 27: case 32: case 33: case 38: case 40:
      return true;
    default:
      return false;
  }
}

bool HasWideRelayTotal(std::string_view type) {
  return type == "Orvalent-NX400" || type == "Orvalent-NXBRU" || type == "Orvalent-NX35" || type == "LN300";
}

// The result excludes the command's own slot: relay timing with code 32 gives 4 and so takes 5 in
// all. Codes not listed, unknown ones included, give 0.
uint8_t CountExtraProgramSlots(std::u16string_view commandText, int code, std::string_view unitType) {
  switch (code) {
    case 9: {
      const long long n = NumberAfterHyphen(commandText);
      // "Voice-16" needs no extra slot and "Voice-17" needs one; 0 is outside the range and also
      // counts one.
      return n >= 1 && n <= 16 ? 0 : 1;  // a text without its number is counted as the longer form
    }
    case 17: case 27: case 18: case 25: case 38:
      return 1;
    case 19: case 20:
      // Relays 1 and 2 take one slot more where the total is 16-bit: 4 on "Orvalent-NX400", 3 on
      // "Orvalent-NX".
      return HasWideRelayTotal(unitType) ? 4 : 3;
    case 32: case 33:  // relays 3 and 4 send a 16-bit total to every type
      return 4;
    default:
      return 0;
  }
}

uint32_t MaxVoiceMessageNumber(std::string_view type, uint8_t firmwareMajor) {
  // These two types have the high limit at any firmware. The four below reach it from major
  // version 5: "Orvalent-NX" gives 250 at 4 and 4091 at 5.
  if (type == "Orvalent-NX35" || type == "LN300") return 4091;
  if ((type == "Orvalent-NX" || type == "Orvalent-NXBRU" || type == "Orvalent-PA" || type == "Orvalent-NX400") &&
      firmwareMajor >= 5) {
    return 4091;
  }
  return 250;
}

size_t MaxFunctionCount(std::string_view type) { return type == "Orvalent-NX" ? 200 : 50; }

// Not the same set as HasWideRelayTotal, which also holds "Orvalent-NXBRU".
bool HasLocalInputs(std::string_view type) {
  return type == "Orvalent-NX400" || type == "Orvalent-NX35" || type == "LN300";
}
