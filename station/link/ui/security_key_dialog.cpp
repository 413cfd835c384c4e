/*
 * Lets the operator view, change, create, store and broadcast the link key sets. The controls are
 * the working surface and fields_ the model behind them: Show writes fields_ to the controls,
 * Collect reads them back, and Save, UpdateRtus and Quit call Collect before they compare with
 * what is stored. Edits of a key and changes of mode go through KeyEdited and ModeChosen, which
 * correct the model and write it out again. guard_ is set during such writes so that the signals
 * they raise do not come back in as user input. Key texts are wiped from the buffers the dialog is
 * done with.
 */
#include "station/link/ui/security_key_dialog.h"

#include <openssl/crypto.h>

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "platform/ui_services.h"
#include "station/core/event_sounds.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/logs/system_log.h"

namespace {

using namespace security_keys;
using activation_ui::UiText;

// These are indexes into the station's string table, used through UiText for the controls and
// through u_strings for the message boxes.
constexpr int kTextQuit = 6, kTextWarning = 30, kTextError = 32, kTextSecurityKeys = 72, kTextSave = 107;
constexpr int kTextChangesNotSaved = 114, kTextWarningMatch = 134, kTextEncryptionKey = 135, kTextAes = 810;
constexpr int kTextSecurityCode = 912, kTextPreviousKeyset = 994, kTextCreateKey = 995, kTextAskCreate = 996;
constexpr int kTextAskSave = 997, kTextUpdateRtus = 998, kTextSaveFirst = 999, kTextAskUpdate = 1000;
constexpr int kTextNoChanges = 1001, kTextActiveKeyset = 1002, kTextLegacy = 1003, kTextKeysetSent = 1005;
constexpr char16_t kNothingSent[] = u"No key was sent to the RTUs: see the error log.";
// Room for 16 groups of three digits with a separator each (16 * 4 = 64), and for 32 such groups
// in AES mode (128).
constexpr int kLegacyLimit = 64, kAesLimit = 128;

// The object name is what Control looks a widget up by, so an identifier must be used once within
// the dialog.
template <typename T>
T* Named(T* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

// Sets two roles because a line edit draws with Text and a label with WindowText; the one function
// serves both.
void Colour(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::Text, colour);
  p.setColor(QPalette::WindowText, colour);
  w->setPalette(p);
}

// Takes the text of a field and wipes the temporary copy Qt handed out.
std::string FieldText(const QLineEdit* edit) {
  QByteArray bytes = edit->text().toUtf8();
  std::string text(bytes.constData(), static_cast<size_t>(bytes.size()));
  if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
  return text;
}

// OPENSSL_cleanse is used because a compiler may drop an ordinary overwrite of memory that is not
// read again. The string is empty afterwards.
void Cleanse(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

}  // namespace

// The global handle is set last, so whoever finds the dialog through it gets one whose controls
// exist and are filled.
SecurityKeyDialog::SecurityKeyDialog(QWidget* parent) : QuitRoutedDialog(parent), handle_(shell::CreateWidgetHandle(this)) {
  setObjectName("123");
  setWindowTitle(UiText(kTextSecurityKeys));
  Build();
  Reload();
  SecurityKeyDialogWindow = handle_;
}

// The global is cleared only if it still holds this dialog's handle; one that has since been set
// by another dialog stays. The handle itself is destroyed after the global has let go of it.
SecurityKeyDialog::~SecurityKeyDialog() {
  if (SecurityKeyDialogWindow.load() == handle_) SecurityKeyDialogWindow = nullptr;
  guard_ = true;
  for (int id : {kActiveKey, kPreviousKey}) Control<QLineEdit>(id)->clear();
  fields_.Wipe();
  shell::DestroyWidgetHandle(handle_);
}

void SecurityKeyDialog::Build() {
  const QColor blue(0, 0, 255);
  // Builds the box of one key set; the identifiers and the active flag are all that differ between
  // the two. The flag is captured by the handlers, so they know which half of fields_ to change.
  auto set = [&](int title, int keyId, int codeId, int legacyId, int aesId, bool active) {
    auto* box = new QGroupBox(UiText(title), this);
    auto* grid = new QGridLayout(box);
    auto* key = Named(new QLineEdit(box), keyId);
    key->setMinimumWidth(760);
    Colour(key, blue);
    auto* code = Named(new QLineEdit(box), codeId);
    code->setMaxLength(5);
    // An empty field and values up to 99999 can be typed here, so the numeric range is not settled
    // by the validator.
    code->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), code));
    Colour(code, blue);
    auto* legacy = Named(new QRadioButton(UiText(kTextLegacy), box), legacyId);
    auto* aes = Named(new QRadioButton(UiText(kTextAes), box), aesId);
    auto* modes = new QButtonGroup(box);
    modes->addButton(legacy);
    modes->addButton(aes);
    grid->addWidget(new QLabel(UiText(kTextEncryptionKey), box), 0, 0);
    grid->addWidget(key, 0, 1, 1, 3);
    grid->addWidget(new QLabel(UiText(kTextSecurityCode), box), 1, 0);
    grid->addWidget(code, 1, 1);
    grid->addWidget(legacy, 1, 2);
    grid->addWidget(aes, 1, 3);
    // textEdited is raised by the user's edits and not by setText, unlike toggled below, which
    // setChecked raises as well.
    connect(key, &QLineEdit::textEdited, this, [this, active] { KeyEdited(active); });
    // A change of mode toggles both buttons of the pair; acting on the one that goes on handles it
    // once.
    connect(legacy, &QRadioButton::toggled, this, [this, active](bool on) {
      if (on) ModeChosen(active, false);
    });
    connect(aes, &QRadioButton::toggled, this, [this, active](bool on) {
      if (on) ModeChosen(active, true);
    });
    return box;
  };
  auto* layout = new QVBoxLayout(this);
  auto* warning = new QLabel(UiText(kTextWarningMatch), this);
  warning->setWordWrap(true);
  Colour(warning, QColor(255, 0, 0));
  layout->addWidget(warning);
  layout->addWidget(set(kTextActiveKeyset, kActiveKey, kActiveCode, kActiveLegacy, kActiveAes, true));
  layout->addWidget(set(kTextPreviousKeyset, kPreviousKey, kPreviousCode, kPreviousLegacy, kPreviousAes, false));
  auto* buttons = new QHBoxLayout;
  for (const auto& [id, text] : {std::pair{kCreateKey, kTextCreateKey}, std::pair{kUpdateRtus, kTextUpdateRtus},
                                 std::pair{kSave, kTextSave}, std::pair{kQuit, kTextQuit}}) {
    auto* b = Named(new QPushButton(UiText(text), this), id);
    // Otherwise Enter pressed in a text field could click one of these buttons, as a QDialog does
    // with auto-default buttons.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  connect(Control<QPushButton>(kCreateKey), &QPushButton::clicked, this, [this] { CreateKey(); });
  connect(Control<QPushButton>(kUpdateRtus), &QPushButton::clicked, this, [this] { UpdateRtus(); });
  connect(Control<QPushButton>(kSave), &QPushButton::clicked, this, [this] { Save(); });
  connect(Control<QPushButton>(kQuit), &QPushButton::clicked, this, [this] { Quit(); });
  // A client station may neither create nor broadcast keys, but Save stays available to it.
  if (IsClientStation != 0) {
    Control<QPushButton>(kCreateKey)->setEnabled(false);
    Control<QPushButton>(kUpdateRtus)->setEnabled(false);
  }
}

// Returns 1 for a message it has dealt with and 0 for others. A close request goes through Quit,
// so unsaved changes are asked about; a reload replaces them with the stored sets without asking.
LRESULT SecurityKeyDialog::Handle(UINT msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) {
    Quit();
    return 1;
  }
  if (msg == kKeyDialogReloadMessage) {
    Reload();
    return 1;
  }
  return 0;
}

void SecurityKeyDialog::Reload() {
  if (!LoadKeyDialogFields(fields_)) fields_.Wipe();  // no key at all: the error log says why
  Show();
}

// Writes the fields to the controls, the key fields' limits by their modes.
void SecurityKeyDialog::Show() {
  guard_ = true;
  // Checking a button raises toggled; without the guard ModeChosen would call Collect and read
  // half-written controls back into fields_.
  Control<QRadioButton>(fields_.activeAes ? kActiveAes : kActiveLegacy)->setChecked(true);
  Control<QRadioButton>(fields_.previousAes ? kPreviousAes : kPreviousLegacy)->setChecked(true);
  // The limits come before the texts because a line edit cuts its text to the limit in force: a
  // 32-group key set under the limit of 64 would lose its second half.
  Control<QLineEdit>(kActiveKey)->setMaxLength(fields_.activeAes ? kAesLimit : kLegacyLimit);
  Control<QLineEdit>(kPreviousKey)->setMaxLength(fields_.previousAes ? kAesLimit : kLegacyLimit);
  Control<QLineEdit>(kActiveKey)->setText(QString::fromStdString(fields_.activeKey));
  Control<QLineEdit>(kPreviousKey)->setText(QString::fromStdString(fields_.previousKey));
  Control<QLineEdit>(kActiveCode)->setText(QString::fromStdString(fields_.activeCode));
  Control<QLineEdit>(kPreviousCode)->setText(QString::fromStdString(fields_.previousCode));
  guard_ = false;
}

void SecurityKeyDialog::Collect() {
  // The new key texts are swapped in, which leaves the old ones in the two locals to be wiped. A
  // plain assignment could release an old buffer with the key still in it.
  std::string active = FieldText(Control<QLineEdit>(kActiveKey));
  std::string previous = FieldText(Control<QLineEdit>(kPreviousKey));
  fields_.activeKey.swap(active);
  fields_.previousKey.swap(previous);
  Cleanse(active);
  Cleanse(previous);
  fields_.activeCode = FieldText(Control<QLineEdit>(kActiveCode));
  fields_.previousCode = FieldText(Control<QLineEdit>(kPreviousCode));
  fields_.activeAes = Control<QRadioButton>(kActiveAes)->isChecked();
  fields_.previousAes = Control<QRadioButton>(kPreviousAes)->isChecked();
}

// Runs after Qt has already applied the edit. fields_ still holds the text from before it, so
// ApplyKeyFieldEdit can compare the two and return a text in the fixed form with the caret to
// match. A 9 typed at the start, for example, replaces the first digit instead of lengthening the
// text.
void SecurityKeyDialog::KeyEdited(bool active) {
  if (guard_) return;
  QLineEdit* edit = Control<QLineEdit>(active ? kActiveKey : kPreviousKey);
  std::string& kept = active ? fields_.activeKey : fields_.previousKey;
  std::string now = FieldText(edit);
  KeyFieldEdit result = ApplyKeyFieldEdit(kept, now, edit->cursorPosition(), edit->maxLength());
  Cleanse(now);
  if (result.error) PlayEventSound("error");
  // After the swap result.text holds the previous key text, which the next line wipes.
  kept.swap(result.text);
  Cleanse(result.text);
  guard_ = true;
  edit->setText(QString::fromStdString(kept));
  // setText puts the caret at the end, so it has to be set again afterwards.
  edit->setCursorPosition(result.caret);
  guard_ = false;
}

void SecurityKeyDialog::ModeChosen(bool active, bool aes) {
  if (guard_) return;
  // Show below rewrites all the controls, so what was typed in the other fields is collected first
  // or it would be lost.
  Collect();
  std::string& text = active ? fields_.activeKey : fields_.previousKey;
  // Fits the key text to the new mode with the help of the set's working copy; going to AES keeps
  // the 16 groups shown and adds groups 17 to 32. The mode flag must be set before Show, which
  // takes the length limit from it.
  SwitchKeyMode(text, active ? fields_.activeWorking : fields_.previousWorking, aes);
  (active ? fields_.activeAes : fields_.previousAes) = aes;
  Show();
}

void SecurityKeyDialog::Box(int text, int caption) {
  platform::MessageBoxU16(handle_, u_strings[text], u_strings[caption], MB_OK | MB_ICONERROR);
}

void SecurityKeyDialog::CreateKey() {
  if (platform::MessageBoxU16(handle_, u_strings[kTextAskCreate], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
    return;
  }
  // Changes fields_ and not the stored sets: the new key becomes the active one, the former active
  // set the previous one, and Save is still needed.
  if (!CreateNewKey(fields_)) return;  // the error log says why
  Show();
  // Stays disabled until UpdateRtus has queued a broadcast. A second new key would move the unsent
  // one to the previous set and push out the key that was in use.
  Control<QPushButton>(kCreateKey)->setEnabled(false);
}

void SecurityKeyDialog::Save() {
  Collect();
  if (!KeyFieldsDiffer(fields_)) return Box(kTextNoChanges, kTextError);
  if (platform::MessageBoxU16(handle_, u_strings[kTextAskSave], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
    return;
  }
  // The result is the index of the text that says what is wrong, or 0 when the fields can be
  // stored.
  if (const int32_t refused = CheckKeyFields(fields_); refused != 0) return Box(refused, kTextError);
  std::u16string error;
  if (!StoreKeySets(fields_, &error)) {
    platform::MessageBoxU16(handle_, error, u_strings[kTextError], MB_OK | MB_ICONERROR);
  }
}

void SecurityKeyDialog::UpdateRtus() {
  Collect();
  // BroadcastLinkKey takes no fields from the dialog and sends the stored key, so with unsaved
  // changes the RTUs would get a key other than the one on the screen.
  if (KeyFieldsDiffer(fields_)) return Box(kTextSaveFirst, kTextError);
  if (platform::MessageBoxU16(handle_, u_strings[kTextAskUpdate], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
    return;
  }
  if (BroadcastLinkKey() == 0) {
    // Nothing was queued (no guard value or no stored key; the error log says
    // which): the operator is told, and nothing claims the keys were sent.
    platform::MessageBoxU16(handle_, kNothingSent, u_strings[kTextError], MB_OK | MB_ICONERROR);
    return;
  }
  Control<QPushButton>(kCreateKey)->setEnabled(IsClientStation == 0);
  // Logged once the broadcast is queued; no answer from the RTUs is awaited here.
  WriteSystemLog(0, 16, u_strings[kTextKeysetSent]);
}

// Asks only when something would be lost. Cancel leaves the dialog open with its contents; OK
// drops the changes.
void SecurityKeyDialog::Quit() {
  Collect();
  if (KeyFieldsDiffer(fields_) &&
      platform::MessageBoxU16(handle_, u_strings[kTextChangesNotSaved], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
    return;
  }
  done(0);
}

// Blocks until the dialog ends. The dialog lives on the stack, so its destructor has wiped the
// keys by the time this returns.
void SecurityKeyDialogProc(HWND owner) {
  SecurityKeyDialog dialog(shell::WidgetForHandle(owner));
  dialog.exec();
}

void RunSecurityKeyDialog(HWND owner) { SecurityKeyDialogProc(owner); }
