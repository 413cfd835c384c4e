/*
 * Shows the satellite settings as a modal form and moves them between its controls and a
 * SatelliteSettingsForm. The constructor registers a window handle, builds the controls and then
 * fills them from LoadSatelliteSettings; Save collects them again and hands them to
 * SaveSatelliteSettings. The dialog closes with result 1 only when that reports kDone, and with 0
 * when the user confirms in Quit that changes are dropped. FromCp and ToCp convert the texts on
 * the way in and out.
 */
#include "station/integrations/ui/satellite_settings_dialog.h"

#include <QCloseEvent>
#include <algorithm>
#include <utility>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/integrations/ui/dialog_text.h"
#include "station/integrations/satellite_settings.h"

namespace {

using namespace integrations_ui;
using namespace satellite_setup;

// Indexes into the string table, read through UiText or u_strings; they are unrelated to the
// control identifiers in satellite_setup.
constexpr int kTextQuit = 6, kTextWarning = 30, kTextError = 32, kTextSave = 107, kTextChangesNotSaved = 114;
constexpr int kTextOff = 342, kTextReceiveInterval = 638, kTextSkyWaveSetup = 643, kTextFull = 951;
constexpr int kTextLoggingMode = 952, kTextAccessId = 1061, kTextBroadcastId = 1062, kTextPassword = 82;
constexpr int kMaxPasswordLength = 20;
constexpr char16_t kNotWritten[] = u"The settings could not be written: nothing was saved.";

}  // namespace

SatelliteSettingsDialog::SatelliteSettingsDialog(QWidget* parent) : QuitRoutedDialog(parent) {
  // Created first because the message boxes use it as their owner; the destructor gives it back.
  handle_ = shell::CreateWidgetHandle(this);
  setObjectName("32086");
  setWindowTitle(UiText(kTextSkyWaveSetup));
  setWindowIcon(StationIcon(32077));
  // Has to come before the loading below, since Control finds only children that already exist and
  // carry their names.
  Build();
  const SatelliteSettingsForm form = LoadSatelliteSettings();
  Control<QLineEdit>(kAccessId)->setText(FromCp(form.accessId));
  Control<QLineEdit>(kPassword)->setText(FromCp(form.password.substr(0, kMaxPasswordLength)));
  Control<QLineEdit>(kGroup)->setText(FromCp(form.group));
  // Cut to the length of the field: a stored "1234" shows as "123".
  Control<QLineEdit>(kInterval)->setText(FromCp(form.interval.substr(0, 3)));
  Control<QLineEdit>(kUrl)->setText(FromCp(form.url));
  Control<QComboBox>(kLogging)->setCurrentIndex(form.loggingMode);
}

SatelliteSettingsDialog::~SatelliteSettingsDialog() { shell::DestroyWidgetHandle(handle_); }

// Returns 1 for WM_CLOSE even if the user cancels in Quit and the dialog stays open; other
// messages give 0.
LRESULT SatelliteSettingsDialog::Handle(UINT msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) {
    Quit();
    return 1;
  }
  return 0;
}

void SatelliteSettingsDialog::Build() {
  auto* group = Named(new QGroupBox("IDP", this), kGroupBox);
  auto* grid = new QGridLayout(group);
  int row = 0;
  // Puts label, field and optional note into columns 0 to 2 of the next grid row. The counter is
  // captured by reference, so the order of the calls is the order on screen.
  const auto add = [&](int labelId, const QString& text, QWidget* field, QWidget* note = nullptr) {
    grid->addWidget(Named(new QLabel(text, group), labelId), row, 0);
    grid->addWidget(field, row, 1);
    if (note != nullptr) grid->addWidget(note, row, 2);
    ++row;
  };
  add(kAccessIdLabel, UiText(kTextAccessId), Named(new QLineEdit(group), kAccessId));
  auto* password = Named(new QLineEdit(group), kPassword);
  password->setEchoMode(QLineEdit::Password);
  password->setMaxLength(kMaxPasswordLength);
  add(kPasswordLabel, UiText(kTextPassword), password);
  add(kGroupLabel, UiText(kTextBroadcastId), Named(new QLineEdit(group), kGroup));
  auto* interval = Named(new QLineEdit(group), kInterval);
  interval->setMaxLength(3);
  // Lets through up to three digits but checks no range: an empty text, "0" and "999" all reach
  // Save as typed. The validator belongs to the field and is deleted with it.
  interval->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), interval));
  add(kIntervalLabel, UiText(kTextReceiveInterval), interval,
      Named(new QLabel("(1 - 255 seconds)", group), kIntervalNote));
  auto* logging = Named(new QComboBox(group), kLogging);
  // The position of an item is the stored logging mode: 0 off, 1 error, 2 full. Reordering the
  // items would change the meaning of stored values.
  logging->addItems({UiText(kTextOff), UiText(kTextError), UiText(kTextFull)});
  add(kLoggingLabel, UiText(kTextLoggingMode), logging);
  auto* url = Named(new QLineEdit(group), kUrl);
  url->setMaxLength(255);
  url->setPlaceholderText("https://host/GLGW/2/RestMessages.svc");
  add(kUrlLabel, "Gateway URL", url);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (const auto& [id, text] : {std::pair{kSave, kTextSave}, std::pair{kQuit, kTextQuit}}) {
    auto* b = Named(new QPushButton(UiText(text), this), id);
    // Qt makes buttons in a dialog auto-default, so Enter in a text field would otherwise press
    // one of them.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  auto* top = new QVBoxLayout(this);
  top->addWidget(group);
  top->addLayout(buttons);
  connect(Control<QPushButton>(kSave), &QPushButton::clicked, this, [this] { Save(); });
  connect(Control<QPushButton>(kQuit), &QPushButton::clicked, this, [this] { Quit(); });
}

// Checks nothing itself; the result of SaveSatelliteSettings decides. Both failures show a box and
// return without done(), so the input stays for another try.
void SatelliteSettingsDialog::Save() {
  SatelliteSettingsForm form;
  form.accessId = ToCp(Control<QLineEdit>(kAccessId)->text());
  form.password = ToCp(Control<QLineEdit>(kPassword)->text());
  form.group = ToCp(Control<QLineEdit>(kGroup)->text());
  form.interval = ToCp(Control<QLineEdit>(kInterval)->text());
  // A combo box without a selection gives -1, which is saved as 0, off.
  form.loggingMode = std::max(0, Control<QComboBox>(kLogging)->currentIndex());
  // Blanks around a pasted address are dropped before it is stored.
  form.url = ToCp(Control<QLineEdit>(kUrl)->text().trimmed());
  switch (SaveSatelliteSettings(form)) {
    case SatelliteSettingsResult::kPasswordNotProtected:
      platform::MessageBoxU16(handle_, kPasswordNotProtected, u_strings[kTextError], MB_OK | MB_ICONSTOP);
      return;  // stays open: nothing was saved
    case SatelliteSettingsResult::kFileError:
      platform::MessageBoxU16(handle_, kNotWritten, u_strings[kTextError], MB_OK | MB_ICONSTOP);
      return;
    case SatelliteSettingsResult::kDone:
      done(1);
      return;
  }
}

// Reached from the Quit button and from WM_CLOSE. It asks even when nothing was changed, and any
// answer but OK leaves the dialog open.
void SatelliteSettingsDialog::Quit() {
  if (platform::MessageBoxU16(handle_, u_strings[kTextChangesNotSaved], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONWARNING) == IDOK) {
    done(0);
  }
}

// exec() blocks until done() is called; the dialog then leaves scope and releases its handle. The
// result is not passed on, so the caller cannot tell Save from Quit.
void SatelliteSettingsDialogProc(HWND owner) {
  SatelliteSettingsDialog dialog(shell::WidgetForHandle(owner));
  dialog.exec();
}

void RunSatelliteSetupDialog(HWND owner) { SatelliteSettingsDialogProc(owner); }
