/*
 * Presents a stored unit record as status output for a window, as JSON or as text, depending on
 * the mode. A StatusFormatCall holds the mode, the buffers and the optional sources, and the code
 * here decides which rows appear and in what order. Rows common to other units are methods of that
 * object; ambient level, SD card and inputs are built by local helpers because their content or
 * layout is particular to these units. Nothing is written back to the record.
 */
#include "station/speakers/orvalent_status_format.h"

#include <optional>
#include <string>

#include "platform/text.h"
#include "station/controllers/controller_family_blocks.h"
#include "station/controllers/decoder_helpers.h"
#include "station/controllers/status_format.h"
#include "station/speakers/ip_unit_format_blocks.h"
#include "station/speakers/orvalent_ini.h"

namespace {

constexpr const char* kModule = "orvalent";
// Slot numbers for UiText, which supplies the displayed wording; the English words beside them in
// the code are passed separately.
constexpr int kTimeSync = 178, kSdMemoryCard = 234, kAudioCurrent = 378, kPass = 440, kFail = 441, kActive = 478,
              kSavedDvCount = 479, kAlertCount = 449, kCancelCount = 450, kAmbientSoundLevel = 955, kInput = 966, kInactive = 1083;
// Indexed by input number minus one, and used when the ini file has no name for that input.
constexpr const char16_t* kDefaultInputNames[6] = {u"FOB #1", u"FOB #2", u"FOB #3",
                                                   u"FOB #4", u"Rear Input", u"Alert Button"};

std::u16string UiText(int slot) { return StatusFormatCall::UiText(slot); }

void AmbientLevel(StatusFormatCall& call) {
  const std::u16string text = platform::FormatW(u"%02d dB", call.rec().statusBytes[0]);
  // The window shows the level in two controls, a bar and a text, instead of a row, so this mode
  // returns before the row is made. A level of 5 reads "05 dB".
  if (call.Is(StatusFormatMode::Window)) {
    call.window().Control(kAmbientLevelBar).position = call.rec().statusBytes[0];
    call.window().Control(kAmbientLevelText).text = text;
    return;
  }
  call.Plain(UiText(kAmbientSoundLevel), u"ambient", text);
}

void SdCard(StatusFormatCall& call) {
  const RtuRecord& rec = call.rec();
  if (rec.hasSdCard == 0) {
    // The row is reported as skipped rather than left out, so the call still learns of its label.
    call.Skipped(UiText(kSdMemoryCard));
    return;
  }
  StatusField f;
  f.label = UiText(kSdMemoryCard);
  f.key = u"sdcard";
  f.word = rec.sdCardFault != 0 ? StatusWord{UiText(kFail), u"Fail", kColourRed}
                                 : StatusWord{UiText(kPass), u"Pass", kColourGreen};
  f.time = StoredTime(rec.changeTimes[kSdCardChangeTime]);
  f.changed = call.Changed(rec.sdCardFault);
  call.Status(f);
}

void Inputs(StatusFormatCall& call) {
  const RtuRecord& rec = call.rec();
  const uint32_t number = call.rtuNumber();
  // Must live as long as file, which may point into it. Parsing once here avoids opening the ini
  // file for each of the six names.
  std::optional<platform::IniSnapshot> own;
  const platform::IniSnapshot* file = OrvalentIniOnce(call.orvalentIni(), own);
  call.BeginJsonArray(u"inputs");
  for (uint32_t i = 1; i <= 6; ++i) {
    // Passing the snapshot gives the same result as a direct read; the default comes from the
    // table above, "Rear Input" for input 5.
    const std::u16string name = OrvalentInputName(file, number, i, kDefaultInputNames[i - 1]);
    const bool active = rec.inputs[i - 1].state != 0;
    const StatusWord word = active ? StatusWord{UiText(kActive), u"Active", kColourBlue}
                                   : StatusWord{UiText(kInactive), u"Inactive", kColourBlue};
    // The change times of the inputs lie next to each other: input 1 is at kInputChangeTime0,
    // input 6 five places further.
    const StatusTime time = StoredTime(rec.changeTimes[kInputChangeTime0 + i - 1]);
    if (call.Is(StatusFormatMode::Json)) {
      // Without an earlier snapshot there is nothing to compare with, so the input counts as
      // unchanged.
      const bool changed = call.snapshotRead() && rec.inputs[i - 1].state != call.snapshot().inputs[i - 1].state;
      // The object is written by hand because its name is a value from the ini file and not a
      // fixed key. That name is free text and has to be escaped to keep the JSON well formed.
      call.Json(platform::FormatW(u"{\r\n\"name\":\"%s\",\r\n\"status\":\"%s\",\r\n\"color\":\"%s\",\r\n"
                                  u"\"time\":\"%s\",\r\n\"changed\":%s\r\n},\r\n",
                                  JsonEscape(name), word.english, StatusColourName(kColourBlue), IsoTimeText(time),
                                  changed ? u"true" : u"false"));
      continue;
    }
    StatusField f;
    f.label = name;
    // The CSV label is built from the input number, so it stays the same when an input is renamed
    // in the ini file.
    f.csvLabel = platform::FormatW(u"%s%d", UiText(kInput), i);
    f.word = word;
    f.time = time;
    call.Status(f);
  }
  call.EndJsonArray();
}

}  // namespace

void FormatOrvalentStatus(HWND window, int32_t mode, const RtuRecord* rec, char16_t* json, char16_t* text1,
                          char16_t* text2) {
  // Null sources leave the call without a snapshot or parsed ini file handed in from outside.
  FormatOrvalentStatusFrom(nullptr, window, mode, rec, json, text1, text2);
}

void FormatOrvalentStatusFrom(const StatusFormatSources* sources, HWND window, int32_t mode, const RtuRecord* rec,
                              char16_t* json, char16_t* text1, char16_t* text2) {
  // A null record ends the call before the output object exists, so Finish is not run either.
  if (rec == nullptr) return;
  StatusFormatCall call(sources, window, mode, rec, json, text1, text2, kModule);
  // The unit's clock is completed with the current year.
  call.SetUnitClockTime(SimpleStampTime(rec->unitClock));
  // When this returns false, the rows are left out but Finish still runs.
  if (call.HeadBlocks()) {
    AmbientLevel(call);
    call.RtuVersion();
    // The stored field is 8-bit and bounded by its size, so it is cut to its text and converted
    // from Windows-1252 before display.
    call.UnitType(platform::Cp1252ToU16(platform::FieldText(rec->unitTypeCopy, sizeof rec->unitTypeCopy)));
    SimpleRtuTime(call, false);
    call.TimeEncryption();
    call.LastComm();
    call.Channels();  // and the empty row after them
    if (FieldIs(rec->timeCheckEnable, sizeof rec->timeCheckEnable, "ENABLED")) {
      call.TimeSync();
    } else {
      call.Skipped(UiText(kTimeSync));
    }
    SdCard(call);
    Inputs(call);
    call.EmptyRow();
    IpUnitFunctionRunning(call);
    call.LastFunctionBase();
    call.LastFunctionRtu();
    call.ActivationCheck();
    call.ResultRow(UiText(kAudioCurrent), u"audio", rec->audioCurrentText, sizeof rec->audioCurrentText);
    call.LocalActivation();
    call.EmptyRow();
    // The opposite condition to the one in SdCard: of the card row and the saved count row, one is
    // filled and the other skipped. A count of 12 is shown as 00012.
    if (rec->hasSdCard == 0) {
      call.Plain(UiText(kSavedDvCount), u"saveddvcount", platform::FormatW(u"%05u", rec->familyStatusByte26028));
    } else {
      call.Skipped(UiText(kSavedDvCount));
    }
    call.Plain(UiText(kAlertCount), u"alertcount", platform::FormatW(u"%05u", rec->statusValue2));
    call.Plain(UiText(kCancelCount), u"cancelcount", platform::FormatW(u"%05u", rec->statusValue1));
  }
  call.Finish();
}
