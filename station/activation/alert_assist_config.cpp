/*
 * Turns the alert-assist ini and its layout file into data for the screens and watches the ini for
 * changes. A screen's name decides its kind by the words it contains; the kind then selects the
 * ini section and defaults for its display and buttons, and the identifier under which the layout
 * file lists its rectangles. Missing ini keys give defaults and missing layout entries give zeros,
 * so the readers report no errors. Colour and LED-sign words are looked up in fixed tables. The
 * watch keeps a countdown and the last seen file size at file scope, driven by repeated calls.
 */
#include "station/activation/alert_assist_config.h"

#include <cstring>

#include "platform/files.h"
#include "platform/text.h"
#include "station/activation/switch_inputs.h"
#include "station/core/api_publisher_table.h"
#include "station/core/missing_service.h"
#include "station/core/station_globals.h"

// Order matters, because ScreenKindOf takes the first word found anywhere in the name.
// "24ButtonScreen" contains "4ButtonScreen" and so must stand before it, or 24-button screens
// would be taken for 4-button ones. For the same reason a name with both "Wind" and "TextScreen"
// in it is a wind screen.
const std::array<ScreenKindInfo, kScreenKinds> ScreenKinds = {{
    {u"3ButtonScreen", ScreenKind::kThreeButtons, 35002, 3},
    {u"24ButtonScreen", ScreenKind::kButtons24, 353, 24},
    {u"4ButtonScreen", ScreenKind::kButtons4, 35004, 4},
    {u"6ButtonScreen", ScreenKind::kButtons6, 35003, 6},
    {u"10ButtonScreen", ScreenKind::kButtons10, 35001, 10},
    {u"Wind", ScreenKind::kWind, 35005, 10},
    {u"TextScreen", ScreenKind::kText, 367, 3},
    {u"82ButtonScreen", ScreenKind::kButtons82, 36079, 82},
    {u"25ButtonScreen", ScreenKind::kButtons25, 36078, 25},
    {u"KeyboardScreen", ScreenKind::kKeyboard, 34001, 40},
    {u"24CustomScreen", ScreenKind::kCustom24, 32206, 24},
    {u"82CustomScreen", ScreenKind::kCustom82, 32207, 82},
    {u"Staging", ScreenKind::kStaging, 366, 35},
    {u"Summary", ScreenKind::kSummary, 36153, 3},
}};

// _BLACK is 1,1,1 and not 0,0,0, which belongs to _DEFAULT, so the two entries stay different
// colours.
const std::array<AlertAssistColour, 21> AlertAssistColours = {{
    {"_CLOUDBLUE", MakeButtonColour(128, 184, 223)},
    {"_WHITE", MakeButtonColour(255, 255, 255)},
    {"_BLACK", MakeButtonColour(1, 1, 1)},
    {"_DKGRAY", MakeButtonColour(128, 128, 128)},
    {"_LLTGRAY", MakeButtonColour(220, 220, 220)},
    {"_LTGRAY", MakeButtonColour(192, 192, 192)},
    {"_YELLOW", MakeButtonColour(255, 255, 0)},
    {"_DKYELLOW", MakeButtonColour(128, 128, 0)},
    {"_RED", MakeButtonColour(255, 0, 0)},
    {"_DKRED", MakeButtonColour(128, 0, 0)},
    {"_BLUE", MakeButtonColour(0, 0, 255)},
    {"_LBLUE", MakeButtonColour(192, 192, 255)},
    {"_DKBLUE", MakeButtonColour(0, 0, 128)},
    {"_CYAN", MakeButtonColour(0, 255, 255)},
    {"_DKCYAN", MakeButtonColour(0, 128, 128)},
    {"_GREEN", MakeButtonColour(0, 255, 0)},
    {"_DKGREEN", MakeButtonColour(0, 128, 0)},
    {"_MAGENTA", MakeButtonColour(255, 0, 255)},
    {"_DKMAGENTA", MakeButtonColour(128, 0, 128)},
    {"_ORANGE", MakeButtonColour(255, 131, 6)},
    {"_DEFAULT", MakeButtonColour(0, 0, 0)},
}};

namespace {

// Limits a value to kAlertAssistValueLength UTF-16 units. Both ways of reading, by section name
// and through a Section, pass through here and so give the same text for the same key.
std::u16string Cut(std::u16string value) {
  if (value.size() > kAlertAssistValueLength) value.resize(kAlertAssistValueLength);
  return value;
}

// Case-sensitive, unlike the comparison of the reserved screen names.
bool Contains(std::u16string_view text, std::u16string_view word) { return text.find(word) != std::u16string_view::npos; }

}  // namespace

// ---- AssistIni -----------------------------------------------------------------

AssistIni AssistIni::AlertAssist() { return AssistIni(platform::ResolveDataPath(DataFolder, kAlertAssistFileName)); }

// The limit covers the default too: a long def comes back cut like a stored value.
std::u16string AssistIni::Value(std::u16string_view section, std::u16string_view key, std::u16string_view def) const {
  return Cut(file_.Value(section, key, def));
}

std::u16string AssistIni::Section::Value(std::u16string_view key, std::u16string_view def) const {
  return Cut(section_.Value(key, def));
}

// The default is text and is parsed like a stored value, so both follow the same number rules and
// the same length limit.
int64_t AssistIni::Number(std::u16string_view section, std::u16string_view key, std::u16string_view def) const {
  return platform::ParseInt(std::u16string_view(Value(section, key, def)));
}

std::u16string NumberedKey(std::u16string_view key, uint32_t n) {
  std::u16string out;
  NumberedKey(key, n, out);
  return out;
}

// Writes into the caller's string so that a loop over many keys can reuse its buffer. The number
// has no leading zeros: "ButtonName" and 12 give "ButtonName12".
void NumberedKey(std::u16string_view key, uint32_t n, std::u16string& out) {
  // Ten places are enough for the largest uint32_t, 4294967295.
  char16_t digits[10];  // the decimal digits of n, last first
  size_t count = 0;
  // The body runs at least once, so that n = 0 gives the digit "0" and not an empty number.
  do {
    digits[count++] = static_cast<char16_t>(u'0' + n % 10);
    n /= 10;
  } while (n != 0);
  out.assign(key);
  for (size_t i = count; i-- > 0;) out += digits[i];
}

// Field i, counted from 0, of a list separated by semicolons: in "_RED;_BLACK" field 1 starts
// after the semicolon and is "_BLACK", and field 2 is empty. A missing field and an empty one look
// the same to the caller, and blanks are kept.
std::u16string ValueField(std::u16string_view value, uint32_t i) {
  size_t start = 0;
  for (uint32_t f = 0; f < i; ++f) {
    const size_t semicolon = value.find(u';', start);
    if (semicolon == std::u16string_view::npos) return {};
    start = semicolon + 1;
  }
  const size_t end = value.find(u';', start);
  return std::u16string(value.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start));
}

// ---- Screens ----------------------------------------------------------------------

ScreenKind ScreenKindOf(std::u16string_view name) {
  // The first entry in table order wins, not the longest word or the one furthest left in the
  // name.
  for (const ScreenKindInfo& info : ScreenKinds) {
    if (Contains(name, info.word)) return info.kind;
  }
  return ScreenKind::kNone;
}

// Reserved names are tested before the kinds, so a reserved screen keeps the default kind. The
// four whole names ignore case; the PA prefix does not.
ScreenName ClassifyScreenName(std::u16string_view name) {
  ScreenName out;
  if (platform::EqualsNoCase(name, u"Exit")) {
    out.reserved = ReservedScreen::kExit;
  } else if (platform::EqualsNoCase(name, u"back")) {
    out.reserved = ReservedScreen::kBack;
  } else if (platform::EqualsNoCase(name, u"Manual")) {
    out.reserved = ReservedScreen::kManual;
  } else if (platform::EqualsNoCase(name, u"SystemAlarm")) {
    out.reserved = ReservedScreen::kSystemAlarm;
  } else if (name.substr(0, 2) == u"PA") {
    // The prefix alone decides, so a name such as "PA 4ButtonScreen" is a PA screen and its kind
    // is not looked up. "PA,siren.wav" gives the file "siren.wav"; without a comma directly after
    // the prefix, paFile stays as it was.
    out.reserved = ReservedScreen::kPublicAddress;
    if (name.size() > 2 && name[2] == u',') out.paFile = std::u16string(name.substr(3));
  } else {
    out.kind = ScreenKindOf(name);
  }
  return out;
}

ScreenDisplay ReadScreenDisplay(const AssistIni& ini, std::u16string_view section) {
  const ScreenKind kind = ScreenKindOf(section);
  const bool staging = kind == ScreenKind::kStaging;
  const bool summary = kind == ScreenKind::kSummary;
  // Screens whose name contains "Staging" share the one section [Staging]; the others, Summary
  // included, read the section of their own name.
  const std::u16string_view s = staging ? std::u16string_view(u"Staging") : section;
  ScreenDisplay d;
  d.caption = ini.Value(s, u"Caption", staging ? u"Location" : summary ? u"Summary" : s);
  d.timeoutSeconds = ini.Number(s, u"Timeout", u"0");
  // Just "yes", in any case, turns this on; a missing key or another word means no.
  d.multiSelect = platform::EqualsNoCase(ini.Value(s, u"MultiSelect", u""), u"yes");
  d.selectedColour = ini.Value(s, u"SelectedColor", u"_RED");
  d.backgroundColour = ini.Value(s, u"BackgroundColor", u"");
  d.textSize = ini.Number(s, u"TextSize", staging ? u"11" : summary ? u"26" : u"20");
  d.bannerSize = ini.Number(s, u"BannerSize", u"50");
  d.bannerText = ini.Value(s, u"BannerText", u"");
  d.bannerColour = ini.Value(s, u"BannerColor", u"_DEFAULT");
  d.columnHeaderSize = ini.Number(s, u"ColumnHeaderSize", u"50");
  // Staging screens fill two headers; their remaining places keep the values ScreenDisplay starts
  // with.
  const uint32_t headers = staging ? 2 : 10;
  for (uint32_t n = 1; n <= headers; ++n) {
    const std::u16string key = NumberedKey(u"ColumnHeaderText", n);
    // An unset staging header shows its own key, such as "ColumnHeaderText1"; on other screens it
    // stays empty.
    d.columnHeaderTexts[n - 1] = ini.Value(s, key, staging ? std::u16string_view(key) : u"");
    d.columnHeaderColours[n - 1] = ini.Value(s, NumberedKey(u"ColumnHeaderColor", n), u"_DEFAULT");
  }
  // One key holds both colours, background first. With the default "_DEFAULT" there is no second
  // field, so textboxText comes out empty.
  const std::u16string textbox = ini.Value(s, u"TextboxColor", u"_DEFAULT");
  d.textboxBackground = ValueField(textbox, 0);
  d.textboxText = ValueField(textbox, 1);
  d.initialText = ini.Value(s, u"InitialText", u"InitialText");
  d.scrollingDisplay = platform::EqualsNoCase(ini.Value(s, u"Mode", u""), u"ScrollingDisplay");
  return d;
}

ScreenButton ReadScreenButton(const AssistIni& ini, std::u16string_view section, uint32_t n) {
  const bool staging = ScreenKindOf(section) == ScreenKind::kStaging;
  const std::u16string_view s = staging ? std::u16string_view(u"Staging") : section;
  ScreenButton b;
  const std::u16string nameKey = NumberedKey(u"ButtonName", n);
  // Without a name in the ini the button shows its key, for example "ButtonName7".
  b.caption = ini.Value(s, nameKey, nameKey);
  if (staging) b.caption = ValueField(b.caption, 0);
  // The caption cannot tell whether a name was set, because it falls back to the key. Reading
  // again with an empty default can: an empty result means the button is not in use.
  b.active = !ini.Value(s, nameKey, u"").empty();
  b.templateFile = ini.Value(s, NumberedKey(u"ButtonTemplate", n), u"");
  // Just an empty value hides the button. An absent key gives the default pair, face _DEFAULT and
  // caption _BLACK, and leaves it visible. A value without a semicolon sets the face and leaves
  // the caption colour empty.
  const std::u16string colours = ini.Value(s, NumberedKey(u"ButtonColor", n), u"_DEFAULT;_BLACK");
  b.hidden = colours.empty();
  b.faceColour = ValueField(colours, 0);
  b.captionColour = ValueField(colours, 1);
  // The default is one of the names ClassifyScreenName reserves, so a button without a next screen
  // leads to kExit.
  b.nextScreen = ini.Value(s, NumberedKey(u"ButtonNextScreen", n), u"Exit");
  b.activationTemplate = ini.Number(s, NumberedKey(u"ButtonActivationTemplate", n), u"0");
  return b;
}

// ---- Colours and LED-sign words ----------------------------------------------------

std::optional<ButtonColour> LookUpAlertAssistColour(std::u16string_view name) {
  // The table holds narrow names, so the name is converted once before the search. The match is
  // exact and case-sensitive. An empty name, as ValueField gives for a missing field, finds
  // nothing, while "_DEFAULT" is found and gives 0,0,0.
  const std::string narrow = platform::U16ToCp1252(name);
  for (const AlertAssistColour& entry : AlertAssistColours) {
    if (!narrow.empty() && narrow == entry.name) return entry.colour;
  }
  return std::nullopt;
}

namespace {

struct SignWord {
  const char16_t* word;
  const char* code;
};

// The first entry of each sign table is also the answer for unknown words, so new entries must not
// go in front of it.
constexpr SignWord kSignModes[] = {
    {u"rotate", "a"},        {u"hold", "b"},        {u"flash", "c"},       {u"roll up", "e"},
    {u"roll down", "f"},     {u"roll left", "g"},   {u"roll right", "h"},  {u"wipe up", "i"},
    {u"wipe down", "j"},     {u"wipe left", "k"},   {u"wipe right", "l"},  {u"scroll", "m"},
    {u"auto mode", "o"},     {u"roll in", "p"},     {u"roll out", "q"},    {u"wipe in", "r"},
    {u"wipe out", "s"},      {u"compressed rotate", "t"}, {u"explode", "u"}, {u"clock", "v"},
    {u"twinkle", "n0"},      {u"sparkle", "n1"},    {u"snow", "n2"},       {u"interlock", "n3"},
    {u"switch", "n4"},
};
constexpr SignWord kSignColours[] = {
    {u"red", "1"},   {u"green", "2"},  {u"amber", "3"},     {u"dim red", "4"},   {u"dim green", "5"},
    {u"brown", "6"}, {u"orange", "7"}, {u"yellow", "8"},    {u"rainbow 1", "9"}, {u"rainbow 2", "A"},
    {u"color mix", "B"}, {u"autocolor", "C"},
};
constexpr SignWord kSignFonts[] = {
    {u"normal", "N"}, {u"full height", "F"}, {u"wide", "W"}, {u"double wide", "D"},
};

// An unknown or empty word gives the first entry's code: rotate for modes, red for colours, normal
// for fonts. The result is therefore not null.
template <size_t N>
const char* SignCode(const SignWord (&table)[N], std::u16string_view word) {
  for (const SignWord& entry : table) {
    if (platform::EqualsNoCase(word, entry.word)) return entry.code;
  }
  return table[0].code;
}

}  // namespace

// The first character goes into the low byte and the second into the high byte. "snow" has code
// "n2" and gives 0x326E; for a one-letter code the second byte read is the terminating zero, so
// "rotate" gives 0x0061.
uint16_t SignModeCode(std::u16string_view word) {
  const char* code = SignCode(kSignModes, word);
  return static_cast<uint16_t>(static_cast<uint8_t>(code[0]) | (static_cast<uint8_t>(code[1]) << 8));
}

char SignColourCode(std::u16string_view word) { return SignCode(kSignColours, word)[0]; }

char SignFontLetter(std::u16string_view word) { return SignCode(kSignFonts, word)[0]; }

// The two phrases must match exactly, including case; other text is parsed as a number with kind
// 2, so "30" gives {2, 30}.
SignDuration SignDurationOf(std::u16string_view value) {
  if (value == u"while armed") return {0, 0};
  if (value == u"until reset") return {1, 0};
  return {2, static_cast<uint32_t>(platform::ParseInt(value))};
}

// ---- alertassist.rc -------------------------------------------------------------------

namespace {

// Pairs a word sought in the screen name with the identifier that opens its dialog in the layout
// file. The first match wins here too, so the 24-button entry must stay ahead of the 4-button one.
struct LayoutKind {
  const char16_t* word;
  const char* identifier;
};
// The layout file's own order of kinds.
constexpr LayoutKind kLayoutKinds[] = {
    {u"3ButtonScreen", "IDD_SCREEN3"},   {u"24ButtonScreen", "IDD_SCREEN24"}, {u"4ButtonScreen", "IDD_SCREEN4"},
    {u"6ButtonScreen", "IDD_SCREEN6"},   {u"10ButtonScreen", "IDD_SCREEN10"}, {u"25ButtonScreen", "IDD_SCREEN25"},
    {u"82ButtonScreen", "IDD_SCREEN82"}, {u"Wind", "IDD_WIND"},               {u"TextScreen", "IDD_SCREENTEXT"},
    {u"KeyboardScreen", "IDD_SCREENKYBD"}, {u"Staging", "IDD_MUSTER"},        {u"Summary", "IDD_SUMMARY"},
    {u"24CustomScreen", "IDD_CUSTOM24"}, {u"82CustomScreen", "IDD_CUSTOM82"},
};

constexpr size_t kLayoutLineLength = 255;

// A signed 16-bit decimal number (leading blanks and a sign allowed); none
// for text without digits or a number outside the range.
std::optional<int16_t> Short(std::string_view field) {
  size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  // Either sign is consumed, but just a minus is remembered.
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
  int32_t value = 0;
  bool digits = false;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    digits = true;
    value = value * 10 + (field[i] - '0');
    // Stopping here keeps value far below the int32_t limit however many digits follow. 32768
    // itself passes, because it is the magnitude of -32768; without a minus sign the range check
    // below rejects it. Text after the digits is ignored.
    if (value > 32768) return std::nullopt;
  }
  if (!digits) return std::nullopt;
  value = negative ? -value : value;
  if (value < -32768 || value > 32767) return std::nullopt;
  return static_cast<int16_t>(value);
}

// Gives at least one field, even for an empty line, and keeps empty ones: "a,,b" has three. Commas
// inside quotes split as well, which is why callers count from the field holding the marker and
// not from the start of the line. The views point into line and must not outlive it.
std::vector<std::string_view> SplitFields(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t end = line.find(separator, start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

// The four values x, y, width, height from fields[first] on; a missing or
// unreadable field leaves its value.
void ReadRect(const std::vector<std::string_view>& fields, size_t first, LayoutRect& rect) {
  // The order here is the order in the file. With the fields "5", "?", "40", "8", y keeps its old
  // value and the others are set.
  int16_t* values[4] = {&rect.x, &rect.y, &rect.width, &rect.height};
  for (size_t i = 0; i < 4; ++i) {
    if (first + i >= fields.size()) return;
    if (const std::optional<int16_t> v = Short(fields[first + i])) *values[i] = *v;
  }
}

// The field that begins with marker directly after its comma, and the number
// right after the marker; none when no field does.
std::optional<std::pair<size_t, int64_t>> NumberedField(const std::vector<std::string_view>& fields,
                                                        std::string_view marker) {
  // Field 0 is skipped because no comma comes before it.
  for (size_t f = 1; f < fields.size(); ++f) {
    if (fields[f].substr(0, marker.size()) == marker) {
      return std::make_pair(f, platform::ParseInt(fields[f].substr(marker.size())));
    }
  }
  return std::nullopt;
}

// Stores the rectangle of one control line; a line without a known marker, such as BEGIN, changes
// nothing. Each kind of control has its own distance from the marker field to x.
void ReadLayoutLine(std::string_view line, ScreenLayout& layout) {
  const std::vector<std::string_view> fields = SplitFields(line, ',');
  if (line.find("IDC_BUTTON") != std::string_view::npos) {
    const auto field = NumberedField(fields, "IDC_BUTTON");
    // Two fields lie between identifier and x. In CONTROL
    // "",IDC_BUTTON7,"Button",STYLE,10,20,50,14 the marker is field 1 and x is field 4, and the
    // rectangle goes to buttons[6]. The range check keeps the index inside the array.
    if (field && field->second >= 1 && field->second <= 82) ReadRect(fields, field->first + 3, layout.buttons[field->second - 1]);
  } else if (line.find("IDS_COLUMN") != std::string_view::npos) {
    const auto field = NumberedField(fields, "IDS_COLUMN");
    // Here x follows the identifier directly, so the offset is 1.
    if (field && field->second >= 1 && field->second <= 10) ReadRect(fields, field->first + 1, layout.columns[field->second - 1]);
  } else if (line.find("IDS_BANNER") != std::string_view::npos) {
    for (size_t f = 0; f < fields.size(); ++f) {
      if (fields[f].find("IDS_BANNER") != std::string_view::npos) {
        ReadRect(fields, f + 1, layout.banner);
        break;
      }
    }
  } else if (line.find("IDC_SELECTION") != std::string_view::npos) {
    for (size_t f = 0; f < fields.size(); ++f) {
      std::string_view id = fields[f];
      if (id.find("IDC_SELECTION") == std::string_view::npos) continue;
      while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.remove_suffix(1);
      // Blanks before the comma are already gone, so the last character is the number of the
      // selection. Characters other than 1 or 2 store nothing, and the search ends at this field
      // either way.
      const char last = id.empty() ? '\0' : id.back();
      if (last == '1' || last == '2') ReadRect(fields, f + 1, layout.selections[last - '1']);
      break;
    }
  }
}

}  // namespace

const char* LayoutIdentifierOf(std::u16string_view screenName) {
  for (const LayoutKind& kind : kLayoutKinds) {
    if (Contains(screenName, kind.word)) return kind.identifier;
  }
  return nullptr;
}

void ParseScreenLayout(std::string_view fileText, std::u16string_view screenName, ScreenLayout& layout) {
  // Controls the file does not list keep zero rectangles, and nothing of an earlier screen remains
  // in the caller's layout.
  std::memset(&layout, 0, sizeof layout);
  const char* identifier = LayoutIdentifierOf(screenName);
  if (identifier == nullptr) return;
  const std::string_view id(identifier);
  bool inside = false;
  size_t start = 0;
  while (start < fileText.size()) {
    size_t end = fileText.find('\n', start);
    // The last line may lack a line feed; start then passes the end of the text and the loop
    // stops.
    if (end == std::string_view::npos) end = fileText.size();
    std::string_view line = fileText.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The cut comes before the search for markers, so text beyond the limit is not seen.
    if (line.size() > kLayoutLineLength) line = line.substr(0, kLayoutLineLength);
    if (!inside) {
      // The identifier must stand at the very start of the line; one that is indented or merely
      // mentioned does not open the dialog.
      if (line.substr(0, id.size()) != id) continue;
      inside = true;
      platform::CopyA(layout.identifier, sizeof layout.identifier, id);
      // "<identifier> <word> x, y, width, height"
      size_t p = id.size();
      while (p < line.size() && line[p] == ' ') ++p;
      while (p < line.size() && line[p] != ' ') ++p;
      ReadRect(SplitFields(line.substr(p), ','), 0, layout.dialog);
      continue;
    }
    // Just an END in the first column closes the dialog. Stopping here keeps the controls of the
    // next dialog from overwriting this one's.
    if (line.substr(0, 3) == "END") return;
    ReadLayoutLine(line, layout);
  }
}

void LoadScreenLayout(std::u16string_view screenName, ScreenLayout& layout) {
  // ParseScreenLayout clears the layout too, but it is not reached when the file cannot be read;
  // the caller then still gets zeros.
  std::memset(&layout, 0, sizeof layout);
  std::string text;
  if (!platform::ReadWholeFile(platform::ResolveDataPath(DataFolder, kAlertAssistLayoutFileName), text)) return;
  ParseScreenLayout(text, screenName, layout);
}

// ---- Change watch ------------------------------------------------------------------------

namespace {

// Counted in calls of WatchAlertAssistIni: 60 calls bring it to 0 and the next one looks at the
// file, so the size is checked on every 61st call.
constexpr uint32_t kWatchCountdown = 60;
uint32_t watchCountdown = kWatchCountdown;
// Starting from 0 makes the first check announce a file that has any content.
int64_t watchSize = 0;

// Calls the installed publisher, or logs the missing service when there is no table or its entry
// is not set.
void AnnounceAlertAssistConfig() {
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->alertAssistConfig != nullptr) {
    return t->alertAssistConfig();
  }
  LogMissingService("PublishAlertAssistConfig");
}

}  // namespace

void WatchAlertAssistIni() {
  if (watchCountdown > 0) {
    --watchCountdown;
  } else {
    watchCountdown = kWatchCountdown;
    // A negative size counts as 0, so a missing file is treated like an empty one and deleting a
    // filled file is announced as a change.
    const int64_t size = std::max<int64_t>(platform::FileSize(platform::ResolveDataPath(DataFolder, kAlertAssistFileName)), 0);
    if (size != watchSize) {
      AnnounceAlertAssistConfig();
      // Remembered whether or not a publisher was installed, so a missing service is logged once
      // for a change and not again at each check.
      watchSize = size;
    }
  }
  // This must run on each call, also on those that just count down; a return in the branches above
  // would slow the switch input hold.
  CountDownSwitchInputHold();
}

// Back to the start state: the next check comes after a full countdown and announces a file with
// content again, even if its size has not changed.
void ResetAlertAssistWatch() {
  watchCountdown = kWatchCountdown;
  watchSize = 0;
}
