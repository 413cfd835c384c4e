#include "station/rtuconfig/ui/parameter_dialogs.h"

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/ui_strings.h"
#include "station/link/stand_in_journal.h"

namespace {

// Asks for a whole number in lo..hi until one is given; false when cancelled.
bool AskNumber(HWND owner, const std::u16string& prompt, uint32_t lo, uint32_t hi, std::u16string* text,
               uint32_t* value) {
  for (;;) {
    platform::UiServices* ui = platform::CurrentUiServices();
    std::u16string answer;
    if (ui == nullptr || !ui->PromptText(owner, prompt, u_strings[243], false, answer)) return false;
    const int64_t n = platform::ParseInt(platform::U16ToUtf8(answer));
    bool digits = !answer.empty();
    for (char16_t c : answer) digits = digits && c >= u'0' && c <= u'9';
    if (digits && n >= lo && n <= hi) {
      *text = answer;
      *value = static_cast<uint32_t>(n);
      return true;
    }
    platform::MessageBoxU16(owner, u_strings[1028], u_strings[32], MB_OK);
  }
}

}  // namespace

int32_t VoiceNumberDialogProc(HWND owner, uint32_t highest, std::u16string* number) {
  std::u16string text;
  uint32_t value = 0;
  if (!AskNumber(owner, platform::FormatW(u"%s (1 - %u)", u_strings[727], highest), 1, highest, &text, &value)) {
    return 0;
  }
  if (number != nullptr) *number = platform::FormatW(u"%u", value);
  return 1;
}

int32_t PowerLevelDialogProc(HWND owner, int32_t form) {
  std::u16string text;
  uint32_t value = 0;
  const bool ambient = form == 1;
  const std::u16string prompt =
      ambient ? platform::FormatW(u"%s (0, 50 - 80 db)", u_strings[957]) : platform::FormatW(u"%s (0 - 20 db)", u_strings[964]);
  for (;;) {
    if (!AskNumber(owner, prompt, 0, ambient ? 80 : 20, &text, &value)) return -1;
    if (!ambient || value == 0 || value >= 50) return static_cast<int32_t>(value);
    platform::MessageBoxU16(owner, u_strings[1028], u_strings[32], MB_OK);
  }
}

int32_t NumberEntryDialogProc(HWND owner, int32_t form, std::u16string* text) {
  uint32_t value = 0;
  const bool repeat = form == 1;
  const std::u16string prompt = platform::FormatW(u"%s (0 - %u)", u_strings[repeat ? 755 : 736], repeat ? 255u : 500u);
  std::u16string answer;
  if (!AskNumber(owner, prompt, 0, repeat ? 255 : 500, &answer, &value)) return 0;
  if (text != nullptr) *text = answer;
  return 1;
}

// Stand-in: the amplifier zone dialog replaces this.
int32_t AmpZoneDialogProc(HWND, std::u16string*) {
  RecordStandInCall("AmpZoneDialogProc");
  return 0;
}

// Stand-in: the Send Message to RTU dialog replaces this.
void ShowSendMessageDialog(HWND) { RecordStandInCall("ShowSendMessageDialog"); }
