/*
 * Shows the modal form in which a client station names its server, link password and refresh
 * period. The constructor fills the fields from ClientServerName and ClientRefreshText, so client
 * mode must have loaded them first. A click on "Login" and a WM_COMMAND message both end in
 * LogIn(), which hands the entries to AcceptClientLogin. The number given to done() is what
 * RunClientLoginDialog reports to its caller.
 */
#include "station/network/ui/client_login_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "platform/text.h"
#include "station/core/station_globals.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/network/client_mode.h"
#include "station/network/link_client.h"

namespace {

constexpr int kTextProductName = 411;
constexpr int kServerLimit = 99;  // char[100] with its terminator
// One less than the caller's char[20], which leaves a byte for the terminator.
constexpr int kPasswordLimit = 19;
constexpr int kRefreshLimit = 3;
constexpr WPARAM kLoginCommand = 1539;

// The text stays in a local because utf16() points into its buffer, which must live until the
// conversion is done.
std::string Cp1252Of(const QLineEdit* edit) {
  const QString text = edit->text();
  return platform::U16ToCp1252(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

// size is the whole field, not the text length: callers pass sizeof of an array, which would give
// the wrong number for a pointer.
QString QtOf(const char* field, size_t size) {
  const std::u16string text = platform::Cp1252ToU16(platform::FieldText(field, size));
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QLineEdit* Edit(QWidget* parent, const char* id, int limit) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(id);
  edit->setMaxLength(limit);
  return edit;
}

QLabel* Label(QWidget* parent, const char* text) { return new QLabel(QString::fromUtf8(text), parent); }

}  // namespace

// passwordBuffer is only borrowed and must outlive the dialog; it is passed on at login and not
// touched before.
ClientLoginDialog::ClientLoginDialog(QWidget* parent, char* passwordBuffer)
    : QDialog(parent), passwordBuffer_(passwordBuffer) {
  setObjectName("32195");
  setWindowTitle(QString::fromUtf16(u_strings[kTextProductName]).toUpper() + " Client Login");
  handle_ = shell::CreateWidgetHandle(this);

  server_ = Edit(this, "32196", kServerLimit);
  password_ = Edit(this, "1431", kPasswordLimit);
  password_->setEchoMode(QLineEdit::Password);
  refresh_ = Edit(this, "32197", kRefreshLimit);
  downloadMaps_ = new QCheckBox("Download Maps", this);
  downloadMaps_->setObjectName("32198");
  login_ = new QPushButton("Login", this);
  login_->setObjectName("1539");
  login_->setDefault(true);

  auto* grid = new QGridLayout(this);
  grid->addWidget(Label(this, "Server (Name/IP)"), 0, 0);
  grid->addWidget(server_, 0, 1, 1, 2);
  grid->addWidget(Label(this, "Password"), 1, 0);
  grid->addWidget(password_, 1, 1, 1, 2);
  grid->addWidget(Label(this, "Refresh Rate"), 2, 0);
  grid->addWidget(refresh_, 2, 1);
  grid->addWidget(Label(this, "Seconds"), 2, 2);
  grid->addWidget(downloadMaps_, 3, 1, 1, 2);
  grid->addWidget(login_, 4, 2, Qt::AlignRight);
  connect(login_, &QPushButton::clicked, this, [this] { LogIn(); });

  // What serverIP.dat holds (client mode loaded it just before).
  server_->setText(QtOf(ClientServerName, sizeof ClientServerName));
  refresh_->setText(QtOf(ClientRefreshText, sizeof ClientRefreshText));
  password_->setFocus();
}

ClientLoginDialog::~ClientLoginDialog() { shell::DestroyWidgetHandle(handle_); }

// The entries are handed over before done(1), so the caller finds the password in its buffer once
// exec() returns. Nothing is validated here: an empty field is passed on as an empty text.
void ClientLoginDialog::LogIn() {
  ClientLoginEntry entry;
  entry.server = Cp1252Of(server_);
  entry.password = Cp1252Of(password_);
  entry.refresh = Cp1252Of(refresh_);
  entry.downloadMaps = downloadMaps_->isChecked();
  AcceptClientLogin(entry, passwordBuffer_);
  std::fill(entry.password.begin(), entry.password.end(), '\0');
  password_->clear();
  done(1);
}

LRESULT ClientLoginDialog::Handle(UINT msg, WPARAM wParam, LPARAM) {
  // The low word holds the control id and the high word a notification code, so 0x00010603 matches
  // 1539 (0x603) as well.
  if (msg == WM_COMMAND && (wParam & 0xFFFF) == kLoginCommand) {
    LogIn();
    return 1;
  }
  if (msg == WM_CLOSE) {
    done(0);
    return 1;
  }
  return 0;
}

LRESULT ClientLoginDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The cast gives null for a null widget or one of another class, and the message then counts as
  // not handled.
  auto* dialog = dynamic_cast<ClientLoginDialog*>(shell::WidgetForHandle(hwnd));
  return dialog != nullptr ? dialog->Handle(msg, wParam, lParam) : 0;
}

int32_t RunClientLoginDialog(HWND owner, char* passwordBuffer) {
  ClientLoginDialog dialog(shell::WidgetForHandle(owner != nullptr ? owner : MainWindow), passwordBuffer);
  return dialog.exec() == 1 ? 1 : 0;
}

void RegisterClientLoginDialog() { SetClientLoginDialogRunner(&RunClientLoginDialog); }
