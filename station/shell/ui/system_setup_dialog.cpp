/*
 * Builds the system setup window and moves its values between the controls, a staged copy in form_
 * and the stored settings. Load fills form_ and ShowForm the controls; Gather reads them back for
 * Save and Reconnect. The four channels share one set of controls, so SystemSetupChannelPage
 * stores the shown channel with operation 0 and shows one with operation 1. The store has to come
 * before channel_ changes, or values land in the wrong channel. Controls are found by object name,
 * which holds their numeric ID.
 */
#include "station/shell/ui/system_setup_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <functional>

#include "platform/folders.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/scheduled_alarms.h"
#include "station/activation/ui/alarm_setup_dialog.h"
#include "station/activation/ui/code_name_list.h"
#include "station/activation/ui/zone_setup_dialog.h"
#include "station/api/system_config_services.h"
#include "station/api/ui/rest_settings_dialog.h"
#include "station/core/base_record.h"
#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui/widget_handle.h"
#include "station/integrations/ui/cloud_link_dialog.h"
#include "station/core/ui_strings.h"
#include "station/integrations/ui/io_board_dialog.h"
#include "station/integrations/ui/modbus_settings_dialog.h"
#include "station/integrations/ui/email_setup_dialog.h"
#include "station/integrations/ui/mass_notification_setup_dialog.h"
#include "station/integrations/ui/satellite_settings_dialog.h"
#include "station/link/ui/security_key_dialog.h"
#include "station/logs/ui/csv_logging_dialog.h"
#include "station/logs/ui/system_alarm_setup_dialog.h"
#include "station/network/ip_link.h"
#include "station/network/ui/client_password_dialog.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/shell/ui/event_sounds.h"
#include "station/shell/ui/icon_button.h"
#include "station/shell/ui/map_setup_dialog.h"

namespace {

// Reads the slot at the moment of the call, so calling it again after a language change gives the
// new text.
QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
// The form keeps its texts in code page 1252 and Qt in UTF-16; FromCp and ToCp convert on the way
// into and out of the controls.
QString FromCp(const std::string& text) {
  const std::u16string u = platform::Cp1252ToU16(text);
  return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}
std::string ToCp(const QString& text) {
  return platform::U16ToCp1252(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

// Security Keys (1298) and Password Setup (1281): icon 223 beside their text,
// or the key.3bt skin with the key.png picture of the program folder.
constexpr int kKeyButtonIcon = 223;

void SkinKeyButton(QWidget* container, QPushButton* button, int captionSlot) {
  skin::SubclassButton(container, button);
  skin::LoadTemplate(button, platform::JoinPath(ProgramFolder, "key.3bt"));
  skin::SetPicture(button, platform::JoinPath(ProgramFolder, "key.png"));
  // The skin holds a caption of its own, so it is bound separately to follow a language change.
  ui_text::Bind(button, [button, captionSlot] { skin::SetCaption(button, u_strings[captionSlot]); });
}

// Menu commands of resource 163.
enum MenuCommand : int {
  // The numbers also serve as object names of the menu actions, by which MenuAction finds them.
  // kQuit is also the one command that Handle accepts from WM_COMMAND.
  kZones = 114,
  kMapSetup = 115,
  kAutoActivation = 1171,
  kSoundSetup = 118,
  kEmailSetup = 1191,
  kPlexnoteSetup = 1199,
  kSystemAlarmSetup = 120,
  kSkyWaveSetup = 144,
  kIoBoard = 152,
  kCsvLogging = 159,
  kRestApi = 166,
  kCloudLink = 184,
  kModbus = 186,
  kPeerSetup = 202,
  kSave = 121,
  kQuit = 36,
};

// The order matters: an item's index is what form_.transport holds and what KindForTransportItem
// turns into the transport kind.
const char* const kTransportItems[] = {"Plexnote (port 16887)", "Varnett IP TCP (port 16887)",
                                       "Varnett IP UDP (port 16889)"};

// Becomes null once the closed dialog is really deleted, which happens later than its hiding.
QPointer<SystemSetupDialog> g_dialog;

// The channel-mode list's items keep their text's slot here, for a language change.
constexpr int kModeTextSlotRole = Qt::UserRole + 1;

}  // namespace

SystemSetupDialog::SystemSetupDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("SystemSetup");
  ui_text::BindWindowTitle(this, 19);
  setModal(false);
  skin::SubclassContainer(this);
  BuildControls();
  const QColor face = palette().color(QPalette::Button);
  skin::SetContainerSetting(this, skin::kContainerBackground,
                            RGB(static_cast<uint8_t>(face.red()), static_cast<uint8_t>(face.green()),
                                static_cast<uint8_t>(face.blue())));
  // Must follow BuildControls, which creates the layout that the menu bar is attached to.
  BuildMenu();
  hwnd_ = shell::CreateWidgetHandle(this);
  SetStationWindowHandle(StationWindow::kSystemSetup, hwnd_);
}

SystemSetupDialog::~SystemSetupDialog() {
  // CloseSilently clears the entry long before the deferred deletion runs. By then a newly opened
  // dialog may have entered its own handle, and the comparison keeps this destructor from wiping
  // it.
  if (StationWindowHandle(StationWindow::kSystemSetup) == hwnd_) {
    SetStationWindowHandle(StationWindow::kSystemSetup, nullptr);
  }
  if (ActiveModelessWindow == hwnd_) ActiveModelessWindow = nullptr;
  shell::DestroyWidgetHandle(hwnd_);
  skin::UnsubclassContainer(this);
}

void SystemSetupDialog::BuildControls() {
  // These helpers name each control after its ID. Control and findChild look it up by that text
  // and type, so a mistyped ID compiles and shows only at run time.
  auto edit = [this](int id, int limit, bool password = false) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::number(id));
    // A limit of 0 keeps Qt's own maximum, as for latitude and longitude.
    if (limit > 0) e->setMaxLength(limit);
    if (password) e->setEchoMode(QLineEdit::Password);
    return e;
  };
  auto check = [this](int id, int slot) {
    auto* c = new QCheckBox(this);
    ui_text::BindButton(c, slot);
    c->setObjectName(QString::number(id));
    return c;
  };
  auto combo = [this](int id) {
    auto* c = new QComboBox(this);
    c->setObjectName(QString::number(id));
    return c;
  };
  auto label = [this](int id, const QString& text) {
    auto* l = new QLabel(text, this);
    // ID 0 is for labels that no code looks up. A label that SystemSetupChannelPage hides together
    // with its field, such as 269 beside list 1451, needs a real one.
    if (id != 0) l->setObjectName(QString::number(id));
    return l;
  };
  // Labels and groups of UI texts, renewed after a language change.
  auto textLabel = [&label](int id, std::function<QString()> text) {
    QLabel* l = label(id, QString());
    // Bind keeps this function for later language changes, so it captures by value. The helpers
    // around it may capture each other by reference because they run only inside BuildControls.
    ui_text::Bind(l, [l, text = std::move(text)] { l->setText(text()); });
    return l;
  };
  auto slotLabel = [&textLabel](int id, int slot) { return textLabel(id, [slot] { return UiText(slot); }); };
  auto group = [this](int slot) {
    auto* g = new QGroupBox(this);
    ui_text::BindTitle(g, slot);
    return g;
  };

  // Communication: the channel page, polling and retries.
  auto* comm = group(63);
  auto* cg = new QGridLayout(comm);
  auto* spin = new QSpinBox(this);
  spin->setObjectName("1410");
  // The same range that StepToChannel and SystemSetupChannelPage accept; field 1551 beside it only
  // displays the number.
  spin->setRange(1, 4);
  auto* number = edit(1551, 1);
  number->setReadOnly(true);
  cg->addWidget(slotLabel(0, 709), 0, 0);
  cg->addWidget(number, 0, 1);
  cg->addWidget(spin, 0, 2);
  cg->addWidget(combo(1450), 0, 3, 1, 2);
  cg->addWidget(slotLabel(269, 58), 1, 0);
  cg->addWidget(combo(1451), 1, 1);
  cg->addWidget(slotLabel(32217, 93), 1, 2);
  cg->addWidget(combo(1454), 1, 3);
  cg->addWidget(slotLabel(36149, 1189), 2, 0);
  cg->addWidget(combo(36148), 2, 1);
  cg->addWidget(slotLabel(1445, 92), 2, 2);
  auto* port = edit(1444, 5);
  port->setValidator(new QIntValidator(0, 65535, port));
  cg->addWidget(port, 2, 3);
  cg->addWidget(check(36031, 911), 3, 0);
  cg->addWidget(edit(36032, 255), 3, 1, 1, 2);
  cg->addWidget(check(1362, 807), 4, 0);
  cg->addWidget(check(1363, 90), 4, 1);
  cg->addWidget(label(1340, QStringLiteral("Front Porch")), 4, 2);
  cg->addWidget(edit(394, 4), 4, 3);
  auto* ms = slotLabel(0, 808);
  // Not a number, since 394 is the field itself; the name lets the channel page hide the unit
  // along with field and label.
  ms->setObjectName("394_unit");
  cg->addWidget(ms, 4, 4);
  auto* polling = combo(1648);
  // Two empty items first, so that BindItems has something to give its texts to. The index carries
  // the meaning: 1 stands for broadcast polling.
  polling->addItems({QString(), QString()});
  ui_text::BindItems(polling, {79, 1187});
  cg->addWidget(polling, 5, 0);
  cg->addWidget(slotLabel(0, 59), 6, 0);
  auto* tries = combo(1452);
  tries->addItems({"1", "2", "3"});
  cg->addWidget(tries, 6, 1);
  cg->addWidget(slotLabel(0, 614), 6, 2);
  cg->addWidget(edit(392, 4), 6, 3);
  cg->addWidget(slotLabel(0, 59), 7, 0);
  auto* btries = combo(1455);
  btries->addItems({"1", "2", "3"});
  cg->addWidget(btries, 7, 1);
  cg->addWidget(slotLabel(0, 614), 7, 2);
  cg->addWidget(edit(395, 4), 7, 3);
  cg->addWidget(check(1267, 66), 8, 0, 1, 2);
  cg->addWidget(slotLabel(0, 1180), 8, 2);
  cg->addWidget(edit(2819, 2), 8, 3);
  auto* keys = new IconButton(1298, kKeyButtonIcon, QString(), this);
  ui_text::BindButton(keys, 72);
  SkinKeyButton(this, keys, 72);
  cg->addWidget(keys, 9, 0);
  cg->addWidget(slotLabel(0, 61), 10, 0);
  const int pickers[4] = {1647, 1654, 1656, 1657};
  for (int i = 0; i < 4; ++i) {
    pollSet_[i] = new QCheckBox(this);
    pollSet_[i]->setObjectName(QString::number(pickers[i]));
    pollTime_[i] = new QTimeEdit(this);
    pollTime_[i]->setObjectName(QString::number(pickers[i]) + "_time");
    pollTime_[i]->setDisplayFormat("HH:mm:ss");
    auto* row = new QHBoxLayout;
    row->addWidget(pollSet_[i]);
    row->addWidget(pollTime_[i]);
    // Two pickers to a row: picker 3 goes to row 11 + 1 = 12, column 1 + 2 = 3.
    cg->addLayout(row, 11 + i / 2, 1 + 2 * (i % 2), 1, 2);
    // toggled also fires when ShowForm sets the box, unlike clicked. UpdatePollPickers has the
    // last word, because it also looks at continuous polling and the interval.
    connect(pollSet_[i], &QCheckBox::toggled, pollTime_[i], &QWidget::setEnabled);
  }
  cg->addWidget(check(1024, 53), 13, 0);
  cg->addWidget(check(1025, 54), 13, 1);
  cg->addWidget(check(1026, 98), 13, 2);
  cg->addWidget(slotLabel(0, 73), 14, 0);
  cg->addWidget(edit(136, 4), 14, 1);
  cg->addWidget(slotLabel(0, 74), 14, 2);
  cg->addWidget(edit(138, 4), 14, 3);

  // System configuration.
  auto* sys = group(78);
  auto* sg = new QGridLayout(sys);
  sg->addWidget(slotLabel(0, 85), 0, 0);
  sg->addWidget(edit(1483, 49), 0, 1);
  sg->addWidget(slotLabel(0, 62), 1, 0);
  auto* stations = combo(36150);
  // List 36148 was created above with the channel controls. Both lists are filled by one loop, so
  // an index means the same number in either: index 5 is 905.
  auto* units = Control<QComboBox>(36148);
  for (int n = 900; n <= 999; ++n) {
    stations->addItem(QString::asprintf("%03d", n), n);
    units->addItem(QString::asprintf("%03d", n), n);
  }
  sg->addWidget(stations, 1, 1);
  sg->addWidget(label(0, QStringLiteral("Latitude")), 2, 0);
  sg->addWidget(edit(1484, 0), 2, 1);
  sg->addWidget(label(0, QStringLiteral("Longitude")), 3, 0);
  sg->addWidget(edit(1485, 0), 3, 1);
  sg->addWidget(slotLabel(0, 57), 4, 0);
  sg->addWidget(edit(112, 3), 4, 1);
  sg->addWidget(slotLabel(0, 97), 5, 0);
  sg->addWidget(edit(113, 4), 5, 1);
  sg->addWidget(check(1592, 55), 6, 0);
  sg->addWidget(check(1370, 89), 6, 1);
  sg->addWidget(check(1371, 56), 7, 0);
  sg->addWidget(check(1268, 65), 7, 1);
  sg->addWidget(check(100, 1237), 8, 0);
  sg->addWidget(check(1272, 710), 8, 1);
  auto* client = group(67);
  auto* clg = new QHBoxLayout(client);
  clg->addWidget(check(31196, 886));
  auto* password = new IconButton(1281, kKeyButtonIcon, QString(), this);
  ui_text::Bind(password, [password] {
    password->setText(UiText(69));
    password->setToolTip(UiText(82));
  });
  SkinKeyButton(this, password, 82);
  clg->addWidget(password);
  sg->addWidget(client, 9, 0, 1, 2);
  auto* pager = group(80);
  auto* pg = new QGridLayout(pager);
  pg->addWidget(slotLabel(0, 81), 0, 0);
  pg->addWidget(edit(1430, 255), 0, 1);
  pg->addWidget(slotLabel(0, 83), 1, 0);
  pg->addWidget(edit(1432, 5), 1, 1);
  pg->addWidget(slotLabel(0, 82), 2, 0);
  // The length limit comes from the secret's own maximum, so the field takes no more characters
  // than that.
  pg->addWidget(edit(1431, static_cast<int>(MaxSettingsSecretLength(SettingsSecret::kPagerPassword)), true), 2, 1);
  sg->addWidget(pager, 10, 0, 1, 2);

  // Server.
  auto* server = group(624);
  auto* vg = new QGridLayout(server);
  auto* transportBox = new QGroupBox(this);
  ui_text::Bind(transportBox, [transportBox] {
    transportBox->setTitle(QString::fromStdU16String(platform::FormatW(u"%s/%s", u_strings[1190], u_strings[353])));
  });
  auto* tg = new QHBoxLayout(transportBox);
  tg->addWidget(slotLabel(0, 1214));
  auto* transport = combo(1456);
  for (const char* item : kTransportItems) transport->addItem(item);
  tg->addWidget(transport);
  vg->addWidget(transportBox, 0, 0, 1, 2);
  const auto numbered = [](int slot, int n) {
    return [slot, n] { return QString::fromStdU16String(platform::FormatW(u"%s %d", u_strings[slot], n)); };
  };
  vg->addWidget(textLabel(0, numbered(624, 1)), 1, 0);
  vg->addWidget(edit(1420, 49), 1, 1);
  vg->addWidget(textLabel(0, numbered(624, 2)), 2, 0);
  vg->addWidget(edit(1423, 49), 2, 1);
  vg->addWidget(slotLabel(0, 713), 3, 0);
  vg->addWidget(edit(1424, 3), 3, 1);
  vg->addWidget(check(1270, 94), 4, 0);
  vg->addWidget(check(1271, 95), 4, 1);
  vg->addWidget(check(1273, 99), 5, 0);
  vg->addWidget(check(1275, 1007), 5, 1);
  vg->addWidget(slotLabel(0, 96), 6, 0);
  vg->addWidget(edit(1421, 5), 6, 1);
  vg->addWidget(slotLabel(0, 100), 7, 0);
  auto* repeater = combo(1453);
  // The blank first item shifts the list by one: index 0 is blank, 1 is 900 and 10 is 909. The
  // form stores this index and not the number.
  repeater->addItem(QString());
  for (unsigned n = 900; n <= 909; ++n) repeater->addItem(QString::asprintf("%03u", n));
  vg->addWidget(repeater, 7, 1);
  QPushButton* reconnect = ui_text::NewButton(77, this);
  reconnect->setObjectName("1422");
  vg->addWidget(reconnect, 8, 1);

  // TETRA.
  auto* tetra = group(858);
  tetra->setObjectName("Tetra");
  auto* xg = new QGridLayout(tetra);
  const auto gateway = [] { return QString::fromStdU16String(platform::FormatW(u"%s %s", u_strings[88], u_strings[84])); };
  xg->addWidget(textLabel(0, gateway), 0, 0);
  xg->addWidget(edit(1433, 255), 0, 1);
  xg->addWidget(slotLabel(0, 83), 1, 0);
  xg->addWidget(edit(1442, 5), 1, 1);
  xg->addWidget(slotLabel(0, 82), 2, 0);
  xg->addWidget(edit(1434, static_cast<int>(MaxSettingsSecretLength(SettingsSecret::kSdsPassword)), true), 2, 1);
  xg->addWidget(slotLabel(0, 86), 3, 0);
  xg->addWidget(edit(1600, 7), 3, 1);
  xg->addWidget(slotLabel(0, 87), 4, 0);
  xg->addWidget(edit(1601, 7), 4, 1);
  xg->addWidget(check(1274, 881), 5, 0, 1, 2);

  codeNames_ = new CodeNameList(this);
  auto* names = group(51);
  auto* ng = new QVBoxLayout(names);
  ng->addWidget(codeNames_);

  auto* grid = new QGridLayout(this);
  grid->addWidget(comm, 0, 0, 2, 1);
  grid->addWidget(sys, 0, 1, 2, 1);
  grid->addWidget(server, 0, 2);
  grid->addWidget(tetra, 1, 2);
  grid->addWidget(names, 2, 0, 1, 3);

  FillComPortList(Control<QComboBox>(1451), Control<QComboBox>(1454));
  QComboBox* modes = Control<QComboBox>(1450);
  // The mode list is rebuilt whenever a channel is shown, so the slots are read from whatever
  // items it holds now instead of being bound once by position.
  ui_text::Bind(modes, [modes] {
    for (int i = 0; i < modes->count(); ++i) {
      modes->setItemText(i, UiText(modes->itemData(i, kModeTextSlotRole).toInt()));
    }
  });

  // valueChanged also fires when code sets the number, which is why StepToChannel checks loading_
  // and the current channel.
  connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) { StepToChannel(v); });
  // activated fires for the user's choice only, so filling the list in SystemSetupChannelPage does
  // not store a half-filled page. The transport list relies on the same.
  connect(Control<QComboBox>(1450), qOverload<int>(&QComboBox::activated), this, [this](int) { ModeChanged(); });
  connect(transport, qOverload<int>(&QComboBox::activated), this, [this](int item) { TransportChanged(item); });
  connect(Control<QCheckBox>(1024), &QCheckBox::clicked, this, [this] { UpdatePollPickers(); });
  connect(Control<QLineEdit>(136), &QLineEdit::textEdited, this, [this] { UpdatePollPickers(); });
  connect(Control<QCheckBox>(36031), &QCheckBox::clicked, this, [this](bool on) {
    auto* ip = Control<QLineEdit>(36032);
    // Unticking discards the address; ticking again starts with an empty field.
    if (!on) ip->clear();
    ip->setEnabled(on);
  });
  // hwnd_ is read at the click and not here, where the constructor has not created the handle yet.
  connect(keys, &QPushButton::clicked, this, [this] { RunSecurityKeyDialog(hwnd_); });
  connect(password, &QPushButton::clicked, this, [this] { ClientPasswordDialogProc(hwnd_); });
  connect(reconnect, &QPushButton::clicked, this, [this] { Reconnect(); });

  // A client station edits neither its channels' hardware nor the server's limits.
  if (IsClientStation != 0) {
    // Lasts for the dialog's life: later refreshes change the contents and visibility of these
    // controls, but not whether they are enabled.
    for (int id : {1450, 1451, 1454}) Control<QComboBox>(id)->setEnabled(false);
    Control<QCheckBox>(31196)->setEnabled(false);
    password->setEnabled(false);
    Control<QLineEdit>(112)->setEnabled(false);
  }
}

void SystemSetupDialog::BuildMenu() {
  auto* bar = new QMenuBar(this);
  auto add = [this](QMenu* menu, int command, int slot) {
    QAction* action = menu->addAction(QString());
    ui_text::BindAction(action, slot);
    action->setObjectName(QString::number(command));
    connect(action, &QAction::triggered, this, [this, command] { RunMenuCommand(command); });
  };
  auto addMenu = [bar](QMenu* into, int slot) {
    // Without a parent menu the new one goes on the bar itself; with one it becomes a submenu.
    QMenu* m = into != nullptr ? into->addMenu(QString()) : bar->addMenu(QString());
    ui_text::Bind(m, [m, slot] { m->setTitle(UiText(slot)); });
    return m;
  };
  QMenu* menu = addMenu(nullptr, 19);
  add(menu, kZones, 108);
  add(menu, kMapSetup, 102);
  add(menu, kAutoActivation, 103);
  add(menu, kSoundSetup, 104);
  add(menu, kEmailSetup, 105);
  add(menu, kPlexnoteSetup, 101);
  add(menu, kSystemAlarmSetup, 106);
  add(menu, kSkyWaveSetup, 643);
  add(menu, kIoBoard, 109);
  add(menu, kCsvLogging, 110);
  QMenu* api = addMenu(menu, 1048);
  add(api, kRestApi, 885);
  add(api, kCloudLink, 1036);
  add(api, kModbus, 1047);
  add(menu, kPeerSetup, 1196);
  add(addMenu(nullptr, 107), kSave, 107);
  add(addMenu(nullptr, 6), kQuit, 6);
  layout()->setMenuBar(bar);
  // "IO Board" stays enabled: a station without a working board must still be able to set one up.
}

// Searches actions only, so a control with the same number cannot be found by mistake. Null for a
// command that has no action.
QAction* SystemSetupDialog::MenuAction(int command) const { return findChild<QAction*>(QString::number(command)); }

void SystemSetupDialog::RunMenuCommand(int command) {
  switch (command) {
    case kZones: RunZoneSetupDialog(this); break;
    case kMapSetup: RunMapSetupDialog(hwnd_); break;
    case kAutoActivation: RunAlarmSetupDialog(this); break;
    case kSoundSetup: RunSoundSetupDialog(hwnd_); break;
    case kEmailSetup: RunEmailSetupDialog(hwnd_); break;
    case kPlexnoteSetup:
      // A disabled action does not trigger by itself; the check covers a direct call with the
      // command number.
      if (MenuAction(kPlexnoteSetup)->isEnabled()) RunMassNotificationSetupDialog(hwnd_);
      break;
    case kSystemAlarmSetup: RunSystemAlarmSetupDialog(hwnd_); break;
    case kSkyWaveSetup: RunSatelliteSetupDialog(hwnd_); break;
    case kIoBoard:
      if (MenuAction(kIoBoard)->isEnabled()) RunIoBoardDialog(hwnd_);
      break;
    case kCsvLogging: RunCsvLoggingDialog(hwnd_); break;
    case kRestApi: RunRestSettingsDialog(hwnd_); break;
    case kCloudLink: RunCloudLinkDialog(hwnd_); break;
    case kModbus: RunModbusDialog(hwnd_); break;
    case kPeerSetup:
      if (MenuAction(kPeerSetup)->isEnabled()) {
        // The peer dialog works on the staged channels, so what was typed on the shown page has to
        // be stored there first.
        ChannelPage(0);
        OpenPeerStationSetup(form_.staging, hwnd_);
      }
      break;
    case kSave: Save(); break;
    case kQuit: Quit(); break;
    default: break;
  }
}

LRESULT SystemSetupDialog::Handle(UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    // Reads the settings again and drops unsaved edits.
    case WM_USER + 1:
      Load();
      return 1;
    case WM_COMMAND:
      // The whole wParam is compared, and other commands are left unhandled. Closing by message
      // skips the question that the menu's Quit asks, and nothing is saved.
      if (wParam != kQuit) return 0;
      [[fallthrough]];
    case WM_CLOSE:
    case WM_DESTROY:
      CloseSilently();
      return 1;
    default:
      return 0;
  }
}

// Goes by the transport chosen in the dialog, which may differ from the saved one until Save.
uint8_t SystemSetupDialog::StagedKind() const { return KindForTransportItem(form_.transport); }

void SystemSetupDialog::Load() {
  // form_ has to be set before ShowForm, because StagedKind and the channel page read form_ and
  // not the form passed in.
  form_ = LoadSystemSetupForm();
  ShowForm(form_);
}

void SystemSetupDialog::ShowForm(const SystemSetupForm& f) {
  // While this is set StepToChannel ignores the spin box, so resetting it to channel 1 cannot
  // store old control values into the freshly loaded staging.
  loading_ = true;
  auto setText = [this](int id, const std::string& text) { Control<QLineEdit>(id)->setText(FromCp(text)); };
  auto setCheck = [this](int id, bool on) { Control<QCheckBox>(id)->setChecked(on); };
  // Send tries are kept as text, so the item is searched for; a text that is not listed gives -1
  // and falls back to the first item. The broadcast tries below are kept as an index.
  Control<QComboBox>(1452)->setCurrentIndex(std::max(0, Control<QComboBox>(1452)->findText(FromCp(f.sendTries))));
  setText(392, f.retryDelay);
  Control<QComboBox>(1455)->setCurrentIndex(f.broadcastTriesIndex);
  setText(395, f.broadcastRetryDelay);
  setCheck(1267, f.repeatAllCall);
  setText(2819, f.repeatInterval);
  for (int i = 0; i < 4; ++i) {
    pollSet_[i]->setChecked(f.pollTimes[i].set);
    // The remainders keep the time valid, since QTime rejects values out of range: hour 24 shows
    // as 0 and minute 75 as 15.
    pollTime_[i]->setTime(QTime(f.pollTimes[i].hour % 24, f.pollTimes[i].minute % 60, f.pollTimes[i].second % 60));
    pollTime_[i]->setEnabled(f.pollTimes[i].set);
  }
  setCheck(1024, f.continuous);
  setCheck(1025, f.quietTest);
  setCheck(1026, f.disablePolling);
  setText(136, f.rtuPollInterval);
  setText(138, f.repeaterPollInterval);
  setCheck(31196, f.enableServer);
  setText(1430, f.pagerServer);
  setText(1432, f.pagerPort);
  setText(1431, f.pagerPassword);
  setText(1483, f.stationName);
  Control<QComboBox>(36150)->setCurrentIndex(f.stationIndex);
  setText(1484, f.latitude);
  setText(1485, f.longitude);
  setText(112, f.maxRtuNumber);
  setText(113, f.watchdog);
  setCheck(1592, f.dynamicZoning);
  setCheck(1370, f.lastActivation);
  setCheck(1371, f.beepOnReceive);
  setCheck(1268, f.demoMode);
  setCheck(100, f.priority);
  setCheck(1272, f.utcTime);
  Control<QComboBox>(1456)->setCurrentIndex(f.transport);
  setText(1420, f.server1);
  setText(1423, f.server2);
  Control<QLineEdit>(1423)->setEnabled(StagedKind() != 1);
  setText(1424, f.tos);
  setCheck(1270, f.forwardAllCallZone);
  setCheck(1271, f.forwardIndividual);
  setCheck(1273, f.forwardVoice);
  setCheck(1275, f.forwardIncoming);
  setText(1421, f.holdOff);
  Control<QComboBox>(1453)->setCurrentIndex(f.voiceRepeater);
  setText(1433, f.sdsGateway);
  setText(1442, f.sdsPort);
  setText(1434, f.sdsPassword);
  setText(1600, f.ossaryGroupSsi);
  setText(1601, f.rtuGroupSsi);
  setCheck(1274, f.tetraDirectMode);
  setText(394, f.frontPorch);
  // The code names come straight from the active settings, whereas the other controls here are
  // filled from the form. Gather puts the edited rows into the form.
  codeNames_->Fill(*ActiveSettings);
  MenuAction(kPlexnoteSetup)->setEnabled(StagedKind() == 1);
  // Needs the continuous box, the interval and the poll times in place, as it derives the enabled
  // states from them.
  UpdatePollPickers();
  channel_ = 1;
  Control<QSpinBox>(1410)->setValue(1);
  Control<QLineEdit>(1551)->setText("1");
  loading_ = false;
  // Comes last: the page takes the transport kind from list 1456, which must already show the
  // loaded value.
  ChannelPage(1);
}

void SystemSetupDialog::UpdatePollPickers() {
  const bool continuous = Control<QCheckBox>(1024)->isChecked();
  Control<QLineEdit>(136)->setEnabled(!continuous);
  // Fixed poll times are open only without continuous polling and with an interval of 0. An
  // interval of 30 locks all four pickers; their ticks and times stay as they were.
  const bool enable = !continuous && platform::ParseInt(ToCp(Control<QLineEdit>(136)->text())) == 0;
  for (int i = 0; i < 4; ++i) {
    pollSet_[i]->setEnabled(enable);
    pollTime_[i]->setEnabled(enable && pollSet_[i]->isChecked());
  }
}

void SystemSetupDialog::TransportChanged(int item) {
  // Choosing the current item again must not clear the second server or reload the page.
  if (item == form_.transport) return;
  // Saves the shown page's edits into the staging before the reload at the end replaces the
  // controls' contents.
  ChannelPage(0);
  form_.transport = item;  // staged: the record changes only with Save
  const bool plexnote = StagedKind() == 1;
  MenuAction(kPlexnoteSetup)->setEnabled(plexnote);
  auto* server2 = Control<QLineEdit>(1423);
  // The second server is not kept aside, so switching back to another transport leaves the field
  // empty.
  if (plexnote) server2->clear();
  server2->setEnabled(!plexnote);
  // The modes on offer depend on the transport kind, so the page is built again for channel_.
  ChannelPage(1);
}

// Storing is enough here: the store puts the new mode into the staging, and the common part that
// follows shows the controls belonging to it. The other values on the page stay.
void SystemSetupDialog::ModeChanged() { ChannelPage(0); }

void SystemSetupDialog::StepToChannel(int channel) {
  if (loading_ || channel == channel_ || channel < 1 || channel > 4) return;
  // Has to run while channel_ still names the old channel; after the change the old page's values
  // would overwrite the new channel.
  ChannelPage(0);
  channel_ = channel;
  Control<QLineEdit>(1551)->setText(QString::number(channel));
  ChannelPage(1);
}

void SystemSetupDialog::ChannelPage(int operation) { SystemSetupChannelPage(this, channel_, operation); }

SystemSetupForm SystemSetupDialog::Gather() {
  // Brings the shown channel into form_.staging first, so that the copy on the next line contains
  // the edits of all channels visited and of this one.
  ChannelPage(0);
  // The copy carries the staging and the transport, which were staged as the user changed them.
  // The remaining values are read from the controls, and form_ keeps its loaded ones.
  SystemSetupForm f = form_;
  auto text = [this](int id) { return ToCp(Control<QLineEdit>(id)->text()); };
  auto checked = [this](int id) { return Control<QCheckBox>(id)->isChecked(); };
  f.sendTries = ToCp(Control<QComboBox>(1452)->currentText());
  f.retryDelay = text(392);
  f.broadcastTriesIndex = Control<QComboBox>(1455)->currentIndex();
  f.broadcastRetryDelay = text(395);
  f.repeatAllCall = checked(1267);
  f.repeatInterval = text(2819);
  for (int i = 0; i < 4; ++i) {
    const QTime t = pollTime_[i]->time();
    // Hour, minute and second are kept for an unticked picker too, so its time is not lost.
    f.pollTimes[i] = {pollSet_[i]->isChecked(), static_cast<uint16_t>(t.hour()), static_cast<uint16_t>(t.minute()),
                      static_cast<uint16_t>(t.second())};
  }
  f.continuous = checked(1024);
  f.quietTest = checked(1025);
  f.disablePolling = checked(1026);
  f.rtuPollInterval = text(136);
  f.repeaterPollInterval = text(138);
  f.codeNames = codeNames_->Rows();
  f.enableServer = checked(31196);
  f.pagerServer = text(1430);
  f.pagerPort = text(1432);
  f.pagerPassword = text(1431);
  f.stationName = text(1483);
  f.stationIndex = Control<QComboBox>(36150)->currentIndex();
  f.latitude = text(1484);
  f.longitude = text(1485);
  f.maxRtuNumber = text(112);
  f.watchdog = text(113);
  f.dynamicZoning = checked(1592);
  f.lastActivation = checked(1370);
  f.beepOnReceive = checked(1371);
  f.demoMode = checked(1268);
  f.priority = checked(100);
  f.utcTime = checked(1272);
  f.server1 = text(1420);
  f.server2 = text(1423);
  f.tos = text(1424);
  f.forwardAllCallZone = checked(1270);
  f.forwardIndividual = checked(1271);
  f.forwardVoice = checked(1273);
  f.forwardIncoming = checked(1275);
  f.holdOff = text(1421);
  // A list without a selection gives -1, which becomes 0, the blank item.
  f.voiceRepeater = std::max(0, Control<QComboBox>(1453)->currentIndex());
  f.sdsGateway = text(1433);
  f.sdsPort = text(1442);
  f.sdsPassword = text(1434);
  f.ossaryGroupSsi = text(1600);
  f.rtuGroupSsi = text(1601);
  f.tetraDirectMode = checked(1274);
  f.frontPorch = text(394);
  return f;
}

bool SystemSetupDialog::Save() {
  const SaveResult result = SaveSystemSetup(Gather(), hwnd_);
  // A refused save leaves the dialog open with the user's entries untouched.
  if (!result.saved) return false;
  if (result.demoModeChanged) {
    // Demo Mode decides which built-in splash bitmap is drawn, so the main window is asked to
    // repaint.
    if (QWidget* main = shell::WidgetForHandle(MainWindow)) main->update();
  }
  CloseSilently();
  return true;
}

void SystemSetupDialog::Quit() {
  // Any answer but OK keeps the dialog open.
  if (platform::MessageBoxU16(hwnd_, u_strings[114], u_strings[30], MB_OKCANCEL) != IDOK) return;
  CloseRecordWindows();
  CloseSilently();
}

// Uses the values on screen, saved or not, and leaves the dialog open.
void SystemSetupDialog::Reconnect() { ReconnectIpServers(Gather()); }

// Closing without Save or Quit's question: nothing is written.
void SystemSetupDialog::CloseSilently() {
  // A second close request while the deletion is still pending does nothing.
  if (closing_) return;
  closing_ = true;
  // Cleared at once and not in the destructor, so that the window counts as closed during the wait
  // for deletion.
  SetStationWindowHandle(StationWindow::kSystemSetup, nullptr);
  hide();
  // Closing often starts in a signal of the dialog's own menu. Deleting it directly would destroy
  // the object whose method is still running.
  deleteLater();
}

void SystemSetupDialog::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // The event is refused and Quit decides: on OK it hides and deletes the dialog through
  // CloseSilently, on Cancel the window simply stays.
  event->ignore();
  Quit();
}

// Qt calls this for the Escape key; the base version would hide the dialog without asking.
void SystemSetupDialog::reject() {
  if (!closing_) Quit();
}

void SystemSetupDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) {
    if (isActiveWindow()) {
      ActiveModelessWindow = hwnd_;
    } else if (ActiveModelessWindow == hwnd_) {
      // Cleared only if it still names this dialog, as another window may have been activated and
      // entered itself before this event arrives.
      ActiveModelessWindow = nullptr;
    }
  }
}

// ---- the channel page ----------------------------------------------------------------

void SystemSetupChannelPage(SystemSetupDialog* dialog, int channel, int operation) {
  if (dialog == nullptr || channel < 1 || channel > 4) return;
  // Channels count from 1 in the dialog and from 0 in the staging: channel 4 is index 3.
  const uint32_t index = static_cast<uint32_t>(channel - 1);
  // Makes the staged channels writable, since the store and the clearing of the broadcast flag
  // below change them in place.
  auto& staging = const_cast<ChannelStaging&>(dialog->Staging());
  const uint8_t kind = KindForTransportItem(dialog->Control<QComboBox>(1456)->currentIndex());
  auto* modes = dialog->Control<QComboBox>(1450);
  auto* ports = dialog->Control<QComboBox>(1451);
  auto* bauds = dialog->Control<QComboBox>(1454);
  auto* units = dialog->Control<QComboBox>(36148);
  auto* fsk = dialog->Control<QCheckBox>(1362);
  auto* duotone = dialog->Control<QCheckBox>(1363);
  auto* port = dialog->Control<QLineEdit>(1444);
  auto* ipCheck = dialog->Control<QCheckBox>(36031);
  auto* ip = dialog->Control<QLineEdit>(36032);
  auto* polling = dialog->Control<QComboBox>(1648);

  // 1 shows the staged channel; any other value stores the controls into it. Both ways continue
  // with the common part below.
  if (operation == 1) {
    const ChannelPageValues v = LoadChannelPage(staging, index, kind);
    modes->clear();
    for (const ChannelModeItem& item : OfferedChannelModes(staging, index, kind)) {
      modes->addItem(UiText(item.textSlot), item.mode);
      // addItem puts the mode into Qt::UserRole, so the text slot needs the separate role to
      // survive beside it.
      modes->setItemData(modes->count() - 1, item.textSlot, kModeTextSlotRole);
    }
    // A negative mode selects nothing, and so does a mode that is not on offer, because findData
    // then gives -1. The store branch turns an empty selection back into mode -1.
    modes->setCurrentIndex(v.mode < 0 ? -1 : modes->findData(v.mode));
    // A port missing from the list shows as the first item, and the next store then writes that
    // item. The baud rate below behaves the same way.
    ports->setCurrentIndex(std::max(0, ports->findText(FromCp(v.comPort))));
    fsk->setChecked(v.fsk);
    duotone->setChecked(v.duotone);
    port->setText(FromCp(v.portText));
    bauds->setCurrentIndex(std::max(0, bauds->findText(FromCp(v.baudText))));
    ip->setText(FromCp(v.broadcastIp));
    ipCheck->setChecked(v.broadcastIpChecked);
    ip->setEnabled(v.broadcastIpChecked);
    polling->setCurrentIndex(v.broadcastPolling ? 1 : 0);
    // An index outside the list falls back to the first unit, 900.
    units->setCurrentIndex(v.unitIndex >= 0 && v.unitIndex < units->count() ? v.unitIndex : 0);
  } else {
    ChannelPageValues v;
    v.mode = modes->currentIndex() < 0 ? -1 : modes->currentData().toInt();
    v.comPort = ports->currentIndex() < 0 ? std::string() : ToCp(ports->currentText());
    v.fsk = fsk->isChecked();
    v.duotone = duotone->isChecked();
    v.portText = ToCp(port->text());
    v.baudText = ToCp(bauds->currentText());
    v.broadcastIpChecked = ipCheck->isChecked();
    v.broadcastIp = ToCp(ip->text());
    v.broadcastPolling = polling->currentIndex() == 1;
    v.unitIndex = units->currentIndex();
    StoreChannelPage(v, staging, index);
  }

  // The common part.
  const uint8_t mode = staging.channels[index].mode;
  // The TETRA fields belong to the station as a whole, so one staged channel in a TETRA mode is
  // enough to open them, whichever channel is shown.
  const bool tetra = AnyStagedMode(staging, {kChannelTetra1, kChannelTetra2});
  for (int id : {1433, 1442, 1434, 1600, 1601}) dialog->Control<QLineEdit>(id)->setEnabled(tetra);
  dialog->Control<QCheckBox>(1274)->setEnabled(tetra);
  // The mode comes from the staging and not from the list, so after a store the newly chosen mode
  // decides which controls appear.
  const uint32_t shown = ChannelControlsShown(mode);
  const auto show = [&](std::initializer_list<const char*> names, uint32_t bit) {
    for (const char* name : names) {
      // A name without a widget is skipped silently, so a renamed control would just stop being
      // hidden.
      if (QWidget* w = dialog->findChild<QWidget*>(name)) w->setVisible((shown & bit) != 0);
    }
  };
  show({"1451", "269"}, kShowComPort);
  show({"36148", "36149"}, kShowUnit);
  show({"1362", "1363"}, kShowFskDuotone);
  show({"1444", "1445"}, kShowPortNumber);
  show({"36031", "36032"}, kShowBroadcastIp);
  show({"1454", "32217"}, kShowBaud);
  show({"394", "1340", "394_unit"}, kShowFrontPorch);
  if (!PollingModeSelectable(mode)) {
    // Flag and list are reset together. If the list kept index 1, the next store would ask for
    // broadcast polling again. The mask leaves the other flags alone.
    staging.channels[index].flags = static_cast<uint8_t>(staging.channels[index].flags & ~kChannelFlagBroadcast);
    polling->setCurrentIndex(0);
    polling->setEnabled(false);
  } else {
    polling->setEnabled(true);
  }
  if (QAction* peer = dialog->MenuAction(kPeerSetup)) {
    // Follows the staged modes after each load and store, so the command opens before the new mode
    // is saved.
    peer->setEnabled(AnyStagedMode(staging, {kChannelNq4100Ip, kChannelNq4100IpRouted}));
  }
}

// ---- opening -------------------------------------------------------------------------

SystemSetupDialog* OpenSystemSetupDialog() { return g_dialog.data(); }

void OpenSystemSetup(HWND parent) {
  // A hidden dialog has been closed and only waits for its deletion. It is not shown again; a new
  // one takes its place in g_dialog while the old one goes.
  if (g_dialog && !g_dialog->isHidden()) {
    g_dialog->raise();
    g_dialog->activateWindow();
    return;
  }
  g_dialog = new SystemSetupDialog(shell::WidgetForHandle(parent));
  // CloseSilently deletes the dialog itself, so Qt must not do so on closing as well.
  g_dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  // Fills the controls before the window appears, so the user never sees or edits an empty form.
  g_dialog->Load();
  g_dialog->show();
}
