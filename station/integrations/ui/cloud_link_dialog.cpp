/*
 * Shows the cloud link's settings and passes the edited ones on for storing. The constructor
 * builds the controls, loads a CloudLinkForm into shown_ and fills the controls from it. Save
 * overlays the controls' values on a copy of shown_, hands that to SaveCloudLinkForm and closes,
 * while Quit asks first and stores nothing. Build, Fill and Collected meet only through the
 * control identifiers, so a control added or renumbered in one has to match in the others.
 */
#include "station/integrations/ui/cloud_link_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/api/software_update.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"

namespace {

using namespace cloud_dialog;
using activation_ui::FromU16;
using activation_ui::ToU16;
using activation_ui::UiText;

// Indexes into the UI string table u_strings. They must follow that table's order, or the controls
// show other texts.
constexpr int kTextQuit = 6, kTextWarning = 30, kTextError = 32, kTextSave = 107, kTextChangesNotSaved = 114;
constexpr int kTextNone = 275, kTextLegacy = 300, kTextEnabled = 649, kTextChannel = 709;
constexpr int kTextCvnConnect = 1036, kTextInfo = 1037, kTextDebug = 1038, kTextTrace = 1039;
constexpr int kTextPublish = 1040, kTextSubscribe = 1041, kTextAuthorize = 1042, kTextUuid = 1043;
constexpr int kTextEncryption = 1044, kTextKeys = 1045, kTextPushNotification = 1046;

// Form values are Windows-1252 text while Qt holds UTF-16, so each value is converted on its way
// in and again on its way out.
QString FromCp(const std::string& text) { return FromU16(platform::Cp1252ToU16(text)); }
std::string ToCp(const QString& text) { return platform::U16ToCp1252(ToU16(text)); }
QString Pair(int first, int second) { return UiText(first) + " " + UiText(second); }

// The decimal identifier becomes the object name that Control searches for: kSave is found as
// "1401".
template <typename T>
T* Named(T* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

}  // namespace

CloudLinkSettingsDialog::CloudLinkSettingsDialog(QWidget* parent)
    : QuitRoutedDialog(parent), handle_(shell::CreateWidgetHandle(this)) {
  setObjectName("32203");
  setWindowTitle(UiText(kTextCvnConnect));
  // Build has to run before Fill, which looks the controls up by name and uses them at once.
  Build();
  shown_ = LoadCloudLinkForm();
  Fill(shown_);
}

CloudLinkSettingsDialog::~CloudLinkSettingsDialog() { shell::DestroyWidgetHandle(handle_); }

void CloudLinkSettingsDialog::Build() {
  auto label = [this](int id, const QString& text, QWidget* parent) {
    return Named(new QLabel(text, parent != nullptr ? parent : this), id);
  };
  // The line edits are disabled because they only display values, but Collected still reads their
  // text back.
  auto edit = [](int id, QWidget* parent, bool password = false) {
    auto* e = Named(new QLineEdit(parent), id);
    e->setMaxLength(255);
    e->setEnabled(false);
    if (password) e->setEchoMode(QLineEdit::Password);
    e->setMinimumWidth(320);
    return e;
  };
  auto* enabled = Named(new QCheckBox(Pair(kTextCvnConnect, kTextEnabled), this), kEnabled);
  enabled->setToolTip(Pair(kTextCvnConnect, kTextEnabled));
  auto* push = Named(new QCheckBox(UiText(kTextPushNotification), this), kPush);
  push->setToolTip(Pair(kTextCvnConnect, kTextPushNotification));
  auto* logging = Named(new QComboBox(this), kLogging);
  // The position in this list is the stored logging number: 0 is None, 1 is Error and 5 is Trace.
  // Reordering the items would change the meaning of settings already saved.
  for (const int text : {kTextNone, kTextError, kTextWarning, kTextInfo, kTextDebug, kTextTrace})
    logging->addItem(UiText(text));

  auto* keys = Named(new QGroupBox(UiText(kTextKeys), this), kKeysBox);
  auto* grid = new QGridLayout(keys);
  int row = 0;
  // Each row names a label identifier, its text, the edit's identifier and whether the edit hides
  // its text. Only the authorize and encryption keys are hidden by dots; the publish and subscribe
  // keys rely on the text loaded into the form.
  for (const auto& [labelId, labelText, editId, password] :
       {std::tuple{kPublishLabel, UiText(kTextPublish), kPublishKey, false},
        std::tuple{kSubscribeLabel, UiText(kTextSubscribe), kSubscribeKey, false},
        std::tuple{kAuthLabel, UiText(kTextAuthorize), kAuthKey, true},
        std::tuple{kUserLabel, UiText(kTextUuid), kUserId, false},
        std::tuple{kCipherLabel, UiText(kTextEncryption), kCipherKey, true},
        std::tuple{kPublishChannelLabel, Pair(kTextPublish, kTextChannel), kPublishChannel, false},
        std::tuple{kSubscribeChannelLabel, Pair(kTextSubscribe, kTextChannel), kSubscribeChannel, false}}) {
    grid->addWidget(label(labelId, labelText, keys), row, 0);
    grid->addWidget(edit(editId, keys, password), row, 1);
    ++row;
  }
  auto* legacy = Named(new QRadioButton(Pair(kTextLegacy, kTextEncryption), this), kLegacy);
  auto* aes = Named(new QRadioButton("AES " + UiText(kTextEncryption), this), kAes);
  // The encryption kind is shown but cannot be changed here. Both buttons have the dialog as
  // parent, so Qt treats them as one exclusive group.
  legacy->setEnabled(false);
  aes->setEnabled(false);

  auto* top = new QVBoxLayout(this);
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(enabled);
  boxes->addWidget(push);
  boxes->addStretch(1);
  boxes->addWidget(logging);
  top->addLayout(boxes);
  top->addWidget(keys);
  auto* radios = new QHBoxLayout;
  radios->addWidget(legacy);
  radios->addWidget(aes);
  radios->addStretch(1);
  top->addLayout(radios);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  for (const auto& [id, text] : {std::pair{kSave, kTextSave}, std::pair{kQuit, kTextQuit}}) {
    auto* b = Named(new QPushButton(UiText(text), this), id);
    // Without this, Enter pressed in the dialog could trigger one of the buttons, as Qt makes push
    // buttons in a dialog automatic defaults.
    b->setAutoDefault(false);
    bottom->addWidget(b);
  }
  top->addLayout(bottom);
  connect(Control<QPushButton>(kSave), &QPushButton::clicked, this, [this] { Save(); });
  connect(Control<QPushButton>(kQuit), &QPushButton::clicked, this, [this] { Quit(); });
}

void CloudLinkSettingsDialog::Fill(const CloudLinkForm& f) {
  // Only the matching button is checked, since the exclusive group clears the other one.
  Control<QRadioButton>(f.aes ? kAes : kLegacy)->setChecked(true);
  Control<QCheckBox>(kEnabled)->setChecked(f.enabled);
  Control<QCheckBox>(kPush)->setChecked(f.push);
  Control<QLineEdit>(kPublishChannel)->setText(FromCp(f.publishChannel));
  Control<QLineEdit>(kSubscribeChannel)->setText(FromCp(f.subscribeChannel));
  Control<QLineEdit>(kPublishKey)->setText(FromCp(f.publishKey));
  Control<QLineEdit>(kSubscribeKey)->setText(FromCp(f.subscribeKey));
  Control<QLineEdit>(kAuthKey)->setText(FromCp(f.authKey));
  Control<QLineEdit>(kCipherKey)->setText(FromCp(f.cipherKey));
  Control<QLineEdit>(kUserId)->setText(FromCp(f.userId));
  Control<QComboBox>(kLogging)->setCurrentIndex(f.loggingMode);
}

CloudLinkForm CloudLinkSettingsDialog::Collected() const {
  // Starting from the loaded form keeps what no control gives back, such as aes, at its loaded
  // value.
  CloudLinkForm f = shown_;
  f.enabled = Control<QCheckBox>(kEnabled)->isChecked();
  f.push = Control<QCheckBox>(kPush)->isChecked();
  f.loggingMode = Control<QComboBox>(kLogging)->currentIndex();
  f.publishChannel = ToCp(Control<QLineEdit>(kPublishChannel)->text());
  f.subscribeChannel = ToCp(Control<QLineEdit>(kSubscribeChannel)->text());
  // The publish and subscribe keys may be masked text at this point. They are handed on as
  // displayed, so SaveCloudLinkForm must tell an untouched mask from a real key.
  f.publishKey = ToCp(Control<QLineEdit>(kPublishKey)->text());
  f.subscribeKey = ToCp(Control<QLineEdit>(kSubscribeKey)->text());
  f.authKey = ToCp(Control<QLineEdit>(kAuthKey)->text());
  f.cipherKey = ToCp(Control<QLineEdit>(kCipherKey)->text());
  f.userId = ToCp(Control<QLineEdit>(kUserId)->text());
  return f;
}

// The result of SaveCloudLinkForm decides only whether a restart is scheduled. The update check
// and the closing with result 1 follow in either case.
void CloudLinkSettingsDialog::Save() {
  if (SaveCloudLinkForm(Collected())) {
    // A one-shot timer of the application: the restart outlives the dialog.
    QTimer::singleShot(1000, QCoreApplication::instance(), [] { RestartCloudLinkAfterSave(); });
  }
  CheckForUpdate();
  done(1);
}

// The question comes up whether or not anything was edited. Any answer but OK leaves the dialog
// open.
void CloudLinkSettingsDialog::Quit() {
  if (platform::MessageBoxU16(handle_, u_strings[kTextChangesNotSaved], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK) {
    done(0);
  }
}

LRESULT CloudLinkSettingsDialog::Handle(UINT msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) {
    // Closing from outside takes the same path as the button, so it cannot skip the question.
    Quit();
    return 1;
  }
  return 0;
}

void CloudLinkSettingsDialogProc(HWND owner) {
  CloudLinkSettingsDialog dialog(shell::WidgetForHandle(owner));
  // Blocks until Save or Quit calls done. The result code is not passed on to the caller.
  dialog.exec();
}

void RunCloudLinkDialog(HWND owner) { CloudLinkSettingsDialogProc(owner); }
