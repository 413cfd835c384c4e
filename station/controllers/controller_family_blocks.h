// Field blocks the siren controller, repeater, base unit and satellite
// terminal formatters share beyond the common status blocks: the function
// rows with the controllers' own codes (names only below 50), the unit clock
// completed without its year byte, and the door and input words.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "station/controllers/status_format.h"

// The function text of a code in the controller families: a code below 50 is
// that function's name; 254 Quiet Test; 253 Unit Armed for the running
// function; every other code Standby (running) or Reset (last functions).
struct FamilyFunctionText {
  std::u16string shown;
  std::u16string english;
};
FamilyFunctionText ControllerFunctionText(uint32_t code, bool running);

// A clock stamp of the unit completed with CompleteRtuDateSimple (the current
// year, one year back when more than four hours ahead; the seconds of now).
StatusTime SimpleStampTime(const RtuTimeStamp& stamp);
// "%02d/%02d/%04d %02d:%02d" of a completed time as it stands, valid or not.
std::u16string StampTextAsIs(const SYSTEMTIME& time);

// "Closed" (green) or "Open" (red).
StatusWord DoorWord(bool closed);

// Function running with the controller codes; without dtmfTest a DTMF two-way
// unit still gets its row and JSON member.
void ControllerFunctionRunning(StatusFormatCall& call, bool dtmfTest);
// A family's text of a last-function code, in place of the controllers'.
using FunctionTextOf = std::function<FamilyFunctionText(uint32_t code)>;
// Last function sent by the station, with the controller codes (or textOf's).
void ControllerLastFunctionBase(StatusFormatCall& call, const FunctionTextOf& textOf = {});
// Last function at the unit, with the controller codes. reportTime is the
// time of the report line, otherTime that of the window, JSON and CSV (the
// satellite terminal completes the two differently).
void ControllerLastFunctionRtu(StatusFormatCall& call, const StatusTime& reportTime, const StatusTime& otherTime,
                               const FunctionTextOf& textOf = {});
// RTU time (block 8) completed without the year byte: every mode writes the
// completed time as it stands, JSON its ISO form (empty when not a date). With
// windowOnlyWhenSet the window row is left out while the stamp is all zero.
void SimpleRtuTime(StatusFormatCall& call, bool windowOnlyWhenSet);
