/*
 * Translates function codes into what is sent, how long it runs and which audio goes with it, and
 * backs the table in which function names and times are edited. MapFunctionCode serves the sending
 * side. For editing, CodeNameRowFor turns the settings into text rows, CheckCodeNameTimes judges
 * the typed times, and StoreCodeNameRows writes edited rows back and marks changed names for
 * PublishChangedCodeNames. Times are stored in seconds but shown in minutes.
 */
#include "station/activation/function_codes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/text.h"
#include "station/activation/side_output_services.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"

namespace {

// The index is the mapped code, not the code the user chose. A stored duration of 0 or 1 is raised
// to 2 seconds.
uint32_t TimedDuration(const BaseRecord& settings, uint8_t mapped) {
  return std::max<uint32_t>(2, settings.functionTiming[mapped].durationSeconds);
}

double MinutesValue(std::u16string_view text) { return platform::ParseDouble(platform::U16ToCp1252(text)); }

std::u16string MinutesText(uint32_t seconds) {
  // Two decimals are enough to restore whole seconds: 20 s shows as "0.33", which converts back to
  // 19.8 and rounds to 20. Zero shows as an empty text.
  const double minutes = seconds / 60.0;
  return minutes > 0 ? platform::FormatW(u"%1.2f", minutes) : std::u16string();
}

// The Name column of a stored "%02d %s" name: after the first blank, up to
// the first '-' (leading '-' skipped).
std::u16string NameColumn(std::u16string_view stored) {
  // For "05 -Wail-East" the rest after the blank is "-Wail-East"; the leading '-' is skipped and
  // the result is "Wail". A text without a blank, or with only '-' after it, gives an empty name.
  size_t first = stored.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return {};
  const size_t blank = stored.find(u' ', first);
  if (blank == std::u16string_view::npos) return {};
  std::u16string_view rest = stored.substr(blank + 1);
  const size_t start = rest.find_first_not_of(u'-');
  if (start == std::u16string_view::npos) return {};
  rest = rest.substr(start);
  return std::u16string(rest.substr(0, rest.find(u'-')));
}

}  // namespace

FunctionMapping MapFunctionCode(uint8_t code, const BaseRecord& settings) {
  if ((code >= 1 && code <= 50) || (code >= 61 && code <= 210)) {
    // Codes 51..60 lie between the two ranges, so the upper range moves down by ten to make the
    // numbers continuous: 61 becomes 51 and 210 becomes 200.
    const auto mapped = static_cast<uint8_t>(code > 60 ? code - 10 : code);
    return {mapped, TimedDuration(settings, mapped), AudioMode::kNone, true};
  }
  switch (code) {
    case kCodeMasterReset:
      return {kSentMasterReset, 5, AudioMode::kNone, false};
    case kCodeQuietTest:
      return {kSentQuietTest, 15, AudioMode::kNone, false};
    case kCodeCancel:
      return {kSentCancel, 5, AudioMode::kNone, false};
    case kCodeSpeakNotification:
    case kCodeWaveFile:
    case kCodeTextToSpeech:
      return {code, 5, AudioMode::kAnnouncement, false};
    case kCodeLivePa:
      return {code, 5, AudioMode::kLive, false};
    case kCodePollRequest:
      return {kSentPollOnly, 2, AudioMode::kNone, false};
    case kCodeSignTimeSync:
      return {kSentSignTimeSync, 2, AudioMode::kNone, false};
    default:  // 0, 60 and 211..255 go as they are
      return {code, 2, AudioMode::kNone, false};
  }
}

int SpecialFunctionNameSlot(uint8_t code) {
  switch (code) {
    case kCodeMasterReset: return 140;
    case kCodeQuietTest: return 54;
    case kCodeCancel: return 141;
    case kCodeSpeakNotification: return 574;
    case kCodeWaveFile: return 142;
    case kCodePollRequest: return 389;
    case kCodeTextToSpeech: return 542;
    case kCodeLivePa: return 544;
    case kCodeSignTimeSync: return 1017;
    default: return -1;
  }
}

std::u16string StoredFunctionName(const BaseRecord& settings, uint32_t code) {
  if (code < 1 || code > kFunctionCodes) return {};
  return platform::FieldTextU16(settings.functionNames[code - 1], std::size(settings.functionNames[code - 1]));
}

CodeNameRow CodeNameRowFor(const BaseRecord& settings, uint32_t code) {
  std::u16string stored = StoredFunctionName(settings, code);
  // A missing or one-character name is replaced by the bare number and a blank, such as "07 ", so
  // the splitting below yields empty names.
  if (stored.size() < 2) stored = platform::FormatW(u"%02d %s", code, u"");
  const FunctionTiming& timing = settings.functionTiming[std::min(code, kFunctionCodes)];
  const size_t first = stored.find_first_not_of(u' ');
  const size_t blank = first == std::u16string::npos ? std::u16string::npos : stored.find(u' ', first);
  std::u16string fullName = blank == std::u16string::npos ? std::u16string() : stored.substr(blank + 1);
  return {platform::FormatW(u"%02d", code), NameColumn(stored), MinutesText(timing.durationSeconds),
          MinutesText(timing.reactivationSeconds), std::move(fullName)};
}

// The added "0 " supplies the number and blank that NameColumn strips, so blanks inside the full
// name stay: "Hi Lo-East" gives "Hi Lo".
std::u16string CodeNameColumn(std::u16string_view fullName) { return NameColumn(u"0 " + std::u16string(fullName)); }

uint32_t MinutesTextToSeconds(std::u16string_view minutes) {
  const double seconds = std::round(MinutesValue(minutes) * 60.0);
  // The range is tested before the cast, because converting a negative or too large double to an
  // unsigned integer is undefined. Such input becomes 0.
  return seconds > 0 && seconds < 4294967295.0 ? static_cast<uint32_t>(seconds) : 0;
}

bool StoreCodeNameRows(BaseRecord& settings, const std::vector<CodeNameRow>& rows,
                       std::array<uint8_t, kFunctionCodes>& changed) {
  bool any = false;
  changed.fill(0);
  for (uint32_t i = 0; i < kFunctionCodes && i < rows.size(); ++i) {
    if (!rows[i].edited) continue;
    const uint32_t code = i + 1;
    const std::u16string name =
        platform::FormatW(u"%02d %s", code, std::u16string_view(rows[i].fullName).substr(0, 255)).substr(0, 255);
    // An edited row whose name ends up the same is not marked. The times below are stored either
    // way, so a change of times alone leaves the result false and publishes nothing.
    if (name != StoredFunctionName(settings, code)) {
      std::memset(settings.functionNames[i], 0, sizeof settings.functionNames[i]);
      platform::CopyU16(settings.functionNames[i], sizeof settings.functionNames[i], name);
      changed[i] = 1;
      any = true;
    }
    // Names are indexed from 0 but times by the code itself, so row 0 writes functionNames[0] and
    // functionTiming[1].
    settings.functionTiming[code].durationSeconds = MinutesTextToSeconds(rows[i].duration);
    settings.functionTiming[code].reactivationSeconds = MinutesTextToSeconds(rows[i].interval);
  }
  return any;
}

void PublishChangedCodeNames(const std::array<uint8_t, kFunctionCodes>& changed, bool anyChanged) {
  if (anyChanged && !IsClientStation) PublishCodeNames(changed.data());
}

int CheckCodeNameTimes(std::u16string_view duration, std::u16string_view interval) {
  const double durationSeconds = MinutesValue(duration) * 60.0;
  const double intervalSeconds = MinutesValue(interval) * 60.0;
  // An interval of 0 is accepted, but one between 0 and 20 seconds is refused: "0.3" minutes is 18
  // seconds and gives 1066. A duration equal to the interval passes the next check.
  if (intervalSeconds < 20.0 && intervalSeconds != 0.0) return 1066;
  if (durationSeconds < intervalSeconds) return 1067;
  return 0;
}
