/*
 * Turns the record's running-function byte into a shown word and an English word, and passes both
 * to the call as one row. Codes below 200 use the function's name for both; the others pair a UI
 * text slot with a fixed literal.
 */
#include "station/speakers/ip_unit_format_blocks.h"

#include <string>

namespace {
constexpr int kQuietTest = 54, kFunctionRunning = 452, kUnitArmed = 453, kStandby = 454, kDigitalVoice = 727,
              kPublicAddress = 729, kSirenTone = 1060;
}  // namespace

void IpUnitFunctionRunning(StatusFormatCall& call) {
  const uint8_t code = call.rec().runningFunction;
  std::u16string shown, english;
  const auto set = [&](int slot, const char16_t* word) {
    shown = StatusFormatCall::UiText(slot);
    english = word;
  };
  // Codes 200 to 241, 244 and 255 match no branch and end as Standby.
  if (code < 200) {
    shown = english = call.FunctionName(code);
  } else if (code == 242) {
    set(kDigitalVoice, u"Digital Voice");
  } else if (code == 243) {
    set(kSirenTone, u"Siren Tone");
  } else if (code == 245) {
    set(kPublicAddress, u"Public Address");
  } else if (code == 253) {
    set(kUnitArmed, u"Unit Armed");
  } else if (code == 254) {
    set(kQuietTest, u"Quiet Test");
  } else {
    set(kStandby, u"Standby");
  }
  call.Plain(StatusFormatCall::UiText(kFunctionRunning), u"functionrunning", shown, &english);
}
