/*
 * Writes the function, clock and door parts of a unit's status in the form the call asks for:
 * window row, report line, JSON member or CSV value. ControllerFunctionText turns a code into
 * text, and the row writers pass that text to the StatusFormatCall, which carries the record and
 * the mode. The station's last activation is shared data and is copied out under its lock before
 * formatting, while the unit's own last function comes from the record. The last-function rows
 * accept a caller's own code-to-text function in place of the default.
 */
#include "station/controllers/controller_family_blocks.h"

#include "platform/sync.h"
#include "platform/text.h"
#include "station/core/function_names.h"
#include "station/core/station_globals.h"
#include "station/core/time_helpers.h"
#include "station/link/command_log.h"

namespace {

// UI texts of these blocks.
constexpr int kRtuTime = 176, kFunctionRunning = 452, kLastFunctionBase = 455, kLastFunctionRtu = 456;
constexpr int kTime = 154, kQuietTest = 54, kUnitArmed = 453, kStandby = 454, kReset = 442;
constexpr int kClosed = 447, kOpen = 428;

constexpr uint32_t kNamedCodes = 50;  // the controllers name functions below 50 only

}  // namespace

FamilyFunctionText ControllerFunctionText(uint32_t code, bool running) {
  if (code < kNamedCodes) {
    std::u16string name;
    {
      // The settings are read under their lock, and the name is kept in a local string so that the
      // lock is released before the result is built.
      platform::CriticalSectionLock hold(ActiveSettingsLock);
      name = FunctionCodeName(ActiveSettings, FunctionCodeOfByte(code));
    }
    // Function names come from the settings and have no separate English form, so both members get
    // the same string.
    return {name, name};
  }
  // Tested before running is looked at, so 254 gives Quiet Test in both cases. Code 253 depends on
  // running: Unit Armed when true, Reset when false. Code 60 gives Standby or Reset in the same
  // way.
  if (code == 254) return {StatusFormatCall::UiText(kQuietTest), u"Quiet Test"};
  if (running && code == 253) return {StatusFormatCall::UiText(kUnitArmed), u"Unit Armed"};
  if (running) return {StatusFormatCall::UiText(kStandby), u"Standby"};
  return {StatusFormatCall::UiText(kReset), u"Reset"};
}

StatusTime SimpleStampTime(const RtuTimeStamp& stamp) {
  StatusTime time;
  CompleteRtuDateSimple(stamp, &time.local);
  // The check works on a copy, so a stamp that fails it leaves time.local as completed, which
  // StampTextAsIs still prints.
  SYSTEMTIME checked = time.local;
  time.valid = ValidateSystemTime(&checked) != 0;
  if (time.valid) time.local = checked;
  time.fromStamp = true;
  return time;
}

std::u16string StampTextAsIs(const SYSTEMTIME& t) {
  return platform::FormatW(u"%02d/%02d/%04d %02d:%02d", t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute);
}

StatusWord DoorWord(bool closed) {
  if (closed) return {StatusFormatCall::UiText(kClosed), u"Closed", kColourGreen};
  return {StatusFormatCall::UiText(kOpen), u"Open", kColourRed};
}

void ControllerFunctionRunning(StatusFormatCall& call, bool dtmfTest) {
  const FamilyFunctionText text = ControllerFunctionText(call.rec().runningFunction, true);
  call.Plain(StatusFormatCall::UiText(kFunctionRunning), u"functionrunning", text.shown, &text.english,
             !(dtmfTest && call.dtmfTwoWay()));
}

void ControllerLastFunctionBase(StatusFormatCall& call, const FunctionTextOf& textOf) {
  const uint32_t number = call.rtuNumber();
  uint8_t code = 255;
  SYSTEMTIME utc{};
  {
    // Code and time are read under one hold of the lock so that they belong to the same
    // activation. The text is looked up after the release, so this lock is not held while textOf
    // or the settings lock is in use.
    platform::CriticalSectionLock hold(LastActivationLock);
    code = LastActivatedCode(number);
    utc = LastActivationTime(number);
  }
  // An empty textOf selects the controllers' own texts; false asks for the last-function wording,
  // so an unnamed code reads Reset, not Standby.
  const FamilyFunctionText text = textOf ? textOf(code) : ControllerFunctionText(code, false);
  const std::u16string label = StatusFormatCall::UiText(kLastFunctionBase);
  // Serves the window and the report. The JSON member is written from the unconverted UTC value
  // instead.
  const StatusTime local = UtcTime(utc);
  switch (call.mode()) {
    case StatusFormatMode::Window:
      call.WindowRow({label, text.shown, WindowTimeText(local, true)}, 0);
      break;
    case StatusFormatMode::Report: {
      const SYSTEMTIME& t = local.local;
      // Without a valid time the line ends after the function text, so no brackets with a
      // meaningless date appear.
      call.Report(local.valid ? platform::FormatW(u"%-25s%s (%02d/%02d/%04d %02d:%02d:%02d)", label, text.shown,
                                                  t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond)
                              : platform::FormatW(u"%-25s%s", label, text.shown),
                  0);
      break;
    }
    case StatusFormatMode::Json:
      call.Json(platform::FormatW(u"\"lastfunctionbase\":{\r\n\"function\":\"%s\",\r\n\"time\":\"%s\"\r\n},\r\n",
                                  JsonEscape(text.english), IsoUtcText(utc)));
      break;
    case StatusFormatMode::CsvLog:
      call.Csv(label, text.shown);
      break;
  }
}

void ControllerLastFunctionRtu(StatusFormatCall& call, const StatusTime& reportTime, const StatusTime& otherTime,
                               const FunctionTextOf& textOf) {
  const RtuRecord& rec = call.rec();
  const FamilyFunctionText text =
      textOf ? textOf(rec.secondFunction) : ControllerFunctionText(rec.secondFunction, false);
  const uint8_t flags = rec.lastActivationFlags;
  // Column 1 red when the unit ran another function than the station sent,
  // column 2 red when its clock lies behind the station's last activation.
  const StatusColour functionColour = (flags & 0x02) != 0 ? kColourRed : kColourGreen;
  const StatusColour timeColour = (flags & 0x01) != 0 ? kColourRed : kColourGreen;
  // The report line and the JSON member have one colour for both faults, so either bit turns them
  // red. With flags 0x02 the window shows column 1 red and column 2 green, while report and JSON
  // are red.
  const bool flagged = (flags & 0x03) != 0;
  const std::u16string label = StatusFormatCall::UiText(kLastFunctionRtu);
  switch (call.mode()) {
    case StatusFormatMode::Window:
      call.WindowRow({label, text.shown, WindowTimeText(otherTime, false)},
                     ColourWord(1, functionColour) | ColourWord(2, timeColour));
      break;
    case StatusFormatMode::Report: {
      const SYSTEMTIME& t = reportTime.local;
      call.Report(reportTime.valid ? platform::FormatW(u"%-25s%s (%02d/%02d/%04d %02d:%02d)", label, text.shown,
                                                       t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute)
                                   : platform::FormatW(u"%-25s%s", label, text.shown),
                  flagged ? kColourRed : kColourGreen);
      break;
    }
    case StatusFormatMode::Json:
      call.Json(platform::FormatW(
          u"\"lastfunctionrtu\":{\r\n\"function\":\"%s\",\r\n\"time\":\"%s\",\r\n\"color\":\"%s\",\r\n"
          u"\"changed\":%s\r\n},\r\n",
          JsonEscape(text.english), IsoTimeText(otherTime), flagged ? u"red" : u"green",
          call.Changed(rec.secondFunction) ? u"true" : u"false"));
      break;
    case StatusFormatMode::CsvLog:
      call.Csv(label, text.shown);
      // The CSV gets the time as a second value under its own label, unlike the station's last
      // function, which writes its text alone.
      call.Csv(platform::FormatW(u"%s %s", label, StatusFormatCall::UiText(kTime)), WindowTimeText(otherTime, false));
      break;
  }
}

void SimpleRtuTime(StatusFormatCall& call, bool windowOnlyWhenSet) {
  const RtuTimeStamp& stamp = call.rec().lastReportStamp;
  const bool stampSet = stamp.minute != 0 || stamp.hour != 0 || stamp.day != 0 || stamp.month != 0;
  // Leaves out the window row only; report, JSON and CSV are still written for an all-zero stamp.
  if (windowOnlyWhenSet && !stampSet && call.Is(StatusFormatMode::Window)) return;
  const StatusTime time = SimpleStampTime(stamp);
  const std::u16string shown = StampTextAsIs(time.local);
  const std::u16string iso = IsoTimeText(time);
  call.Plain(StatusFormatCall::UiText(kRtuTime), u"rtutime", shown, &iso);
}
