/*
 * Runs the operator's hot-key window: clicks, menu actions and messages from elsewhere in the
 * station all arrive at one window handle and pass through OnMessage, which hands commands to
 * Command. A key press there either activates the key's record or, in Program Mode, opens the
 * editor on a copy of it. Tick, driven once a second by WM_TIMER, counts down the blink and the
 * Program Mode time, while Reload rebuilds captions, rights and colours from the screen settings.
 * Commands may block on a question or an editor, so Close only withdraws and hides the window and
 * leaves deletion to the last running command.
 */
#include "station/activation/ui/hot_keys_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/activate_record.h"
#include "station/activation/side_output_services.h"
#include "station/activation/ui/activation_windows.h"
#include "station/activation/ui/mass_notification_openers.h"
#include "station/activation/ui/template_editor.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/event_sounds.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"

using activation_ui::FromU16;
using activation_ui::UiText;

namespace {

// UI texts.
constexpr int kTextQuit = 6;
constexpr int kTextManualActivation = 17;
constexpr int kTextPaVoip = 18;
constexpr int kTextWarning = 30;
constexpr int kTextAccessDenied = 31;
constexpr int kTextError = 32;
constexpr int kTextCancelAll = 42;
constexpr int kTextSendPlexnote = 44;
constexpr int kTextCommMonitor = 248;
constexpr int kTextProgramMode = 351;
constexpr int kTextCancelPoll = 352;
constexpr int kTextPlexnote = 353;
constexpr int kTextTitle = 354;
constexpr int kTextProgramModeWarning = 355;
constexpr int kTextAboutToChangeHotkey = 572;

// Pictures.
constexpr int kWindowIcon = 398;
// Each pair is the lit and the resting activity picture; ShowPicture picks the pair by
// otherFamilies_.
constexpr int kActiveOtherFamilies = 212, kIdleOtherFamilies = 213;
constexpr int kActive = 250, kIdle = 249;
constexpr int kCancelIconOtherFamilies = 214, kCancelIcon = 253;
constexpr int kPaIcon = 208, kPlexnoteIcon = 174;
// A COLORREF holds red in its low byte, so 255 is pure red.
constexpr COLORREF kPaTextColour = 255;

// Set by the constructor and cleared by Close, so it can already be null while a closing window
// still waits for its command to return.
HotKeysWindow* g_window = nullptr;

COLORREF SystemButtonFace() {
  const QColor c = QApplication::palette().color(QPalette::Button);
  return RGB(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

// Unpacks red from the low byte, then green, then blue: 0x00FF8000 becomes red 0, green 128, blue
// 255.
QColor FromRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A button template named by ActivationMenu.ini, which comes from other
// stations: only a plain file name of the templates folder; any other name
// gives no file (the button keeps the kit's plain look).
std::string TemplatePath(std::u16string_view file) {
  // The name is converted before it is tested, so the check sees the very bytes that are joined to
  // the folder.
  const std::string name = platform::U16ToCp1252(file);
  // The two dot names contain no separator and need their own test; "../x/blue.3bt" is caught by
  // its slash.
  if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) return {};
  return platform::ResolveDataPath(TemplatesFolder, name);
}
// For the file names written in this code, which skip the check made on names from the settings.
std::string TemplatePath(const char* file) { return platform::ResolveDataPath(TemplatesFolder, file); }

// A hot key: an owner-drawn colour button until a button template skins it.
class ColourKey : public QPushButton {
 public:
  explicit ColourKey(QWidget* parent) : QPushButton(parent) {}
  void SetColours(COLORREF face, COLORREF text) {
    face_ = face;
    text_ = text;
    update();
  }
  // Reload passes false once a template is loaded; paintEvent then leaves the drawing to
  // QPushButton instead of the colour button.
  void SetPlain(bool plain) {
    plain_ = plain;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (!plain_) {
      QPushButton::paintEvent(event);
      return;
    }
    QPainter p(this);
    ColorButtonColors colours;
    InitColorButtonColors(&colours);
    SetColorButtonColors(text_, face_, &colours);
    DrawColorButton(MakeButtonDrawRecord(this, &p), colours, 0);
  }

 private:
  bool plain_ = true;
  COLORREF face_ = 0;
  COLORREF text_ = RGB(255, 255, 0);
};

// PA, Plexnote and Cancel All: icon buttons until their template skins them
// (a skin paints through its own filter).
class IconKey : public QPushButton {
 public:
  IconKey(QWidget* parent, int iconId, COLORREF textColour)
      : QPushButton(parent), icon_(iconId), textColour_(textColour) {}
  void SetIcon(int iconId) { icon_ = iconId; }

 protected:
  // Reads text() at each paint, so a caption changed by the language binding shows without being
  // stored here.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    DrawIconButton(MakeButtonDrawRecord(this, &p), icon_, activation_ui::ToU16(text()), textColour_);
  }

 private:
  int icon_;
  COLORREF textColour_;
};

// The active flag matters only when the bitmap is missing; otherwise the resource id alone decides
// the picture.
QPixmap ActivityPicture(int resourceId, bool active) {
  QPixmap picture = StationBitmap(resourceId);
  if (!picture.isNull()) return picture;
  // The drawn stand-by of a missing bitmap: a lamp, lit while active.
  picture = QPixmap(40, 40);
  // A new QPixmap has undefined contents, so it is cleared before the lamp is drawn on it.
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(active ? QColor(255, 40, 20) : QColor(90, 90, 90));
  p.drawEllipse(QRectF(5, 5, 30, 30));
  return picture;
}

void RestoreMainWindow() {
  QWidget* main = shell::WidgetForHandle(MainWindow);
  if (main != nullptr && main->isMinimized()) main->showMaximized();
}

// Cancel is the default button, so a stray Enter refuses; any result but IDOK counts as a refusal.
bool AskOkCancel(HWND owner, std::u16string_view text) {
  return platform::MessageBoxU16(owner, text, u_strings[kTextWarning],
                                 MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDOK;
}

void AccessDenied(HWND owner) {
  platform::MessageBoxU16(owner, u_strings[kTextAccessDenied], u_strings[kTextError], MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

// Order matters here: the handle exists before any control can send to it, the settings record and
// the RTU families are read before the buttons that depend on them, and Reload comes last because
// it touches the keys, groups, list, status line and picture.
HotKeysWindow::HotKeysWindow(QWidget* parent) : QDialog(parent) {
  g_window = this;
  // The callback keeps a bare this, so the handle must not outlive the window; the destructor
  // destroys it.
  handle_ = platform::CreateWindowHandle(
      [this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT { return OnMessage(msg, wParam, lParam); });
  shell::RegisterWidgetHandle(handle_, this);
  SetStationWindowHandle(StationWindow::kHotKeys, handle_);
  SetLinkWindowHandle(LinkWindow::kHotKeys, handle_);

  // 1. The container, the icon, the settings record.
  skin::SubclassContainer(this);
  setWindowIcon(StationIcon(kWindowIcon));
  ui_text::BindWindowTitle(this, kTextTitle);
  {
    auto settings = std::make_unique<BaseRecord>();
    BaseRecord* rec = settings.get();
    // Only a complete record is believed. After a short or failed read plexnoteServer_ stays false
    // and the Plexnote button stays disabled.
    if (read_base(&rec) == kBaseRecordSize) {
      plexnoteServer_ = rec->ipServerKind == 1 &&
                        !platform::FieldText(rec->massNotificationUser, sizeof rec->massNotificationUser).empty();
    }
  }
  blinkSeconds_ = 0;
  editing_ = false;
  programSeconds_ = 0;

  // 3. The station's RTU families.
  otherFamilies_ = HasOtherRtuFamilies();

  auto* grid = new QGridLayout(this);
  auto* menuBar = new QMenuBar(this);
  // Menu actions and buttons send WM_COMMAND instead of calling a method, so they meet the same
  // closing check, busy count and rights tests in Command as a message from elsewhere.
  const auto addAction = [&](int id, int text) {
    QAction* action = menuBar->addAction(QString());
    ui_text::BindAction(action, text);
    connect(action, &QAction::triggered, this, [this, id] { SendMessage(handle_, WM_COMMAND, id, 0); });
  };
  addAction(kHotKeyManualActivation, kTextManualActivation);
  addAction(kHotKeyCancelPoll, kTextCancelPoll);
  addAction(kHotKeyExit, kTextQuit);
  grid->setMenuBar(menuBar);

  for (uint32_t g = 0; g < kHotKeyGroups; ++g) {
    auto* box = new QGroupBox(this);
    box->setObjectName(QString::number(kHotKeyGroupFirstId + g));
    auto* column = new QVBoxLayout(box);
    for (uint32_t i = 0; i < 10; ++i) {
      // Keys are numbered from 1 down each column: group index 2, row index 3 gives key 24, whose
      // id is 3005 + 23 = 3028.
      const uint32_t n = g * 10 + i + 1;
      auto* key = new ColourKey(box);
      key->setObjectName(QString::number(kHotKeyFirstId + n - 1));
      key->setMinimumSize(130, 34);
      connect(key, &QPushButton::clicked, this,
              [this, n] { SendMessage(handle_, WM_COMMAND, kHotKeyFirstId + n - 1, 0); });
      column->addWidget(key);
      // The array is indexed from 0, so key n sits at n - 1 here and in the colour arrays.
      keys_[n - 1] = key;
    }
    groups_[g] = box;
    grid->addWidget(box, 0, static_cast<int>(g), 2, 1);
  }

  auto* side = new QVBoxLayout;
  const auto sideButton = [&](int id, int icon, COLORREF textColour) {
    auto* button = new IconKey(this, icon, textColour);
    button->setObjectName(QString::number(id));
    button->setMinimumSize(170, 44);
    connect(button, &QPushButton::clicked, this, [this, id] { SendMessage(handle_, WM_COMMAND, id, 0); });
    side->addWidget(button);
    return button;
  };
  pa_ = sideButton(kHotKeyPaId, kPaIcon, kPaTextColour);
  plexnote_ = sideButton(kHotKeyPlexnoteId, kPlexnoteIcon, RGB(0, 0, 0));
  // The icon needs otherFamilies_, which is why the families are read before the side buttons are
  // built.
  cancelAll_ = sideButton(kHotKeyCancelAllId, otherFamilies_ ? kCancelIconOtherFamilies : kCancelIcon, RGB(0, 0, 0));
  picture_ = new QLabel(this);
  picture_->setObjectName(QString::number(kHotKeyPictureId));
  side->addWidget(picture_, 0, Qt::AlignHCenter);
  status_ = new QLabel(this);
  status_->setObjectName(QString::number(kHotKeyStatusId));
  status_->setWordWrap(true);
  // 4. The status line's font.
  status_->setFont(CreateScaledFont(this, "Arial", 100, 0, kFontBold, 1));
  side->addWidget(status_);
  listLabel_ = ui_text::NewLabel(kTextCommMonitor, this);
  listLabel_->setObjectName(QString::number(kHotKeyListLabelId));
  side->addWidget(listLabel_);
  list_ = new QListWidget(this);
  list_->setObjectName(QString::number(kHotKeyListId));
  side->addWidget(list_, 1);
  programMode_ = new QCheckBox(this);
  ui_text::BindButton(programMode_, kTextProgramMode);
  programMode_->setObjectName(QString::number(kHotKeyProgramModeId));
  // The clicked signal fires only for the user's own click, not for setChecked, so the code can
  // tick or clear the box without starting another command.
  connect(programMode_, &QCheckBox::clicked, this, [this] { SendMessage(handle_, WM_COMMAND, kHotKeyProgramModeId, 0); });
  side->addWidget(programMode_);
  grid->addLayout(side, 0, static_cast<int>(kHotKeyGroups), 2, 1);
  for (QLabel* label : {status_, listLabel_}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
  }

  // 2., 7. - 9. Texts and the three side buttons (their texts and captions
  // again after a language change).
  const auto skinSide = [&](QPushButton* button, const char* file, const char* picture, int text, int caption) {
    // The button is subclassed first, then given its template and picture, and its texts last.
    skin::SubclassButton(this, button);
    skin::LoadTemplate(button, TemplatePath(file));
    skin::SetPicture(button, TemplatePath(picture));
    // The binding outlives this constructor, so it captures the button and the text numbers by
    // value. It sets both the button's own text, used by IconKey, and the skin's caption.
    ui_text::Bind(button, [button, text, caption] {
      button->setText(UiText(text));
      skin::SetCaption(button, u_strings[caption]);
    });
  };
  skinSide(pa_, "pa.3bt", "pa.ico", kTextPaVoip, kTextPaVoip);
  skinSide(plexnote_, "plexnote.3bt", "Plexnote.ico", kTextSendPlexnote, kTextPlexnote);
  skinSide(cancelAll_, "cancel.3bt", "cancel.ico", kTextCancelAll, kTextCancelAll);
  // Public address is offered only on a station that is not a client, has a radio or IP link
  // channel and has other RTU families.
  pa_->setVisible(IsClientStation == 0 && (HasRadioChannel() || HasIpLinkChannel()) && otherFamilies_);
  plexnote_->setEnabled(PlexnoteConfigured());

  // 6. and 10. - 11.: the colours, captions and looks of ActivationMenu.ini.
  Reload();
}

// Repeats the withdrawal done by Close for a window destroyed without it. Each shared slot is
// cleared only if it still holds this window, because a newer window may have registered itself in
// the meantime.
HotKeysWindow::~HotKeysWindow() {
  skin::UnsubclassContainer(this);
  if (g_window == this) g_window = nullptr;
  if (StationWindowHandle(StationWindow::kHotKeys) == handle_) {
    SetStationWindowHandle(StationWindow::kHotKeys, nullptr);
  }
  if (LinkWindowHandle(LinkWindow::kHotKeys) == handle_) SetLinkWindowHandle(LinkWindow::kHotKeys, nullptr);
  if (ActiveModelessWindow == handle_) ActiveModelessWindow = nullptr;
  // The widget is unregistered before the handle is destroyed, so a lookup by handle no longer
  // finds an object that is going away.
  shell::RegisterWidgetHandle(handle_, nullptr);
  platform::DestroyWindowHandle(handle_);
}

bool HotKeysWindow::PlexnoteConfigured() const { return plexnoteServer_; }

// Brings the window in line with the screen settings, the hot-key table and the current user. It
// also empties the list, the status line and the picture, but leaves the countdowns and the
// Program Mode box alone. Key rights are taken from CurrentUser at this moment, so a change of
// user shows only after another reload.
void HotKeysWindow::Reload() {
  list_->clear();
  SetStatus(u"");
  ShowPicture(false);
  const HotKeyScreen screen = ReadHotKeyScreen();
  for (uint32_t n = 1; n <= kHotKeyCount; ++n) {
    auto* key = static_cast<ColourKey*>(keys_[n - 1]);
    if (key == nullptr) break;
    key->setEnabled(HotKeyAllowed(CurrentUser, n));
    const HotKeyLook& look = screen.keys[n - 1];
    const std::u16string name = ActivationName(HotKeyTable[n - 1]);
    bool skinned = false;
    // With a template the name becomes the skin's caption; without one it is the button's own
    // text. EditKey makes the same choice when it refreshes a name.
    if (!look.templateFile.empty()) {
      skin::SubclassButton(this, key);
      skin::LoadTemplate(key, TemplatePath(look.templateFile));
      skin::SetCaption(key, name);
      skinned = true;
    } else {
      key->setText(FromU16(name));
    }
    key->SetPlain(!skinned);
    // An unknown colour name gives no value and the key keeps the colour it had, which is 0
    // (black) when the window has just been built.
    if (look.colour.has_value()) {
      buttonColour_[n - 1] = *look.colour;
      // The default colour name leaves the template's own surface colours in place; another known
      // name overrides them.
      if (skinned && platform::U16ToCp1252(look.colourName) != kDefaultColourName) {
        skin::SetSurfaceColors(key, *look.colour, look.textColour);
      }
    }
    // A skinned key takes the text colour read with its look, while a plain key derives one from
    // its face so the name stays readable: a yellow face gets near-black text.
    textColour_[n - 1] = skinned ? look.textColour : HotKeyTextColourForFace(buttonColour_[n - 1]);
    key->SetColours(buttonColour_[n - 1], textColour_[n - 1]);
  }
  for (uint32_t g = 0; g < kHotKeyGroups; ++g) groups_[g]->setTitle(FromU16(screen.groupCaptions[g]));
  normalColour_ = screen.normalColour;
  programColour_ = screen.programColour;
  ApplyBackground();
}

// Picks the Program Mode or the normal colour by the check box, so callers must set the box first.
// A colour missing from the settings falls back to the system button face.
void HotKeysWindow::ApplyBackground() {
  const bool program = programMode_->isChecked();
  const std::optional<ButtonColour> colour = program ? programColour_ : normalColour_;
  const COLORREF background = colour.value_or(SystemButtonFace());
  // The colour is given twice: to the skin's container setting and to the Qt palette that fills
  // the window itself.
  skin::SetContainerSetting(this, skin::kContainerBackground, background);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, FromRef(background));
  setPalette(palette);
  setAutoFillBackground(true);
  update();
}

void HotKeysWindow::ShowPicture(bool active) {
  // Tick inverts this flag to blink, so every change of the picture has to go through this method.
  activeShown_ = active;
  const int id = otherFamilies_ ? (active ? kActiveOtherFamilies : kIdleOtherFamilies) : (active ? kActive : kIdle);
  picture_->setPixmap(ActivityPicture(id, active));
}

// Longer texts are cut to 254 UTF-16 units.
void HotKeysWindow::SetStatus(const std::u16string& text) { status_->setText(FromU16(text.substr(0, 254))); }

void HotKeysWindow::AppendLine(const char16_t* text) {
  list_->addItem(FromU16(platform::FieldTextU16(text, 1024)));
  // Makes the newest line the current row, so the list follows the progress as lines arrive.
  list_->setCurrentRow(list_->count() - 1);
}

LRESULT HotKeysWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_TIMER:
      Tick();
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_COMMAND:
      // The command id is in the low 16 bits of wParam; the upper bits are ignored.
      Command(static_cast<int>(wParam & 0xFFFF));
      return 0;
    case kHotKeyReloadMessage:
      Reload();
      return 0;
    case kProgressLineMessage:
      // With wParam 1 the line is a heap string whose ownership passes to this window, and it is
      // freed here. Otherwise lParam is a borrowed pointer that is read during the call only, so
      // the sender must keep the text alive until then.
      if (wParam == 1) {
        const std::unique_ptr<std::u16string> line = platform::TakeOwned<std::u16string>(lParam);
        if (line) AppendLine(line->c_str());
      } else if (lParam != 0) {
        AppendLine(reinterpret_cast<const char16_t*>(lParam));
      }
      return 0;
    default:
      return 0;
  }
}

// Single entry for keys, buttons and menu. The checks on rights and on disabled keys sit here
// because a WM_COMMAND can arrive without any click.
void HotKeysWindow::Command(int id) {
  if (closing_) return;
  // A close that arrives while a command waits for the operator (a question,
  // the editor) deletes the window only once the command has returned.
  struct Busy {
    HotKeysWindow* w;
    // Counts instead of setting a flag: a command waiting in a dialog still lets messages in, so a
    // second one can run inside the first, and only the outermost, taking busy_ from 1 to 0, may
    // delete the window.
    explicit Busy(HotKeysWindow* window) : w(window) { ++w->busy_; }
    ~Busy() {
      if (--w->busy_ == 0 && w->closing_) w->deleteLater();
    }
  } busy(this);
  RestoreMainWindow();
  if (id >= kHotKeyFirstId && id < kHotKeyFirstId + static_cast<int>(kHotKeyCount)) {
    // Id 3005 is key 1 and id 3011 is key 7.
    const auto n = static_cast<uint32_t>(id - kHotKeyFirstId + 1);
    // Qt blocks clicks on a disabled button but not a message carrying its id, so the user's right
    // is enforced here too.
    if (!keys_[n - 1]->isEnabled()) return;
    if (programMode_->isChecked()) {
      EditKey(n);
    } else {
      PressKey(n);
    }
    return;
  }
  switch (id) {
    case kHotKeyProgramModeId:
      ProgramModeClicked();
      break;
    case kHotKeyManualActivation:
      if (CurrentUserHasRight(UserRight::kManualActivation)) {
        ShowManualActivation(handle_);
      } else {
        AccessDenied(handle_);
      }
      break;
    case kHotKeyCancelAllId:
      CancelAll();
      break;
    case kHotKeyExit:
      // Posted, not sent, so the close is handled after this command has returned.
      PostMessage(handle_, WM_CLOSE, 0, 0);
      break;
    case kHotKeyCancelPoll:
      PurgeNonActivationFrames();
      break;
    case kHotKeyPaId:
      if (CurrentUserHasRight(UserRight::kPublicAddress)) {
        OpenPublicAddressDialog(MainWindow, nullptr, nullptr);
      } else {
        AccessDenied(handle_);
      }
      break;
    case kHotKeyPlexnoteId:
      if (CurrentUserHasRight(UserRight::kSendPlexnote)) {
        auto* fetch = MassNotificationWindows().fetchRecipients;
        // The window closes only when the opener exists and reports 1. Close runs inside this
        // command, so the deletion is left to Busy.
        if (fetch != nullptr && fetch() == 1) Close();
      } else {
        AccessDenied(handle_);
      }
      break;
    default:  // 1441 and the rest: only the restore above
      break;
  }
}

void HotKeysWindow::PressKey(uint32_t n) {
  const HotKeyPress press = PressHotKey(handle_, n);
  // Zero means there is nothing to show, so a blink and status from an earlier key carry on
  // unchanged.
  if (press.blinkSeconds == 0) return;
  blinkSeconds_ = press.blinkSeconds;
  SetStatus(press.status);
}

// Edits a copy, so the table changes only through StoreHotKey, after Save and a confirmed
// question. While editing_ is set, Tick holds the Program Mode countdown.
void HotKeysWindow::EditKey(uint32_t n) {
  editing_ = true;
  auto copy = std::make_unique<ActivationRecord>(HotKeyTable[n - 1]);
  // The number is set before the comparison below, so a record that did not yet carry it counts as
  // changed even when it is saved untouched.
  copy->hotKey = static_cast<uint8_t>(n);
  const int32_t saved = TemplateEditorDialogProc(handle_, copy.get());
  // Compares whole records byte by byte; an identical record is neither asked about nor stored.
  if (saved == 1 && std::memcmp(copy.get(), &HotKeyTable[n - 1], sizeof *copy) != 0) {
    const std::u16string question = platform::FormatW(u"%s %02u", u_strings[kTextAboutToChangeHotkey], n);
    // Comes before the closing check, so a confirmed edit is stored even if the window was closed
    // meanwhile.
    if (AskOkCancel(handle_, question)) StoreHotKey(handle_, n, *copy);
  }
  if (closing_) return;  // closed while the editor was open
  auto* key = keys_[n - 1];
  // Read back from the table, not from the copy, so a refused question or a failed save shows the
  // old name again.
  const std::u16string name = ActivationName(HotKeyTable[n - 1]);
  if (skin::IsContainer(this) && skin::HasTemplate(key)) {
    skin::SetCaption(key, name);
  } else {
    key->setText(FromU16(name));
  }
  key->update();
  // Gives the full 15 seconds again after each edit, however long the editor was open.
  programSeconds_ = kProgramModeSeconds;
  editing_ = false;
}

// The box has already changed when this runs: an empty box means the user is leaving, a ticked one
// that he asks to enter. Each refusal goes through LeaveProgramMode to clear the tick again.
void HotKeysWindow::ProgramModeClicked() {
  if (!programMode_->isChecked()) {
    LeaveProgramMode();
    return;
  }
  // Played before the question, which blocks until it is answered.
  PlayEventSound("alarm");
  if (!AskOkCancel(handle_, u_strings[kTextProgramModeWarning])) {
    LeaveProgramMode();
    return;
  }
  if (!CurrentUserHasRight(UserRight::kConfiguration)) {
    AccessDenied(handle_);
    LeaveProgramMode();
    return;
  }
  EnterProgramMode();
}

// Stops a running blink and disables the side buttons, while the hot keys stay enabled because
// they now open the editor.
void HotKeysWindow::EnterProgramMode() {
  programMode_->setChecked(true);
  programSeconds_ = kProgramModeSeconds;
  blinkSeconds_ = 0;
  plexnote_->setEnabled(false);
  cancelAll_->setEnabled(false);
  pa_->setEnabled(false);
  ApplyBackground();
}

// Also serves as the undo of a refused entry, so it must work when the mode was never entered.
// Plexnote is enabled again only if it is configured.
void HotKeysWindow::LeaveProgramMode() {
  programMode_->setChecked(false);
  programSeconds_ = 0;
  SetStatus(u"");
  cancelAll_->setEnabled(true);
  pa_->setEnabled(true);
  plexnote_->setEnabled(PlexnoteConfigured());
  ApplyBackground();
}

void HotKeysWindow::CancelAll() {
  // Zero means nothing was cancelled, so the blink goes on.
  if (CancelAllFromHotKeys(handle_) == 0) return;
  blinkSeconds_ = 0;
  SetStatus(u"");
  ShowPicture(false);
}

// A blink of 10 seconds toggles the picture on nine ticks, 10 down to 1, and the tenth clears the
// status and shows the resting picture. With neither countdown running, each tick empties the
// status line.
void HotKeysWindow::Tick() {
  if (blinkSeconds_ > 1) {
    --blinkSeconds_;
    blinkPhase_ ^= 1;
    ShowPicture(!activeShown_);
  } else if (blinkSeconds_ == 1) {
    blinkSeconds_ = 0;
    SetStatus(u"");
    ShowPicture(false);
  } else {
    SetStatus(u"");
  }
  if (programSeconds_ > 0) {
    // Shows the number before counting it down: the first tick reads 15, the fifteenth sets 01 and
    // at once leaves the mode, which clears the line.
    SetStatus(platform::FormatW(u"%s %02u", u_strings[kTextProgramMode], programSeconds_));
    if (!editing_ && --programSeconds_ == 0) LeaveProgramMode();
  }
}

// May be called repeatedly; only the first call acts. The window is withdrawn from the shared
// slots at once, so a new one can be opened even while this object still waits for its editor to
// return.
void HotKeysWindow::Close() {
  if (closing_) return;
  closing_ = true;
  // Nobody reaches the window once it is closing; the handle goes with it.
  SetStationWindowHandle(StationWindow::kHotKeys, nullptr);
  SetLinkWindowHandle(LinkWindow::kHotKeys, nullptr);
  if (ActiveModelessWindow == handle_) ActiveModelessWindow = nullptr;
  if (g_window == this) g_window = nullptr;
  hide();
  if (busy_ == 0) deleteLater();  // else the command that is running deletes it when it returns
}

bool HotKeysWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    ActiveModelessWindow = handle_;
  } else if (event->type() == QEvent::WindowDeactivate && ActiveModelessWindow == handle_) {
    ActiveModelessWindow = nullptr;
  }
  return QDialog::event(event);
}

// QDialog's own reject would only hide the dialog and leave it registered.
void HotKeysWindow::reject() { Close(); }

void HotKeysWindow::closeEvent(QCloseEvent* event) {
  // The event is refused because Close does the hiding and the deletion itself, possibly later.
  event->ignore();
  Close();
}

HotKeysWindow* OpenHotKeysWindow() { return g_window; }

int32_t ShowHotKeysWindow(HWND parent) {
  if (g_window != nullptr) {
    g_window->raise();
    g_window->activateWindow();
    return 1;
  }
  // No pointer is kept here: the constructor records the window in g_window and Close arranges its
  // deletion.
  auto* window = new HotKeysWindow(shell::WidgetForHandle(parent));
  // Set before show, because changing the flags of a visible widget hides it.
  window->setWindowFlag(Qt::Window, true);
  window->setModal(false);
  window->show();
  return 1;
}
