// alertassist.ini, the file that describes the touch-screen wizard, its
// switch inputs' companion nq_input.ini (same reading rules) and the optional
// layout file alertassist.rc, all in the data folder: the screen kind of a
// section name, the display and button keys with their defaults, the colour
// names, the LED-sign words, the layout record, and the once-a-second watch
// that announces a changed alertassist.ini. The files are read at every use,
// so an edit counts from the next screen opened. UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ini.h"
#include "station/activation/hot_keys.h"  // ButtonColour, MakeButtonColour

inline constexpr char kAlertAssistFileName[] = "alertassist.ini";
inline constexpr char kAlertAssistLayoutFileName[] = "alertassist.rc";
// Every value is cut to this many characters.
inline constexpr uint32_t kAlertAssistValueLength = 255;

// One reading of an alertassist.ini-style file (UTF-16 with FF FE or 8-bit):
// the file as it was when made, so a screen reads all its keys from one
// parse. Section and key names match without regard to case.
class AssistIni {
 public:
  explicit AssistIni(const std::string& path) : file_(path) {}
  // alertassist.ini of the data folder.
  static AssistIni AlertAssist();
  // [section] key cut to 255 characters; def when the key is absent, "" when
  // it is present and empty.
  std::u16string Value(std::u16string_view section, std::u16string_view key, std::u16string_view def) const;
  // The value as a decimal number; text that does not start with one is 0.
  int64_t Number(std::u16string_view section, std::u16string_view key, std::u16string_view def) const;

  // One section, looked up once for the reads of many of its keys: the
  // values Value(section, key, def) gives.
  class Section {
   public:
    std::u16string Value(std::u16string_view key, std::u16string_view def) const;

   private:
    friend class AssistIni;
    explicit Section(platform::IniSnapshot::Section section) : section_(std::move(section)) {}
    platform::IniSnapshot::Section section_;
  };
  Section FindSection(std::u16string_view section) const { return Section(file_.FindSection(section)); }

 private:
  platform::IniSnapshot file_;
};

// "<key><n>" with n in decimal (ButtonName7).
std::u16string NumberedKey(std::u16string_view key, uint32_t n);
// The same into out, whose room is kept for the next key.
void NumberedKey(std::u16string_view key, uint32_t n, std::u16string& out);

// ---- Screens ------------------------------------------------------------------

enum class ScreenKind : uint8_t {
  kNone,
  kThreeButtons,
  kButtons24,
  kButtons4,
  kButtons6,
  kButtons10,
  kWind,
  kText,
  kButtons82,
  kButtons25,
  kKeyboard,
  kCustom24,
  kCustom82,
  kStaging,
  kSummary,
};

// A screen kind: its word in a section name, its dialog and its buttons.
// The Summary screen has dialog 36153 with three buttons, 427 with four
// (when its ButtonName4 is not empty).
struct ScreenKindInfo {
  const char16_t* word;
  ScreenKind kind;
  uint16_t dialog;
  uint8_t buttons;
};
inline constexpr uint32_t kScreenKinds = 14;
// In the order the words are tried: a name's kind is the first whose word it
// contains (with regard to case), so "3ButtonScreen" wins over every other
// and "24ButtonScreen" is tried before "4ButtonScreen".
extern const std::array<ScreenKindInfo, kScreenKinds> ScreenKinds;

// The screen names that have no section.
enum class ReservedScreen : uint8_t { kNone, kExit, kBack, kManual, kSystemAlarm, kPublicAddress };

struct ScreenName {
  ReservedScreen reserved = ReservedScreen::kNone;
  ScreenKind kind = ScreenKind::kNone;  // kNone for a reserved name or a name of no kind
  std::u16string paFile;                // "PA,<file>": the sound the public address plays first
};
// Exit, back, Manual and SystemAlarm (whole name, case ignored) and "PA" (the
// first two characters, with regard to case; a comma then names the sound
// file) are tested before the kind words.
ScreenName ClassifyScreenName(std::u16string_view name);
// The kind by the words alone (kNone when the name holds none).
ScreenKind ScreenKindOf(std::u16string_view name);

// The display keys of a screen's section, with the defaults of its kind
// (the Summary and the staging menu have their own captions and text sizes;
// the staging menu always reads section Staging and has two column headers
// whose default text is the key's own name).
struct ScreenDisplay {
  std::u16string caption;
  int64_t timeoutSeconds = 0;  // 0 never
  bool multiSelect = false;
  std::u16string selectedColour;
  std::u16string backgroundColour;  // empty: the system's button face
  int64_t textSize = 20;
  int64_t bannerSize = 50;  // tenths of a point
  std::u16string bannerText;
  std::u16string bannerColour;
  int64_t columnHeaderSize = 50;
  std::array<std::u16string, 10> columnHeaderTexts;
  std::array<std::u16string, 10> columnHeaderColours;
  std::u16string textboxBackground, textboxText;  // TextboxColor "<background>;<text>"
  std::u16string initialText;  // TextScreen only
  bool scrollingDisplay = false;  // TextScreen: Mode ScrollingDisplay sends the text to the LED sign
};
ScreenDisplay ReadScreenDisplay(const AssistIni& ini, std::u16string_view section);

// The display and navigation keys of button n (1..) of a section.
struct ScreenButton {
  std::u16string caption;  // ButtonName<n>; absent: the key's own name; staging menu: up to the first ';'
  bool active = false;     // a name that is present and not empty
  std::u16string templateFile;  // ButtonTemplate<n> in the templates folder; empty: owner-drawn
  bool hidden = false;          // ButtonColor<n> present and empty
  std::u16string faceColour, captionColour;  // ButtonColor<n> "<face>;<caption>", default "_DEFAULT;_BLACK"
  std::u16string nextScreen;                 // ButtonNextScreen<n>, default "Exit"
  int64_t activationTemplate = 0;            // ButtonActivationTemplate<n>: 1 is templates.dat's first
};
ScreenButton ReadScreenButton(const AssistIni& ini, std::u16string_view section, uint32_t n);

// The ';'-separated field i (0..) of a value; empty past the last.
std::u16string ValueField(std::u16string_view value, uint32_t i);

// ---- Colours and LED-sign words ----------------------------------------------

// alertassist.ini's 21 colour names, matched exactly (case counts); not
// ActivationMenu.ini's table, whose dark yellow and dark green differ.
struct AlertAssistColour {
  const char* name;
  ButtonColour colour;
};
extern const std::array<AlertAssistColour, 21> AlertAssistColours;
// None for an empty or unknown name (the colour key then has no effect).
std::optional<ButtonColour> LookUpAlertAssistColour(std::u16string_view name);

// The sign block's mode field of a ButtonDisplayMode word (case ignored):
// one letter and a NUL, or 'n' and a digit, as the two bytes of the field.
// Any other word gives 'a' (rotate).
uint16_t SignModeCode(std::u16string_view word);
// ButtonDisplayColor (case ignored): '1'..'9', 'A'..'C'; any other word '1' (red).
char SignColourCode(std::u16string_view word);
// ButtonDisplayFont (case ignored): N, F, W or D; any other word N.
char SignFontLetter(std::u16string_view word);
// ButtonDisplayDuration: "while armed" kind 0, "until reset" kind 1, anything
// else kind 2 with the value as seconds.
struct SignDuration {
  uint8_t kind;
  uint32_t seconds;
};
SignDuration SignDurationOf(std::u16string_view value);

// ---- alertassist.rc -------------------------------------------------------------

struct LayoutRect {
  int16_t x, y, width, height;
};
// What alertassist.rc gives a screen, in dialog units; all zero when not given.
struct ScreenLayout {
  char identifier[256];  // the dialog identifier found; empty: no layout for the screen
  LayoutRect dialog;
  LayoutRect buttons[82];  // IDC_BUTTON1 .. IDC_BUTTON82
  LayoutRect columns[10];  // IDS_COLUMN1 .. IDS_COLUMN10
  LayoutRect selections[2];  // IDC_SELECTION1, IDC_SELECTION2
  LayoutRect banner;         // IDS_BANNER
};
// The dialog identifier of a screen name in the layout file's own order of
// kinds; null when the name holds no kind word.
const char* LayoutIdentifierOf(std::u16string_view screenName);
// Fills layout from the text of a layout file: the lines from the one that
// begins with the screen's identifier up to one that begins with "END". Lines
// are cut at 255 characters; a number outside signed 16 bits is ignored.
void ParseScreenLayout(std::string_view fileText, std::u16string_view screenName, ScreenLayout& layout);
// The same from alertassist.rc of the data folder; all zero without the file.
void LoadScreenLayout(std::u16string_view screenName, ScreenLayout& layout);

// ---- Change watch -------------------------------------------------------------------

// Once a second (housekeeping): every 61st call compares alertassist.ini's
// size with the last one seen and announces a change to the remote API;
// every call counts the switch-input hold down.
void WatchAlertAssistIni();
// Back to the start state (countdown 60, size 0); tests.
void ResetAlertAssistWatch();
