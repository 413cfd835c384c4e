/*
 * Shows the alert assist wizard: a chain of modal screens described by an ini file, ending in a
 * Summary screen that can activate the gathered selection. RunAlertAssist loops over screen names,
 * opens the dialog or special window for the current one, and hands the dialog's result to
 * FinishWizardStep, which decides whether the loop goes on. An AlertAssistScreen first builds its
 * controls from default geometry, then lets the layout and the ini keys overrule it. Clicks travel
 * as WM_COMMAND messages through Handle to Press or PressSummary, which write into the shared
 * WizardContext and may end the dialog with the button number. g_screen, g_running and g_abandoned
 * let code outside the loop find and stop the run.
 */
#include "station/activation/ui/alert_assist_wizard.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>
#include <cstring>
#include <new>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/activation_templates.h"
#include "station/activation/alert_assist_run.h"
#include "station/activation/side_output_services.h"
#include "station/activation/ui/manual_activation.h"
#include "station/activation/ui/staging_menu.h"
#include "station/core/error_log.h"
#include "station/core/event_sounds.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"
#include "station/link/neighbour_services.h"
#include "station/logs/system_log.h"

using activation_ui::FromU16;

namespace alert_assist_ui {
namespace {

// UI texts.
constexpr int kTextAlertAssist = 16;
constexpr int kTextVarnett = 34;
constexpr int kTextAboutToActivate = 358;
constexpr int kTextActivationSent = 809;
constexpr int kTextMessageLimit = 1123;

constexpr int kScreenIcon = 396;
constexpr int kSummaryIcon = 360;
constexpr UINT_PTR kSecondTimer = 1;
constexpr int kSummaryRounding = 15;
constexpr int kScreenRounding = 1;
constexpr uint8_t kPublicAddressFunction = 58;  // ':'
constexpr size_t kDisplayTextLength = 1023;
constexpr size_t kFreeTextLength = 513;
constexpr int kFreeTextLimit = 512;
constexpr int kBoxFontPoints = 12;

// When set, this replaces PlayEventSound for the wizard's sounds; null restores it.
int (*g_player)(const char*) = nullptr;
// Points to the open screen without owning it. The constructor sets it, and done or the destructor
// clears it if it still names that screen.
AlertAssistScreen* g_screen = nullptr;
bool g_running = false;
// Set by CloseAlertAssist while a run is active and polled by the loop and by ShowScreen. The
// Running guard resets it at both ends of a run.
bool g_abandoned = false;

std::u16string Text(int slot) { return u_strings[slot]; }

// ---- Default geometry of the dialogs, in dialog units ------------------------------------

struct Geometry {
  int dialogId = 0;
  LayoutRect size{};
  // Index i holds button i + 1.
  std::vector<LayoutRect> buttons;
  // A rectangle left at zero size means the screen has no such control: the constructor then
  // creates no widget and its pointer stays null.
  LayoutRect selection{}, freeText{}, label{}, banner{};
  std::array<LayoutRect, 10> headers{};
};

LayoutRect Rect(int x, int y, int w, int h) { return UnitRect(x, y, w, h); }

// The cell (col, row) of a grid of cols x rows over area, spanning span columns.
LayoutRect Cell(const LayoutRect& area, int cols, int rows, int col, int row, int span = 1) {
  constexpr int kGap = 4;
  // Gaps lie between cells, not around them, and integer division leaves the remainder unused at
  // the right and bottom. For 24 buttons in 4 columns the area is 341 wide: (341 - 12) / 4 = 82,
  // so column 1 starts 86 units right of column 0.
  const int w = (area.width - kGap * (cols - 1)) / cols;
  const int h = (area.height - kGap * (rows - 1)) / rows;
  return Rect(area.x + col * (w + kGap), area.y + row * (h + kGap), w * span + kGap * (span - 1), h);
}

// Fills row by row: with 4 columns, button 5 (i = 4) is the first of the second row.
void GridButtons(Geometry& g, const LayoutRect& area, int cols, int rows, int count) {
  for (int i = 0; i < count; ++i) g.buttons.push_back(Cell(area, cols, rows, i % cols, i / cols));
}

Geometry DefaultGeometry(ScreenKind kind, bool fourSummaryButtons) {
  Geometry g;
  const ScreenKindInfo* info = nullptr;
  // Without a matching table entry info stays null and the dialog id becomes 0.
  for (const ScreenKindInfo& k : ScreenKinds) info = k.kind == kind ? &k : info;
  g.dialogId = info != nullptr ? info->dialog : 0;
  const bool big82 = kind == ScreenKind::kButtons82 || kind == ScreenKind::kCustom82;
  int w = 531, h = 417;
  if (kind == ScreenKind::kWind) w = 533;
  if (kind == ScreenKind::kButtons25) w = 1201, h = 494;
  if (big82) w = 993, h = 534;
  if (kind == ScreenKind::kKeyboard) w = 940, h = 442;
  if (kind == ScreenKind::kSummary) {
    h = 338;
    // A Summary with a fourth button has its own dialog id and, further down, no banner.
    if (fourSummaryButtons) g.dialogId = 427;
  }
  g.size = Rect(0, 0, w, h);
  const bool banner = kind != ScreenKind::kCustom24 && kind != ScreenKind::kCustom82 &&
                      !(kind == ScreenKind::kSummary && fourSummaryButtons);
  if (banner) g.banner = Rect(10, 4, w - 20, 24);
  const int top = 32;
  // The selection box takes a 160 unit column on the right and main takes the rest, with 10 units
  // between them. For a width of 531, main runs from 10 to 351 and side from 361 to 521.
  const LayoutRect side = Rect(w - 170, top, 160, h - top - 10);
  const LayoutRect main = Rect(10, top, w - 190, h - top - 10);
  switch (kind) {
    case ScreenKind::kThreeButtons:
      GridButtons(g, Rect(60, top, w - 120, h - top - 10), 1, 3, 3);
      break;
    case ScreenKind::kButtons4: GridButtons(g, main, 2, 2, 4); g.selection = side; break;
    case ScreenKind::kButtons6: GridButtons(g, main, 2, 3, 6); g.selection = side; break;
    case ScreenKind::kButtons10: GridButtons(g, main, 2, 5, 10); g.selection = side; break;
    case ScreenKind::kButtons24:
    case ScreenKind::kCustom24: GridButtons(g, main, 4, 6, 24); g.selection = side; break;
    case ScreenKind::kWind: {
      // N, NE, E, SE, S, SW, W, NW around the picture, 9 and 10 in the bottom corners.
      const int cells[10][2] = {{1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}, {0, 3}, {2, 3}};
      for (const auto& c : cells) g.buttons.push_back(Cell(main, 3, 4, c[0], c[1]));
      g.selection = side;
      break;
    }
    case ScreenKind::kText:
      g.label = Rect(10, top, w - 190, 10);
      g.freeText = Rect(10, top + 12, w - 190, 180);
      GridButtons(g, Rect(10, top + 200, w - 190, h - top - 210), 3, 1, 3);
      g.selection = side;
      break;
    case ScreenKind::kButtons25: {
      const LayoutRect area = Rect(10, top + 16, w - 190, h - top - 26);
      // Ten headers stand over five columns of buttons, so about two headers fall to a column.
      for (int i = 0; i < 10; ++i) g.headers[i] = Cell(Rect(10, top, w - 190, 12), 10, 1, i, 0);
      GridButtons(g, area, 5, 5, 25);
      g.selection = side;
      break;
    }
    case ScreenKind::kButtons82:
    case ScreenKind::kCustom82: {
      // Without a banner the headers and buttons move up into its place.
      const int headerTop = banner ? top : 10;
      const LayoutRect area = Rect(10, headerTop + 16, w - 190, h - headerTop - 26);
      for (int i = 0; i < 8; ++i) g.headers[i] = Cell(Rect(10, headerTop, w - 190, 12), 8, 1, i, 0);
      // These run down the columns, unlike the other grids: button 10 ends the first column and
      // button 11 starts the second. Ten of the eleven rows are used here; buttons 81 and 82 then
      // take the left and right corners of the last row.
      for (int i = 0; i < 80; ++i) g.buttons.push_back(Cell(area, 8, 11, i / 10, i % 10));
      g.buttons.push_back(Cell(area, 8, 11, 0, 10));
      g.buttons.push_back(Cell(area, 8, 11, 7, 10));
      g.selection = Rect(w - 170, headerTop, 160, h - headerTop - 10);
      break;
    }
    case ScreenKind::kKeyboard: {
      g.label = Rect(10, top, 200, 10);
      g.freeText = Rect(10, top + 12, w - 200, 24);
      const LayoutRect keys = Rect(10, top + 44, w - 200, h - top - 54);
      // The order of these three loops fixes the button numbers: 1 to 10 in the top row, 11 to 36
      // in the next three rows, and 37 to 40 as four wider keys at the bottom. Press relies on
      // these numbers for Back and Continue.
      for (int k = 1; k <= 10; ++k) g.buttons.push_back(Cell(keys, 10, 5, k - 1, 0));
      for (int i = 0; i < 26; ++i) g.buttons.push_back(Cell(keys, 10, 5, i % 10, 1 + i / 10));
      for (int i = 0; i < 4; ++i) g.buttons.push_back(Cell(Rect(keys.x, keys.y, keys.width, keys.height), 4, 5, i, 4));
      g.selection = Rect(w - 180, top, 170, h - top - 10);
      break;
    }
    case ScreenKind::kSummary: {
      const int n = fourSummaryButtons ? 4 : 3;
      g.selection = Rect(10, top, w - 20, 170);
      GridButtons(g, Rect(10, top + 180, w - 20, h - top - 190), n, 1, n);
      break;
    }
    default: break;
  }
  return g;
}

QRect Place(const QWidget& dialog, const LayoutRect& r) { return DialogUnitsToPixels(dialog, r); }
bool HasArea(const LayoutRect& r) { return r.width > 0 && r.height > 0; }

// A COLORREF keeps red in its lowest byte, the reverse of the usual RRGGBB order. RGB(0, 0, 255)
// is 0xFF0000 and gives red 0, blue 255 here.
QColor FromRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

void SetTextColour(QWidget* w, QPalette::ColorRole role, COLORREF c) {
  QPalette p = w->palette();
  p.setColor(role, FromRef(c));
  w->setPalette(p);
}

QFont ArialTenths(QWidget* device, int tenths, bool bold) {
  return CreateScaledFont(device, "Arial", tenths, 0, bold ? kFontBold : 0, 1);
}

void MessageLimitBox() {
  platform::MessageBoxU16(MainWindow, Text(kTextMessageLimit), Text(kTextError), MB_OK | MB_ICONEXCLAMATION);
}

void AccessDenied(HWND owner) {
  platform::MessageBoxU16(owner, Text(kTextAccessDenied), Text(kTextWarning), MB_OK | MB_ICONEXCLAMATION);
}

bool HasActivationRights() {
  return CurrentUserHasRight(UserRight::kManualActivation);  // or Global Administrator
}

// Opens the public address dialog for a reserved screen name, with the destinations chosen so far.
// A client station is turned away before the rights are looked at, so its user sees that message
// even without the right.
void OpenLivePublicAddress(std::u16string_view name, const WizardSelection& selection) {
  if (IsClientStation != 0) {
    platform::MessageBoxU16(MainWindow, Text(kTextPaFromClient), Text(kTextWarning), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (!HasActivationRights()) {
    AccessDenied(MainWindow);
    return;
  }
  auto record = std::make_unique<ActivationRecord>();
  // AddDestination adds to what the record already holds, so the record has to start zeroed.
  std::memset(record.get(), 0, sizeof(ActivationRecord));
  for (uint32_t i = 0; i < selection.destinationCount; ++i) {
    AddDestination(*record, selection.destinations[i].kind, selection.destinations[i].value);
  }
  SetActivationName(*record, Text(kTextPublicAddress));
  record->flags = kActivationHasDestinations;
  record->function = kPublicAddressFunction;
  const std::string file = PublicAddressFile(name);
  // With no destinations the dialog gets null instead of an empty record. The record belongs to
  // this function and is freed when it returns.
  OpenPublicAddressDialog(MainWindow, selection.destinationCount > 0 ? record.get() : nullptr, file.c_str());
}

}  // namespace

LayoutRect UnitRect(int x, int y, int w, int h) {
  return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
}

// Takes the text between the first and second comma. "PA,siren.wav,x" gives "siren.wav",
// "PA,siren.wav" gives the same, and a name without a comma gives an empty string.
std::string PublicAddressFile(std::u16string_view name) {
  const size_t comma = name.find(u',');
  if (comma == std::u16string_view::npos) return {};
  const std::u16string_view rest = name.substr(comma + 1);
  return platform::U16ToCp1252(rest.substr(0, rest.find(u',')));
}

// Gives one key its caption, colours, text size and, if a template loads, its skin. The skin comes
// first because the later steps ask Skinned() to decide whether the skin must be told too.
void DressKey(QWidget* container, ScreenKey* key, const ScreenButton& b, int textSize) {
  const std::string templateFile = b.templateFile.empty() ? std::string() : TemplatePath(b.templateFile);
  if (!templateFile.empty()) {
    skin::SubclassButton(container, key);
    key->SetSkinned(skin::LoadTemplate(key, templateFile));
  }
  key->setText(FromU16(b.caption));
  if (key->Skinned()) skin::SetCaption(key, b.caption);
  if (b.hidden) {
    key->hide();
  } else {
    const COLORREF face = ColourOr(b.faceColour, 0);
    const COLORREF caption = ColourOr(b.captionColour, RGB(1, 1, 1));
    key->SetColours(face, caption);
    // _DEFAULT leaves the colours of the skin's own template in place; the key itself still stores
    // the looked-up or fallback pair.
    if (key->Skinned() && b.faceColour != u"_DEFAULT") skin::SetSurfaceColors(key, face, caption);
  }
  key->SetTextSize(textSize);
  if (key->Skinned()) skin::SetFontText(key, "Arial", textSize * 10);
}

void SetScreenBackground(QWidget* container, std::u16string_view colourName) {
  // An unknown colour name falls back to the button colour of the application's palette.
  const std::optional<ButtonColour> bg = LookUpAlertAssistColour(colourName);
  const QColor face = QApplication::palette().color(QPalette::Button);
  skin::SetContainerSetting(container, skin::kContainerBackground,
                            bg ? static_cast<COLORREF>(*bg)
                               : RGB(static_cast<uint8_t>(face.red()), static_cast<uint8_t>(face.green()),
                                     static_cast<uint8_t>(face.blue())));
}

void PlaySound(const char* event) {
  if (g_player != nullptr) {
    g_player(event);
  } else {
    PlayEventSound(event);
  }
}

COLORREF ColourOr(std::u16string_view name, COLORREF fallback) {
  const std::optional<ButtonColour> c = LookUpAlertAssistColour(name);
  return c ? static_cast<COLORREF>(*c) : fallback;
}

// Lets through just a bare file name, so the result lies directly in TemplatesFolder. The test
// runs on the converted name, the one that is joined. An empty result makes DressKey leave the key
// without a skin.
std::string TemplatePath(std::u16string_view file) {
  const std::string name = platform::U16ToCp1252(file);
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos) return {};
  return platform::JoinPath(TemplatesFolder, name);
}

QRect DialogUnitsToPixels(const QWidget& dialog, const LayoutRect& rect) {
  // The base units of the last font asked about (every screen has the same).
  static QFont font;
  static int baseX = 0, baseY = 0;
  // Measuring the font is repeated when a dialog asks with a different font; otherwise the stored
  // units serve.
  if (baseX == 0 || dialog.font() != font) {
    font = dialog.font();
    const QFontMetrics fm(font);
    // This is the Windows rule for the average character width, rounded to the nearest pixel. If
    // the 52 letters are 312 pixels wide, 312 / 26 = 12 and (12 + 1) / 2 = 6. With a height of 13,
    // a dialog of 531 by 417 units then becomes 796 by 677 pixels.
    baseX = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    baseY = fm.height();
  }
  return QRect(rect.x * baseX / 4, rect.y * baseY / 8, rect.width * baseX / 4, rect.height * baseY / 8);
}

// A skin has to be given the new face colour at once, while a plain key picks it up in paintEvent,
// which update() requests.
void ScreenKey::SetSelected(bool selected, COLORREF selectedColour) {
  selected_ = selected;
  selectedColour_ = selectedColour;
  if (skinned_) skin::SetSurfaceColors(this, selected ? selectedColour : face_, caption_);
  update();
}

void ScreenKey::paintEvent(QPaintEvent* event) {
  if (skinned_) {
    // A skinned key is left to the base class; the drawing below is for plain keys.
    QPushButton::paintEvent(event);
    return;
  }
  QPainter p(this);
  ColorButtonColors colours;
  InitColorButtonColors(&colours);
  SetColorButtonColors(caption_, selected_ ? selectedColour_ : face_, &colours);
  // The height is in tenths, so a text size of 14 becomes 140. A size of zero or less is drawn as
  // 1.
  colours.textHeight = static_cast<uint32_t>(std::max(textSize_, 1) * 10);
  DrawColorButton(MakeButtonDrawRecord(this, &p), colours, rounding_);
}

// ---- A screen ------------------------------------------------------------------------------

AlertAssistScreen* OpenScreen() { return g_screen; }

// Builds the window in a fixed order: font, handle and timer, controls at their default places,
// then Open to dress them. A null pointer to a control afterwards means this kind of screen lacks
// it.
AlertAssistScreen::AlertAssistScreen(QWidget* parent, WizardContext& context, bool summary)
    : QDialog(parent), context_(context), summary_(summary) {
  // The scan is bounded by the array, so a name that fills it without a terminator is still taken
  // whole.
  size_t length = 0;
  while (length < std::size(context.screenName) && context.screenName[length] != u'\0') ++length;
  section_.assign(context.screenName, length);
  kind_ = summary ? ScreenKind::kSummary : ScreenKindOf(section_);
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(8);
  // Must come before the first Place, because dialog units are measured from this font.
  setFont(font);
  setModal(true);
  // 1. The container, the cursor, the timer, the window, the toggles, the icon.
  skin::SubclassContainer(this);
  setCursor(Qt::ArrowCursor);
  // The timer and the clicks below address the screen through this handle, so it is made first.
  handle_ = shell::CreateWidgetHandle(this);
  SetTimer(handle_, kSecondTimer, 1000, nullptr);
  g_screen = this;
  setWindowIcon(StationIcon(summary ? kSummaryIcon : kScreenIcon));
  const AssistIni ini = AssistIni::AlertAssist();  // one reading for the whole opening
  // A non-empty ButtonName4 is what selects the four-button form of the Summary.
  const bool fourButtons = summary && !ini.Value(section_, u"ButtonName4", u"").empty();
  const Geometry g = DefaultGeometry(kind_, fourButtons);
  dialogId_ = g.dialogId;
  setObjectName(QString::number(dialogId_));
  resize(Place(*this, g.size).size());
  for (size_t i = 0; i < g.buttons.size(); ++i) {
    auto* key = new ScreenKey(this, summary ? kSummaryRounding : kScreenRounding);
    key->setObjectName(QString::number(kFirstButtonId + static_cast<int>(i) + 1));
    key->setGeometry(Place(*this, g.buttons[i]));
    // Keys refuse the focus so that a click does not take it from the text box.
    key->setFocusPolicy(Qt::NoFocus);
    const uint32_t n = static_cast<uint32_t>(i) + 1;
    // A click goes the same way as a WM_COMMAND sent from elsewhere, such as by CloseAlertAssist,
    // so Handle is the one place that checks ended_ and the button range.
    connect(key, &QPushButton::clicked, this, [this, n] { SendMessage(handle_, WM_COMMAND, kFirstButtonId + n, 0); });
    keys_.push_back(key);
  }
  if (HasArea(g.selection)) {
    selection_ = new QTextEdit(this);
    selection_->setObjectName(QString::number(kSelectionBoxId));
    selection_->setReadOnly(true);
    selection_->setGeometry(Place(*this, g.selection));
    SetTextColour(selection_, QPalette::Text, RGB(0, 0, 255));
  }
  if (HasArea(g.freeText)) {
    freeText_ = new QTextEdit(this);
    freeText_->setObjectName(QString::number(kFreeTextId));
    freeText_->setAcceptRichText(false);
    freeText_->setGeometry(Place(*this, g.freeText));
    // On the keyboard screen the entry changes through the key presses handled in Press, not by
    // typing into the box.
    freeText_->setReadOnly(kind_ == ScreenKind::kKeyboard);
    freeTextLabel_ = new QLabel(this);
    freeTextLabel_->setGeometry(Place(*this, g.label));
  }
  if (HasArea(g.banner)) {
    banner_ = new QLabel(this);
    banner_->setObjectName(QString::number(kBannerId));
    banner_->setAlignment(Qt::AlignCenter);
    banner_->setGeometry(Place(*this, g.banner));
  }
  for (int i = 0; i < 10; ++i) {
    if (!HasArea(g.headers[i])) continue;
    headers_[i] = new QLabel(this);
    headers_[i]->setObjectName(QString::number(kFirstColumnHeaderId + i));
    headers_[i]->setAlignment(Qt::AlignCenter);
    headers_[i]->setGeometry(Place(*this, g.headers[i]));
  }
  Open(ini);
}

AlertAssistScreen::~AlertAssistScreen() {
  // done has usually cleared this and stopped the timer already. The repeat here covers a screen
  // that is destroyed without being run, as ShowScreen does after an abandon.
  if (g_screen == this) g_screen = nullptr;
  KillTimer(handle_, kSecondTimer);
  skin::UnsubclassContainer(this);
  shell::DestroyWidgetHandle(handle_);
}

void AlertAssistScreen::Open(const AssistIni& ini) {
  // 2. The layout (not on the Summary screen).
  if (!summary_) {
    layout_.reset(new (std::nothrow) ScreenLayout{});
    // Running out of memory is logged but not fatal: the screen keeps its default geometry, as it
    // does when no layout was found.
    if (layout_ == nullptr) {
      LogError("calloc Error", __LINE__, __FILE_NAME__);
    } else {
      LoadScreenLayout(section_, *layout_);
      // An empty identifier marks a layout that was not loaded. Dropping it makes the null tests
      // below keep the default places.
      if (layout_->identifier[0] == '\0') layout_.reset();
    }
  }
  // 3. The text boxes' font.
  for (QTextEdit* box : {selection_, freeText_}) {
    if (box != nullptr) box->setFont(ArialTenths(box, kBoxFontPoints * 10, false));
  }
  // 4. The display keys.
  const ScreenDisplay d = ReadScreenDisplay(ini, section_);
  setWindowTitle(FromU16(d.caption));
  timeout_ = d.timeoutSeconds;
  // The Summary ignores the multi-select key, as its presses go to PressSummary, which has no
  // toggles.
  multiSelect_ = !summary_ && d.multiSelect;
  scrollingDisplay_ = d.scrollingDisplay;
  selectedColour_ = ColourOr(d.selectedColour, RGB(255, 0, 0));
  const int textSize = static_cast<int>(d.textSize);
  if (banner_ != nullptr) {
    banner_->setFont(ArialTenths(banner_, static_cast<int>(d.bannerSize), true));
    banner_->setText(FromU16(d.bannerText));
    SetTextColour(banner_, QPalette::WindowText, ColourOr(d.bannerColour, 0));
  }
  // 5. Banner, column headers and text boxes from the layout.
  auto placeOrHide = [this](QWidget* w, const LayoutRect& r) {
    if (w == nullptr) return;
    // In a layout a rectangle without area means hidden, whereas without a layout the control
    // stays where the constructor put it.
    if (HasArea(r)) {
      w->setGeometry(Place(*this, r));
      w->show();
    } else {
      w->hide();
    }
  };
  if (layout_ != nullptr) placeOrHide(banner_, layout_->banner);
  for (int i = 0; i < 10 && !summary_; ++i) {
    if (headers_[i] == nullptr) continue;
    headers_[i]->setFont(ArialTenths(headers_[i], static_cast<int>(d.columnHeaderSize), true));
    headers_[i]->setText(FromU16(d.columnHeaderTexts[i]));
    SetTextColour(headers_[i], QPalette::WindowText, ColourOr(d.columnHeaderColours[i], 0));
    if (layout_ != nullptr) placeOrHide(headers_[i], layout_->columns[i]);
  }
  if (layout_ != nullptr) {
    placeOrHide(selection_, layout_->selections[0]);
    placeOrHide(freeText_, layout_->selections[1]);
  }
  if (freeText_ != nullptr && !freeText_->isReadOnly()) {
    // _DEFAULT keeps the palette's own colour. An unknown name, in contrast, gives white for the
    // background and black for the text.
    if (d.textboxBackground != u"_DEFAULT") SetTextColour(freeText_, QPalette::Base, ColourOr(d.textboxBackground, 0xFFFFFF));
    if (d.textboxText != u"_DEFAULT") SetTextColour(freeText_, QPalette::Text, ColourOr(d.textboxText, 0));
  } else if (freeText_ != nullptr) {
    SetTextColour(freeText_, QPalette::Text, RGB(0, 0, 255));
  }
  // 6. The TextScreen's starting text.
  if (kind_ == ScreenKind::kText && freeText_ != nullptr) {
    freeText_->setPlainText(FromU16(d.initialText));
    freeTextLabel_->setText(FromU16(d.caption));
    // Connected after the starting text is set, so that text is not cut until the first change.
    connect(freeText_, &QTextEdit::textChanged, this, [this] {
      const QString text = freeText_->toPlainText();
      // Setting the text fires textChanged again; the second call finds 512 characters and stops
      // there.
      if (text.size() > kFreeTextLimit) freeText_->setPlainText(text.left(kFreeTextLimit));
    });
  }
  // 7. The layout's dialog size, grown by the frame (Qt sizes the client) plus 10 by 5.
  if (layout_ != nullptr && HasArea(layout_->dialog)) {
    const QRect r = Place(*this, layout_->dialog);
    resize(r.width() + 10, r.height() + 5);
  }
  // 8. The buttons.
  for (uint32_t n = 1; n <= keys_.size(); ++n) {
    ScreenKey* key = keys_[n - 1];
    // Taken before DressKey, so that a skinned key can be put back to its planned size when the
    // layout does not place it.
    const QSize designed = key->size();
    const ScreenButton b = ReadScreenButton(ini, section_, n);
    DressKey(this, key, b, textSize);
    // Hidden keys are kept out because placeOrHide would show them again.
    if (layout_ != nullptr && !b.hidden) {
      placeOrHide(key, layout_->buttons[n - 1]);
    } else if (key->Skinned()) {
      key->resize(designed);
    }
  }
  // 9. The selection box.
  ShowSelection();
  // 10. The background.
  SetScreenBackground(this, d.backgroundColour);
}

void AlertAssistScreen::ShowSelection() {
  if (selection_ == nullptr) return;
  const std::u16string summary(context_.summary, std::char_traits<char16_t>::length(context_.summary));
  const std::u16string head = summary_ ? u"\r\nABOUT TO ACTIVATE:\r\n\r\n" : u"ALERT SELECTION:\r\n\r\n";
  // The summary uses Windows line ends, which are turned into plain newlines for the text box.
  selection_->setPlainText(FromU16(head + summary).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  // Scrolls to the end, where the latest choices of a long summary stand.
  selection_->verticalScrollBar()->setValue(selection_->verticalScrollBar()->maximum());
}

LRESULT AlertAssistScreen::Handle(UINT msg, WPARAM wParam, LPARAM) {
  // Once done has run, late clicks, timer ticks and close commands are swallowed, so they cannot
  // act on a screen that is ending.
  if (ended_) return 0;
  switch (msg) {
    case WM_TIMER:
      Tick();
      return 0;
    case WM_CLOSE:
      done(0);
      return 0;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of a system command itself, so they are masked off before
      // the comparison with SC_CLOSE (0xF060).
      if ((wParam & 0xFFF0) == 0xF060) done(0);  // Close only
      return 0;
    case WM_COMMAND: {
      const int id = static_cast<int>(wParam & 0xFFFF);
      if (id == kCloseCommand) {
        done(0);
      } else if (id > kFirstButtonId && id <= kFirstButtonId + static_cast<int>(keys_.size())) {
        const uint32_t n = static_cast<uint32_t>(id - kFirstButtonId);
        summary_ ? PressSummary(n) : Press(n);
      }
      return 0;
    }
    default:
      return 0;
  }
}

// Runs once a second. The countdown object lives for one tick, so the time left is copied in from
// timeout_ and back out. Press does not refill timeout_, so time spent on toggles or on a keyboard
// entry counts against the same limit.
void AlertAssistScreen::Tick() {
  ScreenCountdown countdown{timeout_};
  bool keypress = false;
  const bool out = countdown.Tick(keypress);
  timeout_ = countdown.left;
  if (keypress) PlaySound("keypress");
  if (out) done(0);
}

// Every way of ending the screen meets here, including Escape, which Qt turns into done(0). ended_
// lets the first result stand, and g_screen is cleared at once so that OpenScreen no longer
// returns a screen that is closing.
void AlertAssistScreen::done(int result) {
  if (ended_) return;
  ended_ = true;
  if (g_screen == this) g_screen = nullptr;
  KillTimer(handle_, kSecondTimer);
  QDialog::done(result);
}

void AlertAssistScreen::MessageLimit() {
  MessageLimitBox();
  done(0);
}

bool AlertAssistScreen::ActivationTemplate(const ScreenButton& button) {
  // Template numbers in the ini start at 1 and zero means none; ActivateTemplate below is given
  // the number less one, so 1 becomes 0.
  if (button.activationTemplate <= 0) return false;
  const std::u16string question = platform::FormatW(u"%s: %s", Text(kTextAboutToActivate), button.caption);
  // The second button, Cancel, is the default, so pressing Enter by reflex does not activate.
  if (platform::MessageBoxU16(handle_, question, Text(kTextWarning),
                              MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2 | MB_SYSTEMMODAL) != IDOK) {
    return false;
  }
  // Demo mode leaves out the log entry; the template call below is made either way.
  if (!IsDemoModeOn()) {
    WriteSystemLog(1, 0, platform::FormatW(u"%s: %s", Text(kTextAlertAssist), button.caption).c_str());
  }
  ActivateTemplate(nullptr, static_cast<uint32_t>(button.activationTemplate - 1), 0);
  platform::MessageBoxU16(handle_, Text(kTextActivationSent), Text(kTextAlertAssist),
                          MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL);
  return true;
}

// Handles a key on an ordinary screen. Ending the dialog with n tells the run which button was
// pressed; returning without done keeps the screen open, as for an inactive key, a toggle or a
// typed character.
void AlertAssistScreen::Press(uint32_t n) {
  const AssistIni ini = AssistIni::AlertAssist();  // one reading for the whole press
  const ScreenButton b = ReadScreenButton(ini, section_, n);
  // 1, 2.
  if (!b.active) {
    PlaySound("invalid");
    return;
  }
  PlaySound("keypress");
  // Cleared on each active press so that text from an earlier screen is not carried along with
  // this one.
  context_.freeText[0] = u'\0';
  context_.displayText[0] = u'\0';
  // 3.
  ActivationTemplate(b);
  // 4. The keyboard.
  if (kind_ == ScreenKind::kKeyboard) {
    const std::u16string entry = freeText_ != nullptr ? activation_ui::ToU16(freeText_->toPlainText()) : u"";
    // Back leaves without applying what was typed.
    if (n == kKeyboardBack) {
      done(static_cast<int>(n));
    } else if (n == kKeyboardContinue) {
      // A result of -1 means the message limit was hit. MessageLimit then ends the screen with 0,
      // not with the button number.
      if (ApplyKeyboardEntry(ini, section_, entry, context_) == -1) {
        MessageLimit();
      } else {
        done(static_cast<int>(n));
      }
    } else if (freeText_ != nullptr) {
      // The other keys replace the entry with its next state and keep the keyboard open.
      freeText_->setPlainText(FromU16(KeyboardEntryAfter(ini, section_, entry, n)));
    }
    return;
  }
  // 5. The TextScreen.
  if (kind_ == ScreenKind::kText && freeText_ != nullptr) {
    std::u16string text = activation_ui::ToU16(freeText_->toPlainText());
    if (text.size() > 4095) text.resize(4095);
    // The text goes to one of two places: the scrolling display or the free text. Both were
    // emptied above, so the other stays empty.
    if (scrollingDisplay_) {
      platform::CopyU16(context_.displayText, sizeof context_.displayText,
                        std::u16string_view(text).substr(0, kDisplayTextLength));
    } else {
      platform::CopyU16(context_.freeText, sizeof context_.freeText,
                        std::u16string_view(text).substr(0, kFreeTextLength));
    }
  }
  // 6. Multi-select.
  if (multiSelect_) {
    // A key without a next screen is a toggle, and one with a next screen finishes the choice.
    // Pressing 2 and 5 and then a key that leads on applies both; pressing 2 twice leaves it off.
    const std::u16string next = ini.Value(section_, NumberedKey(u"ButtonNextScreen", n), u"");
    if (next.empty()) {
      if (n <= toggles_.size()) {
        toggles_[n - 1] = !toggles_[n - 1];
        keys_[n - 1]->SetSelected(toggles_[n - 1], selectedColour_);
      }
      return;
    }
    // Going back drops the toggles instead of applying them to the context.
    if (platform::EqualsNoCase(next, u"back")) {
      toggles_.fill(false);
    } else if (ApplyToggledButtons(ini, section_, toggles_.data(), static_cast<uint32_t>(keys_.size()), context_) ==
               -1) {
      MessageLimit();
      return;
    }
  }
  // 7.
  done(static_cast<int>(n));
}

// Handles a key on the Summary: it adds the button's own keys to the selection, activates if the
// button asks for it, and leaves if there is a next screen. Without one the Summary stays open for
// another press.
void AlertAssistScreen::PressSummary(uint32_t n) {
  const AssistIni ini = AssistIni::AlertAssist();
  const ScreenButton b = ReadScreenButton(ini, section_, n);
  if (!b.active) {
    PlaySound("invalid");
    return;
  }
  PlaySound("keypress");
  ActivationTemplate(b);
  WizardSelection& s = context_.selection;
  // Must precede the activation, which should include what this button adds.
  if (ApplyButtonKeys(ini, section_, n, s, 0) == -1) {
    MessageLimit();
    return;
  }
  const uint32_t mode = SummaryModeOf(ini.Value(section_, NumberedKey(u"ButtonActivate", n), u""));
  // The repetition changes the message text in the selection itself, so a second press on the same
  // Summary would repeat the already repeated text. repeatUsed_ limits it to once per screen.
  if ((mode & kWizardMassNotification) != 0 && !repeatUsed_) {
    RepeatMessageText(s, ini.Number(section_, NumberedKey(u"ButtonPlexnoteRepeat", n), u"0"));
    repeatUsed_ = true;
  }
  // Mode 0 is a button that does not activate, such as one that just leads to another screen.
  if (mode != 0 && ActivateWizardSelection(handle_, context_, mode) == 1) {
    platform::MessageBoxU16(handle_, Text(kTextActivationSent), Text(kTextVarnett), MB_OK | MB_ICONINFORMATION);
  }
  // Writes a zero just behind the last voice message; a full list has no room for it and is left
  // alone.
  if (s.voiceMessageCount < std::size(s.voiceMessages)) s.voiceMessages[s.voiceMessageCount] = 0;
  if (!ini.Value(section_, NumberedKey(u"ButtonNextScreen", n), u"").empty()) done(static_cast<int>(n));
}

}  // namespace alert_assist_ui

// ---- The run ------------------------------------------------------------------------------------

using alert_assist_ui::AlertAssistScreen;

namespace {

int32_t ShowScreen(HWND owner, WizardContext& context, bool summary) {
  // The screen lives on the stack, so its timer and handle are gone when this returns.
  AlertAssistScreen screen(shell::WidgetForHandle(owner), context, summary);
  // An abandoned run opens no further screen; 0 is the same result as a closed one.
  if (alert_assist_ui::g_abandoned) return 0;
  return screen.exec();
}

}  // namespace

int32_t AlertAssistScreenProc(HWND owner, WizardContext& context) { return ShowScreen(owner, context, false); }
int32_t AlertAssistSummaryProc(HWND owner, WizardContext& context) { return ShowScreen(owner, context, true); }

void SetAlertAssistSoundPlayer(int (*player)(const char*)) { alert_assist_ui::g_player = player; }

bool AlertAssistRunning() { return alert_assist_ui::g_running; }

// Ends a run from outside, for instance on a logout. The flag is set before the close commands so
// that the loop finds it once the dialog returns, and so that no new screen opens. Outside a run
// nothing happens, which keeps the flag from staying set.
void CloseAlertAssist() {
  if (!alert_assist_ui::g_running) return;
  alert_assist_ui::g_abandoned = true;
  if (AlertAssistScreen* screen = alert_assist_ui::g_screen) SendMessage(screen->Handle(), WM_COMMAND, alert_assist_ui::kCloseCommand, 0);
  if (HWND staging = StagingWindow()) SendMessage(staging, WM_COMMAND, alert_assist_ui::kCloseCommand, 0);
}

void RunAlertAssist() {
  using namespace alert_assist_ui;
  // The dialogs below keep handling events, so a second call can arrive while a run is open; it is
  // ignored.
  if (g_running) return;
  // 1. The history store.
  std::unique_ptr<WizardRun> run(new (std::nothrow) WizardRun{});
  if (run == nullptr) {
    LogError("Memory Allocation Error", __LINE__, __FILE_NAME__);
    return;
  }
  // Resets both flags however the function is left, so that a later run can start.
  struct Running {
    Running() { g_running = true, g_abandoned = false; }
    ~Running() { g_running = false, g_abandoned = false; }
  } running;
  const WizardRunServices services{.playSound = [](const char* e) { PlaySound(e); }, .messageLimit = MessageLimitBox};
  // 2.
  run->initial = AssistIni::AlertAssist().Value(u"General", u"InitialScreen", u"");
  run->current = run->initial;
  // 3. A logout or shutdown (the main window gone) ends the whole run.
  const HWND owner = MainWindow;
  // A null main window at the start does not count as gone; otherwise a run without one would end
  // before its first screen.
  const auto ended = [owner] { return g_abandoned || (owner != nullptr && MainWindow != owner); };
  while (!ended()) {
    BeginWizardPass(*run, services);
    const ScreenName name = ClassifyScreenName(run->current);
    const bool initial = IsInitialScreen(*run);
    int32_t result = 0;
    // These names open a window of their own and give no button number, so FinishWizardStep is
    // skipped for them.
    if (name.reserved == ReservedScreen::kManual || name.reserved == ReservedScreen::kPublicAddress ||
        name.reserved == ReservedScreen::kSystemAlarm) {
      if (name.reserved == ReservedScreen::kManual) {
        if (HasActivationRights()) {
          ShowManualActivation(MainWindow);
        } else {
          AccessDenied(MainWindow);
        }
      } else if (name.reserved == ReservedScreen::kPublicAddress) {
        OpenLivePublicAddress(run->current, run->context.selection);
      } else {
        ShowWizardSystemAlarmWindow();
      }
      // If the initial screen is itself such a window, the run ends here, as returning to it would
      // open it again without end. From a later screen the run returns to the initial one.
      if (initial) break;
      run->current = run->initial;
      continue;
    }
    if (name.kind == ScreenKind::kStaging) {
      result = StagingDialogProc(MainWindow);
    } else if (name.kind == ScreenKind::kSummary) {
      result = AlertAssistSummaryProc(MainWindow, run->context);
      // Whatever button ended the Summary, the gathered text and selection are wiped, so the next
      // pass does not start with old choices.
      run->summary[0] = u'\0';
      std::memset(&run->selection, 0, sizeof run->selection);
    } else if (name.kind != ScreenKind::kNone) {
      result = AlertAssistScreenProc(MainWindow, run->context);
    } else if (name.reserved == ReservedScreen::kExit || initial) {
      // Exit ends the run. So does an initial name that matches no screen, since falling back to
      // it would loop forever.
      break;
    } else {
      // A later name that matches no screen sends the run back to its start.
      run->current = run->initial;
      continue;
    }
    // Tested again because the dialog may have closed through a logout, and its result must then
    // not be applied.
    if (ended()) break;
    // The ini is read afresh after the screen, and result is the button that ended it, or 0 for a
    // close or timeout.
    if (!FinishWizardStep(AssistIni::AlertAssist(), *run, result, services)) break;
  }
}
