/*
 * Builds the settings dialog and the security code dialog and moves values between their controls
 * and the stored settings. The settings dialog fills itself from LoadRestSettings; Save gathers
 * the controls into a form for SaveRestSettings. Register saves first and then sends a request
 * from a worker thread; an answer of 202 opens the code dialog, which stores the typed code and
 * sends a second request. While a request runs, Save, Register, Validate and Quit return at once,
 * and the answer queued to the UI thread ends that state.
 */
#include "station/api/ui/rest_settings_dialog.h"

#include <QButtonGroup>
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
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <atomic>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/api/rest_client.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"

namespace {

using namespace rest_settings;
using activation_ui::FromU16;
using activation_ui::ToU16;
using activation_ui::UiText;

constexpr int kTextQuit = 6, kTextWarning = 30, kTextError = 32, kTextPassword = 82, kTextPortNumber = 83;
constexpr int kTextSave = 107, kTextChangesNotSaved = 114, kTextOff = 342, kTextUsername = 466, kTextServer = 624;
constexpr int kTextRestApi = 885, kTextEnableServer = 886, kTextRoute = 887, kTextBadPort = 888;
constexpr int kTextEnableClient = 889, kTextUrl = 890, kTextBadUrl = 891, kTextSecurityCode = 912;
constexpr int kTextOssaryId = 923, kTextValidate = 924, kTextRegister = 925, kTextVarnettOne = 926;
constexpr int kTextClient = 927, kTextCodeSent = 928, kTextFailed = 929, kTextRegistration = 930;
constexpr int kTextCompleted = 931, kTextNotCompleted = 932, kTextBasic = 944, kTextSsl = 948, kTextFull = 951;
constexpr int kTextLoggingMode = 952;
constexpr char16_t kNotWritten[] = u"varnett.ini could not be written: the settings were not saved.";
constexpr char16_t kSecretKept[] = u"A password cannot be stored protected: it keeps its stored value.";
constexpr char16_t kInClear[] =
    u"The client sends its credentials without encryption to another computer. Use an https URL unless the "
    u"service speaks only http.";

// Set by pressing Validate, whatever the service then answers, and not cleared again while the
// program runs. It belongs to the process and not to a dialog, so a second code dialog also closes
// without the question.
std::atomic<bool> g_validated{false};

// The form holds Windows-1252 bytes while Qt holds UTF-16, so Fill goes through FromCp and
// Collected through ToCp.
QString FromCp(const std::string& text) { return FromU16(platform::Cp1252ToU16(text)); }
std::string ToCp(const QString& text) { return platform::U16ToCp1252(ToU16(text)); }
QString Pair(int first, int second) { return UiText(first) + " " + UiText(second); }
std::u16string PairU16(int first, int second) { return ToU16(Pair(first, second)); }

// Stores the identifier as the object name in decimal, kPort becoming "1486", which is the key
// Control looks up with findChild. For a control made without it, Control returns null.
template <typename T>
T* Named(T* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

QPushButton* SkinnedButton(QWidget* dialog, int id, int text) {
  auto* button = Named(new QPushButton(UiText(text), dialog), id);
  // Enter in a line edit presses an auto-default button of a QDialog; with this off, Enter while
  // typing does not start a registration.
  button->setAutoDefault(false);
  skin::SubclassButton(dialog, button);
  skin::LoadTemplate(button, platform::ResolveDataPath(TemplatesFolder, "add.3bt"));
  skin::SetCaption(button, u_strings[text]);
  return button;
}

void Box(HWND owner, const char16_t* text, const char16_t* caption, UINT flags) {
  platform::MessageBoxU16(owner, text, caption, flags);
}

}  // namespace

// ---- RestRequestRunner -----------------------------------------------------

RestRequestRunner::~RestRequestRunner() {
  // Destroying a joinable std::thread ends the program, so the worker is waited for here. The
  // runner is a member of the dialog and goes before the QObject base, which then drops an answer
  // still in the queue; the queued lambda therefore does not run on a dead runner.
  if (worker_.joinable()) worker_.join();
}

bool RestRequestRunner::Start(std::function<int32_t()> request, std::function<void(int32_t)> done) {
  // busy_ is read and written on the UI thread, so it needs no lock. A call that finds it set
  // drops the new request, and done is not called for it.
  if (busy_) return false;
  if (worker_.joinable()) worker_.join();
  busy_ = true;
  worker_ = std::thread([this, request = std::move(request), done = std::move(done)] {
    const int32_t status = request();
    // Queued to the owner: dropped with it should the dialog be gone first.
    QMetaObject::invokeMethod(
        owner_,
        [this, done, status] {
          // The worker has nothing left to do once it has posted this call, so the join is short.
          // busy_ falls before done runs, because done may open a modal dialog or start the next
          // request, which Start would refuse while the flag is set.
          if (worker_.joinable()) worker_.join();
          busy_ = false;
          done(status);
        },
        Qt::QueuedConnection);
  });
  return true;
}

// ---- RestDialog ------------------------------------------------------------

RestDialog::RestDialog(QWidget* parent) : QuitRoutedDialog(parent), handle_(shell::CreateWidgetHandle(this)) {}

RestDialog::~RestDialog() { shell::DestroyWidgetHandle(handle_); }

LRESULT RestDialog::Handle(UINT msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) {
    Quit();
    return 1;
  }
  return 0;
}

// ---- Dialog 32196 ----------------------------------------------------------

RestSettingsDialog::RestSettingsDialog(QWidget* parent) : RestDialog(parent) {
  setObjectName("32196");
  setWindowTitle(UiText(kTextRestApi));
  // Fill looks the controls up by name, so Build has to come first.
  Build();
  Fill(LoadRestSettings());
}

void RestSettingsDialog::Build() {
  auto label = [](int id, int text, QWidget* parent) { return Named(new QLabel(UiText(text), parent), id); };
  auto edit = [](int id, int limit, QWidget* parent) {
    auto* e = Named(new QLineEdit(parent), id);
    e->setMaxLength(limit);
    return e;
  };
  auto password = [&](int id, QWidget* parent) {
    auto* e = edit(id, static_cast<int>(kMaxSecretLength), parent);  // a longer one could not be stored protected
    e->setEchoMode(QLineEdit::Password);
    return e;
  };

  auto* serverBox = new QGroupBox(UiText(kTextServer), this);
  auto* server = new QGridLayout(serverBox);
  auto* enableServer = Named(new QCheckBox(UiText(kTextEnableServer), serverBox), kServer);
  enableServer->setToolTip(UiText(kTextEnableServer));
  server->addWidget(enableServer, 0, 0, 1, 2);
  auto* port = edit(kPort, 5, serverBox);
  // The pattern limits the field to five digits but sets no range: 70000 can be typed, and it is
  // SaveRestSettings that turns it down with kPortInvalid.
  port->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), port));
  server->addWidget(label(kPortLabel, kTextPortNumber, serverBox), 1, 0);
  server->addWidget(port, 1, 1);
  server->addWidget(label(kRouteLabel, kTextRoute, serverBox), 2, 0);
  server->addWidget(edit(kRoute, 255, serverBox), 2, 1);
  auto* user = edit(kUser, 255, serverBox);
  user->setToolTip(Pair(kTextServer, kTextUsername));
  server->addWidget(label(kUserLabel, kTextUsername, serverBox), 3, 0);
  server->addWidget(user, 3, 1);
  auto* pass = password(kPassword, serverBox);
  pass->setToolTip(Pair(kTextServer, kTextPassword));
  server->addWidget(label(kPasswordLabel, kTextPassword, serverBox), 4, 0);
  server->addWidget(pass, 4, 1);
  server->addWidget(Named(new QCheckBox(UiText(kTextSsl), serverBox), kSsl), 5, 0, 1, 2);

  auto* clientBox = new QGroupBox(UiText(kTextClient), this);
  auto* client = new QGridLayout(clientBox);
  auto* enableClient = Named(new QCheckBox(UiText(kTextEnableClient), clientBox), kClient);
  enableClient->setToolTip(UiText(kTextEnableClient));
  client->addWidget(enableClient, 0, 0, 1, 2);
  client->addWidget(label(kUrlLabel, kTextUrl, clientBox), 1, 0);
  auto* url = edit(kUrl, 255, clientBox);
  url->setMinimumWidth(300);
  client->addWidget(url, 1, 1);
  auto* clientUser = edit(kClientUser, 255, clientBox);
  clientUser->setToolTip(Pair(kTextClient, kTextUsername));
  client->addWidget(label(kClientUserLabel, kTextUsername, clientBox), 2, 0);
  client->addWidget(clientUser, 2, 1);
  auto* clientPass = password(kClientPassword, clientBox);
  clientPass->setToolTip(Pair(kTextClient, kTextPassword));
  client->addWidget(label(kClientPasswordLabel, kTextPassword, clientBox), 3, 0);
  client->addWidget(clientPass, 3, 1);
  auto* token = Named(new QRadioButton(UiText(kTextVarnettOne), clientBox), kTokenMode);
  auto* basic = Named(new QRadioButton(UiText(kTextBasic), clientBox), kBasicMode);
  mode_ = new QButtonGroup(this);
  mode_->addButton(token);
  mode_->addButton(basic);
  auto* modes = new QHBoxLayout;
  modes->addWidget(token);
  modes->addWidget(basic);
  client->addLayout(modes, 4, 0, 1, 2);
  auto* ossaryId = edit(kOssaryId, 36, clientBox);
  ossaryId->setToolTip(Pair(kTextVarnettOne, kTextOssaryId));
  client->addWidget(label(kOssaryIdLabel, kTextOssaryId, clientBox), 5, 0);
  client->addWidget(ossaryId, 5, 1);
  auto* codeLabel = label(kCodeLabel, kTextSecurityCode, clientBox);
  auto* code = edit(kCode, 6, clientBox);
  // The field stays hidden and read-only, yet it takes part in the form: Fill puts the stored code
  // in, Collected reads it out, and Register empties it so that its Save stores an empty code.
  code->setReadOnly(true);
  code->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), code));
  codeLabel->hide();
  code->hide();
  client->addWidget(codeLabel, 6, 0);
  client->addWidget(code, 6, 1);
  auto* registerButton = SkinnedButton(this, kRegister, kTextRegister);
  client->addWidget(registerButton, 7, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(label(kLoggingLabel, kTextLoggingMode, this));
  logging_ = Named(new QComboBox(this), kLogging);
  // The order is the stored value: loggingMode is the index itself, so 0 is Off, 1 is Error and 2
  // is Full. An entry added in between would change the meaning of settings already saved.
  logging_->addItems({UiText(kTextOff), UiText(kTextError), UiText(kTextFull)});
  bottom->addWidget(logging_);
  bottom->addStretch(1);
  for (const auto& [id, text] : {std::pair{kSave, kTextSave}, std::pair{kQuit, kTextQuit}}) {
    auto* b = Named(new QPushButton(UiText(text), this), id);
    b->setAutoDefault(false);
    bottom->addWidget(b);
  }

  auto* top = new QGridLayout(this);
  top->addWidget(serverBox, 0, 0);
  top->addWidget(clientBox, 0, 1);
  top->addLayout(bottom, 1, 0, 1, 2);

  connect(Control<QPushButton>(kSave), &QPushButton::clicked, this, [this] { Save(); });
  connect(Control<QPushButton>(kQuit), &QPushButton::clicked, this, [this] { Quit(); });
  connect(registerButton, &QPushButton::clicked, this, [this] { Register(); });
  // One connection serves both modes: the buttons exclude each other, so a change from one to the
  // other toggles this one as well.
  connect(token, &QRadioButton::toggled, this, [this] { ApplyMode(); });
}

void RestSettingsDialog::Fill(const RestSettingsForm& form) {
  Control<QCheckBox>(kServer)->setChecked(form.server);
  Control<QLineEdit>(kPort)->setText(FromCp(form.port.substr(0, 5)));
  Control<QLineEdit>(kRoute)->setText(FromCp(form.uri));
  Control<QLineEdit>(kUser)->setText(FromCp(form.username));
  Control<QLineEdit>(kPassword)->setText(FromCp(form.password));
  Control<QCheckBox>(kSsl)->setChecked(form.ssl);
  Control<QCheckBox>(kClient)->setChecked(form.client);
  Control<QLineEdit>(kUrl)->setText(FromCp(form.uriClient));
  Control<QLineEdit>(kClientUser)->setText(FromCp(form.usernameClient));
  Control<QLineEdit>(kClientPassword)->setText(FromCp(form.passwordClient));
  Control<QLineEdit>(kOssaryId)->setText(FromCp(form.ossaryId.substr(0, 36)));
  Control<QLineEdit>(kCode)->setText(FromCp(form.securityCode.substr(0, 6)));
  Control<QRadioButton>(form.tokenMode ? kTokenMode : kBasicMode)->setChecked(true);
  logging_->setCurrentIndex(form.loggingMode);
  // Needed although toggled is connected: in a new dialog neither mode is checked, so selecting
  // Basic leaves the token button as it was and brings no signal from it.
  ApplyMode();
}

RestSettingsForm RestSettingsDialog::Collected() const {
  RestSettingsForm form;
  form.server = Control<QCheckBox>(kServer)->isChecked();
  form.port = ToCp(Control<QLineEdit>(kPort)->text());
  form.uri = ToCp(Control<QLineEdit>(kRoute)->text());
  form.username = ToCp(Control<QLineEdit>(kUser)->text());
  form.password = ToCp(Control<QLineEdit>(kPassword)->text());
  form.ssl = Control<QCheckBox>(kSsl)->isChecked();
  form.client = Control<QCheckBox>(kClient)->isChecked();
  form.uriClient = ToCp(Control<QLineEdit>(kUrl)->text());
  form.usernameClient = ToCp(Control<QLineEdit>(kClientUser)->text());
  form.passwordClient = ToCp(Control<QLineEdit>(kClientPassword)->text());
  form.tokenMode = Control<QRadioButton>(kTokenMode)->isChecked();
  form.ossaryId = ToCp(Control<QLineEdit>(kOssaryId)->text());
  form.securityCode = ToCp(Control<QLineEdit>(kCode)->text());
  // currentIndex is -1 when nothing is selected, for example after setCurrentIndex with a number
  // past the last entry; that is saved as 0, Off.
  form.loggingMode = std::max(0, logging_->currentIndex());
  return form;
}

// Register needs both the token mode and a station that is not a client. The rule is applied again
// after Fill, after a change of mode and at the end of a request.
void RestSettingsDialog::ApplyMode() {
  const bool token = Control<QRadioButton>(kTokenMode)->isChecked();
  Control<QLabel>(kCodeLabel)->setEnabled(token);
  Control<QPushButton>(kRegister)->setEnabled(token && IsClientStation == 0);
}

void RestSettingsDialog::SetBusy(bool busy) {
  // Direct children are enough, because Qt disables what lies inside a group box along with the
  // box.
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setEnabled(!busy);
  if (busy) {
    setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
    ApplyMode();
  }
}

// Stores the form and reports what went wrong. A refused result returns with the dialog open and
// failed_ set, which is how Register learns that it must not go on. A password that was kept gets
// a box of its own but is no failure, so the switch still runs. Register passes false for closing,
// because it needs the dialog after a good save.
void RestSettingsDialog::Save(bool closing) {
  if (Busy()) return;
  failed_ = false;
  const RestSettingsForm form = Collected();
  const RestSaveOutcome out = SaveRestSettings(form);
  if (out.secretKept) Box(handle_, kSecretKept, u_strings[kTextError], MB_OK | MB_ICONERROR);
  switch (out.result) {
    case RestSaveResult::kPortInvalid:
      failed_ = true;
      return Box(handle_, u_strings[kTextBadPort], u_strings[kTextError], MB_OK | MB_ICONERROR);
    case RestSaveResult::kUrlInvalid:
      failed_ = true;
      return Box(handle_, u_strings[kTextBadUrl], u_strings[kTextError], MB_OK | MB_ICONERROR);
    case RestSaveResult::kNotWritten:
      failed_ = true;
      return Box(handle_, kNotWritten, u_strings[kTextError], MB_OK | MB_ICONERROR);
    case RestSaveResult::kSaved: break;
  }
  if (RestCredentialsInClear(form)) Box(handle_, kInClear, u_strings[kTextWarning], MB_OK | MB_ICONEXCLAMATION);
  if (closing) done(1);
}

void RestSettingsDialog::Register() {
  if (Busy() || !Control<QRadioButton>(kTokenMode)->isChecked() || IsClientStation != 0) return;
  Control<QLineEdit>(kCode)->clear();
  // RequestAccessToken takes no arguments and cannot see the controls, so the typed values have to
  // be stored before it starts.
  Save(false);
  if (failed_) return;
  SetBusy(true);
  runner_.Start(RequestAccessToken, [this](int32_t status) { Registered(status); });
}

// 200 means registered at once. 202 means that the security code is wanted, so the second dialog
// runs inside this call, which returns when that dialog closes. Any other status is reported as
// failed.
void RestSettingsDialog::Registered(int32_t status) {
  SetBusy(false);
  if (status == 200) {
    Box(handle_, u_strings[kTextCompleted], u_strings[kTextRegistration], MB_OK | MB_ICONINFORMATION);
  } else if (status == 202) {
    SecurityCodeDialogProc(handle_);
  } else {
    Box(handle_, u_strings[kTextFailed], u_strings[kTextRegistration], MB_OK | MB_ICONERROR);
  }
}

void RestSettingsDialog::Quit() {
  // Closing now would destroy the dialog, and its runner would hold up the UI thread until the
  // request had ended.
  if (Busy()) return;
  if (platform::MessageBoxU16(handle_, u_strings[kTextChangesNotSaved], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK) {
    done(0);
  }
}

// ---- Dialog 375 ------------------------------------------------------------

SecurityCodeDialog::SecurityCodeDialog(QWidget* parent) : RestDialog(parent) {
  setObjectName("375");
  setWindowTitle(Pair(kTextVarnettOne, kTextRegistration));
  auto* message = Named(new QLabel(UiText(kTextCodeSent), this), kMessage);
  message->setWordWrap(true);
  message->setFont(CreateScaledFont(message, "Arial", 200, 0, 0, 1));
  QPalette red = message->palette();
  red.setColor(QPalette::WindowText, QColor(255, 0, 0));
  message->setPalette(red);
  message->setAutoFillBackground(false);  // on the dialog's face
  message->setMinimumWidth(520);
  auto* code = Named(new QLineEdit(this), rest_settings::kCode);
  code->setMaxLength(6);
  code->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), code));
  auto* validate = SkinnedButton(this, kValidate, kTextValidate);
  auto* quit = Named(new QPushButton(UiText(kTextQuit), this), kQuit);
  quit->setAutoDefault(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(message, 0, 0, 1, 3);
  grid->addWidget(Named(new QLabel(UiText(kTextSecurityCode), this), kCodeLabel), 1, 0);
  grid->addWidget(code, 1, 1);
  grid->addWidget(validate, 2, 1);
  grid->addWidget(quit, 2, 2);
  connect(validate, &QPushButton::clicked, this, [this] { Validate(); });
  connect(quit, &QPushButton::clicked, this, [this] { Quit(); });
}

void SecurityCodeDialog::Validate() {
  if (Busy()) return;
  g_validated = true;
  const std::string code = ToCp(Control<QLineEdit>(rest_settings::kCode)->text());
  // RegisterRestDevice takes no arguments either, so the code is written to the file before the
  // worker starts.
  platform::WriteIniString("rest", "securitycode", code.c_str(), MainIniPath().c_str());
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setEnabled(false);
  setCursor(Qt::WaitCursor);
  runner_.Start(RegisterRestDevice, [this](int32_t status) { Validated(status); });
}

// Success is 200 alone here. The dialog closes with result 1 after a failure too, so another try
// begins with Register in the settings dialog, which asks for a token again and opens a new code
// dialog on 202.
void SecurityCodeDialog::Validated(int32_t status) {
  unsetCursor();
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setEnabled(true);
  const std::u16string caption = PairU16(kTextVarnettOne, kTextRegistration);
  if (status == 200) {
    Box(handle_, u_strings[kTextCompleted], caption.c_str(), MB_OK | MB_ICONINFORMATION);
  } else {
    Box(handle_, u_strings[kTextFailed], caption.c_str(), MB_OK | MB_ICONERROR);
  }
  done(1);
}

void SecurityCodeDialog::Quit() {
  if (Busy()) return;
  // The mark is tested first, so after a Validate in this run the message box is skipped and the
  // dialog closes.
  if (g_validated || platform::MessageBoxU16(handle_, u_strings[kTextNotCompleted], u_strings[kTextWarning],
                                             MB_OKCANCEL | MB_ICONERROR) == IDOK) {
    done(0);
  }
}

bool RestRegistrationValidated() { return g_validated; }

void RestSettingsDialogProc(HWND owner) {
  // The dialog lives on the stack: exec blocks in its own event loop until done is called, and
  // leaving the function destroys the dialog.
  RestSettingsDialog dialog(shell::WidgetForHandle(owner));
  dialog.exec();
}

void RunRestSettingsDialog(HWND owner) { RestSettingsDialogProc(owner); }

void SecurityCodeDialogProc(HWND owner) {
  SecurityCodeDialog dialog(shell::WidgetForHandle(owner));
  dialog.exec();
}
