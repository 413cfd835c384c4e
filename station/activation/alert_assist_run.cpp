/*
 * Carries a wizard run from screen to screen and gathers what the operator chose. BeginWizardPass
 * prepares the run and copies it into a fresh context, the screen works on that context, and
 * FinishWizardStep takes the button number, commits the context to the run and names the next
 * screen. The history keeps the state from before each committed step, so "back" can restore it.
 * The press helpers below apply button keys and extend the summary for the keyboard and for
 * toggled buttons.
 */
#include "station/activation/alert_assist_run.h"

#include <cstring>
#include <memory>

#include "platform/messages.h"
#include "platform/text.h"
#include "station/activation/alert_assist_config.h"
#include "station/core/station_globals.h"

namespace {

constexpr WPARAM kMainMenuSystemAlarm = 162;
constexpr size_t kFreeTextLength = 255;  // a typed text as it joins the message text
// Capacity in bytes, with the closing NUL counted.
constexpr size_t kMessageTextSize = sizeof(WizardSelection::messageText);
constexpr size_t kSignTextSize = sizeof(SignBlock::text);

// size counts characters, not bytes, and is also the answer when no NUL is found. Callers pass
// std::size or kSummaryLength, whereas CopyU16 is given sizeof.
size_t Length16(const char16_t* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n] != u'\0') ++n;
  return n;
}

// The view points into the field itself, so it must be used before the field is overwritten.
std::u16string_view View(const char16_t* text, size_t size) { return {text, Length16(text, size)}; }

// Appends 8-bit text to a field of size bytes when it fits whole.
void AppendNarrow(char* field, size_t size, std::string_view text) {
  const size_t length = strnlen(field, size);
  // The 1 is for the NUL: in a field of 10 bytes holding 6, a text of 3 fits and one of 4 is
  // dropped. A field without a NUL has length equal to size and takes nothing.
  if (length + text.size() + 1 > size) return;
  std::memcpy(field + length, text.data(), text.size());
  field[length + text.size()] = '\0';
}

// Cuts after the conversion, so limit counts cp1252 bytes; that code page has one byte per
// character, so no character is split.
std::string Narrow(std::u16string_view text, size_t limit) {
  std::string out = platform::U16ToCp1252(text);
  if (out.size() > limit) out.resize(limit);
  return out;
}

void Play(const WizardRunServices& services, const char* event) {
  if (services.playSound != nullptr) services.playSound(event);
}

void MessageLimit(const WizardRunServices& services) {
  if (services.messageLimit != nullptr) services.messageLimit();
}

// Goes through the full classification, so a reserved name such as "PA Summary" is not taken for a
// Summary screen.
bool IsKind(std::u16string_view name, ScreenKind kind) { return ClassifyScreenName(name).kind == kind; }

}  // namespace

void ShowWizardSystemAlarmWindow() {
  if (MainWindow != nullptr) SendMessage(MainWindow, WM_COMMAND, kMainMenuSystemAlarm, 0);
}

// Adds the whole text or nothing; false leaves the summary as it was. The >= keeps the text to at
// most kSummaryLength - 2 characters, and the buffer must have room for kSummaryLength.
bool AppendSummary(char16_t* summary, std::u16string_view addition) {
  const size_t length = Length16(summary, kSummaryLength);
  if (length + addition.size() + 1 >= kSummaryLength) return false;
  std::copy(addition.begin(), addition.end(), summary + length);
  summary[length + addition.size()] = u'\0';
  return true;
}

// ---- History ----------------------------------------------------------------------

void WizardHistory::Save(std::u16string_view screen, const char16_t* summary, const WizardSelection& selection) {
  // head_ is the slot to write next. Once kSteps steps are held, it is the oldest one, which is
  // then lost.
  WizardStep& step = steps_[head_];
  platform::CopyU16(step.screenName, sizeof step.screenName, screen);
  platform::CopyU16(step.summary, sizeof step.summary, View(summary, kSummaryLength));
  std::memcpy(&step.selection, &selection, sizeof selection);
  head_ = (head_ + 1) % kSteps;
  if (depth_ < kSteps) ++depth_;
}

bool WizardHistory::Back(WizardStep& step) {
  if (depth_ == 0) return false;
  // Adding kSteps before subtracting keeps the value from dropping below zero: with a ring of 4,
  // head_ 0 steps back to 3.
  head_ = (head_ + kSteps - 1) % kSteps;
  --depth_;
  std::memcpy(&step, &steps_[head_], sizeof step);
  return true;
}

// ---- The flow ----------------------------------------------------------------------

bool IsInitialScreen(const WizardRun& run) { return platform::EqualsNoCase(run.current, run.initial); }

// Call before a screen opens. The initial screen always starts with an empty summary, selection
// and history; this is tested before "back" is resolved, so returning to it by "back" restores the
// saved state instead.
void BeginWizardPass(WizardRun& run, const WizardRunServices& services) {
  if (IsInitialScreen(run)) {
    run.summary[0] = u'\0';
    std::memset(&run.selection, 0, sizeof run.selection);
    run.history.Clear();
  }
  if (platform::EqualsNoCase(run.current, u"back")) {
    auto step = std::make_unique<WizardStep>();
    if (run.history.Back(*step)) {
      run.current = std::u16string(View(step->screenName, std::size(step->screenName)));
      std::memcpy(run.summary, step->summary, sizeof run.summary);
      std::memcpy(&run.selection, &step->selection, sizeof run.selection);
    } else {
      // With no step left, "back" starts over at the initial screen with nothing selected.
      Play(services, "invalid");
      run.current = run.initial;
      run.summary[0] = u'\0';
      std::memset(&run.selection, 0, sizeof run.selection);
    }
  }
  WizardContext& c = run.context;
  // Clearing first keeps the free text and display text of the last screen from being added again.
  // The run itself stays untouched until FinishWizardStep commits the copy.
  std::memset(&c, 0, sizeof c);
  platform::CopyU16(c.screenName, sizeof c.screenName, run.current);
  std::memcpy(c.summary, run.summary, sizeof c.summary);
  std::memcpy(&c.selection, &run.selection, sizeof c.selection);
}

// Returns false when the wizard ends, which is a result of 0 or less on the initial screen; the
// same result elsewhere leads back to the initial screen.
bool FinishWizardStep(const AssistIni& ini, WizardRun& run, int32_t result, const WizardRunServices& services) {
  if (result <= 0) {
    if (IsInitialScreen(run)) return false;
    run.current = run.initial;
    return true;
  }
  const uint32_t n = static_cast<uint32_t>(result);
  // The opener's own section, also for the staging menu's leaving buttons.
  const std::u16string next = ini.Value(run.current, NumberedKey(u"ButtonNextScreen", n), u"Exit");
  // Leaves before the save and the commit: the screen's changes are dropped, and "back" does not
  // find the very screen it was pressed on.
  if (platform::EqualsNoCase(next, u"back") || platform::EqualsNoCase(next, u"exit")) {
    run.current = next;
    return true;
  }
  // Must precede the two copies below, since the history needs the state with which the screen was
  // entered.
  run.history.Save(run.current, run.summary, run.selection);
  std::memcpy(run.summary, run.context.summary, sizeof run.summary);
  std::memcpy(&run.selection, &run.context.selection, sizeof run.selection);
  // Both kinds are taken from the current screen, so they must be read before current moves on to
  // next.
  const bool summary = IsKind(run.current, ScreenKind::kSummary);
  const bool text = IsKind(run.current, ScreenKind::kText);
  if (!summary) {
    const std::u16string_view freeText = View(run.context.freeText, std::size(run.context.freeText));
    if (!freeText.empty()) {
      AppendNarrow(run.selection.messageText, kMessageTextSize, Narrow(freeText, kFreeTextLength) + "\r\n");
      AppendSummary(run.summary, std::u16string(freeText) + u"\r\n");
    }
    const std::u16string_view display = View(run.context.displayText, std::size(run.context.displayText));
    if (!display.empty()) {
      AppendNarrow(run.selection.sign.text, kSignTextSize, Narrow(display, kSignTextSize) + " ");
    }
    // Keys are applied after the typed text, so that text comes first in the message. On -1 the
    // run returns to the initial screen, where the next pass clears what was added so far.
    if (ApplyButtonKeys(ini, run.current, n, run.selection, 0) == -1) {
      MessageLimit(services);
      run.current = run.initial;
      return true;
    }
  }
  // The caption is left out when a text screen follows, or on one itself, where the typed text has
  // already made the summary line. A button without a name appears as its key, such as
  // ButtonName2.
  if (!summary && !text && !IsKind(next, ScreenKind::kText)) {
    const std::u16string nameKey = NumberedKey(u"ButtonName", n);
    AppendSummary(run.summary, ini.Value(run.current, nameKey, nameKey) + u"\r\n");
  }
  run.current = next;
  return true;
}

// ---- Presses ------------------------------------------------------------------------

uint32_t KeyboardKeyOf(char16_t c) {
  // '0' is key 1, '9' key 10, 'A' key 11 and 'Z' key 36; any other character, lower case included,
  // counts as the add key.
  if (c >= u'0' && c <= u'9') return 1 + static_cast<uint32_t>(c - u'0');
  if (c >= u'A' && c <= u'Z') return 11 + static_cast<uint32_t>(c - u'A');
  return kKeyboardAdd;
}

int32_t ApplyKeyboardEntry(const AssistIni& ini, std::u16string_view section, std::u16string_view entry,
                           WizardContext& context) {
  // Replays the entry as single presses: "1A," applies keys 2 and 11 and then the add key. A -1
  // stops midway, with the earlier keys already in the context.
  for (char16_t c : entry.substr(0, kKeyboardEntryLength)) {
    const uint32_t key = KeyboardKeyOf(c);
    if (ApplyButtonKeys(ini, section, key, context.selection, 0) == -1) return -1;
    const std::u16string nameKey = NumberedKey(u"ButtonName", key);
    AppendSummary(context.summary, key == kKeyboardAdd ? std::u16string(u",") : ini.Value(section, nameKey, nameKey));
  }
  // One line end closes the whole entry, in the summary and in the message text alike, even for an
  // empty entry.
  AppendSummary(context.summary, u"\r\n");
  AppendNarrow(context.selection.messageText, kMessageTextSize, "\r\n");
  return 0;
}

std::u16string KeyboardEntryAfter(const AssistIni& ini, std::u16string_view section, std::u16string entry,
                                  uint32_t key) {
  if (entry.size() > kKeyboardEntryLength) entry.resize(kKeyboardEntryLength);
  if (key == kKeyboardBackspace) {
    if (!entry.empty()) entry.pop_back();
  } else if (key == kKeyboardAdd) {
    // A comma never comes first and is not added to a full entry.
    if (!entry.empty() && entry.size() < kKeyboardEntryLength) entry += u',';
  } else {
    const std::u16string name = ini.Value(section, NumberedKey(u"ButtonName", key), u"");
    // A name may be longer than one character, so it is added whole or not at all; a key without a
    // name adds nothing.
    if (entry.size() + name.size() <= kKeyboardEntryLength) entry += name;
  }
  return entry;
}

int32_t ApplyToggledButtons(const AssistIni& ini, std::u16string_view section, const bool* toggles,
                            uint32_t buttons, WizardContext& context) {
  std::u16string line;
  for (uint32_t n = 1; n <= buttons; ++n) {
    if (!toggles[n - 1]) continue;
    // Buttons apply in number order, not in the order they were pressed. On -1 the summary gets no
    // line, though the selection already holds the earlier buttons' keys.
    if (ApplyButtonKeys(ini, section, n, context.selection, 0) == -1) return -1;
    const std::u16string nameKey = NumberedKey(u"ButtonName", n);
    if (!line.empty()) line += u", ";
    line += ini.Value(section, nameKey, nameKey);
  }
  if (!line.empty()) AppendSummary(context.summary, line + u"\r\n");
  return 0;
}

uint32_t SummaryModeOf(std::u16string_view words) {
  uint32_t mode = 0;
  size_t start = 0;
  // Reads at most three words, without trimming blanks: "siren,api" sets two flags, while "siren,
  // api" sets only the siren. A trailing comma gives an empty last word, which sets nothing.
  for (int word = 0; word < 3 && start <= words.size(); ++word) {
    size_t end = words.find(u',', start);
    if (end == std::u16string_view::npos) end = words.size();
    const std::u16string_view w = words.substr(start, end - start);
    if (platform::EqualsNoCase(w, u"yes")) mode |= kWizardSiren | kWizardMassNotification;
    if (platform::EqualsNoCase(w, u"siren")) mode |= kWizardSiren;
    if (platform::EqualsNoCase(w, u"plexnote")) mode |= kWizardMassNotification;
    if (platform::EqualsNoCase(w, u"api")) mode |= kWizardPublishEvent;
    start = end + 1;
  }
  return mode;
}

void RepeatMessageText(WizardSelection& selection, int64_t times) {
  const std::string text(selection.messageText, strnlen(selection.messageText, kMessageTextSize));
  if (times <= 1 || text.empty()) return;
  const std::string copy = text + "\r\n";
  std::string out = copy;
  // Adds whole copies while the total stays below 4000, which also bounds a huge times: a copy of
  // 1000 bytes ends up there three times. "Fire" with times 3 becomes three lines of 6 bytes each.
  for (int64_t i = 1; i < times && out.size() + copy.size() < 4000; ++i) out += copy;
  // Matters when a single copy is already too long; with the NUL at most 4000 bytes are written
  // back.
  if (out.size() > 3999) out.resize(3999);
  std::memcpy(selection.messageText, out.c_str(), out.size() + 1);
}

bool ScreenCountdown::Tick(bool& keypress) {
  keypress = false;
  if (left <= 0) return false;
  --left;
  // True for the last five ticks, when left is 4 down to 0. Reaching 0 is reported once, and a
  // countdown that starts at 0 never expires.
  keypress = left < 5;
  return left == 0;
}
