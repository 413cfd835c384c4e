/*
 * Edits one RTU's general parameters at a time in a modeless window. Load reads the record of rtu_
 * into values and enable flags, which ShowValues puts into the controls; Save gathers them again
 * through ControlValues and stores them. Menu items, channel boxes, spin arrows and messages from
 * other windows all arrive at OnMessage, which passes them to Command or Scroll. Changing the unit
 * saves the old one before loading the new. Closing runs through Quit, which saves, sets closing_
 * and gives up the global handles; the window is deleted once the outermost Command returns.
 */
#include "station/rtuconfig/ui/general_parameters_window.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/event_sounds.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/rtuconfig/rtu_windows.h"
#include "station/rtuconfig/ui/activation_code_dialog.h"
#include "station/rtuconfig/ui/audio_dialog_openers.h"
#include "station/rtuconfig/ui/config_dialog.h"
#include "station/rtuconfig/ui/parameter_dialogs.h"
#include "station/rtuconfig/ui/program_dialog_openers.h"

namespace {

// UI texts.
constexpr int kTextQuit = 6;
constexpr int kTextDtmfTwoWay = 71;
constexpr int kTextFrontPorch = 75;
constexpr int kTextPort = 92;
constexpr int kTextStationNumber = 219;
constexpr int kTextStationName = 220;
constexpr int kTextStationAddress = 221;
constexpr int kTextRepeaterSet1 = 222;
constexpr int kTextRepeaterSet2 = 223;
constexpr int kTextAutoReporting = 224;
constexpr int kTextPowerReporting = 225;
constexpr int kTextTrunkingMode = 228;
constexpr int kTextTimeEncryption = 230;
constexpr int kTextAllCallRepeater = 231;
constexpr int kTextLocalActivation = 232;
constexpr int kTextRepeaters = 233;
constexpr int kTextSdMemoryCard = 234;
constexpr int kTextSkyWaveId = 236;
constexpr int kTextChannelSelection = 237;
constexpr int kTextMotorFuse = 238;
constexpr int kTextSend = 241;
constexpr int kTextRtuConfiguration = 242;
constexpr int kTextProgram = 243;
constexpr int kTextDigitalVoiceUpload = 244;
constexpr int kTextTitle = 245;
constexpr int kTextAudioCurrent = 378;
constexpr int kTextCharger = 385;
constexpr int kTextInputOptions = 492;
constexpr int kTextEnabled = 649;
constexpr int kTextChannel = 709;
constexpr int kTextLatitude = 717;
constexpr int kTextLongitude = 718;
constexpr int kTextMs = 808;
constexpr int kTextAutoUpdate = 1016;
constexpr int kTextSpare1 = 1054;
constexpr int kTextLineFault = 1059;
constexpr int kTextOutOfService = 1063;
constexpr int kTextOneWay = 1122;
constexpr int kTextIp = 1124;
constexpr int kTextFaultReporting = 1125;
constexpr int kTextBatteryBuss = 1173;
constexpr int kTextChargerBuss = 1174;
constexpr int kTextTwoWayNoSensors = 1178;
constexpr int kTextTwoWayNormal = 1179;
constexpr int kTextIpRouted = 1194;
constexpr int kTextPrimary = 1211;
constexpr int kTextSecondary = 1212;

// Control ids.
constexpr int kIdNumber = 222, kIdName = 223, kIdAddress = 224, kIdLatitude = 225, kIdLongitude = 226;
constexpr int kIdAutoUpdate = 1369, kIdFrontPorch = 292, kIdAllCall = 299, kIdSatellite = 228;
constexpr int kIdIp[4] = {32196, 229, 230, 231};
constexpr int kIdHops[2][4] = {{244, 246, 248, 255}, {271, 272, 273, 274}};
// The position in this array and in the next is the channel, and ChannelBoxClicked pairs the two
// boxes of a channel by it. Both arrays must therefore keep the same order.
constexpr int kIdEnabled[4] = {1364, 1370, 1371, 1372};
constexpr int kIdFault[4] = {1374, 1375, 1376, 1377};
constexpr int kIdHeading[4] = {1666, 1667, 1668, 1669};
// The position is the numeric value of CommunicationMode: it serves as the id in the button group
// and is cast back to the enum in ControlValues.
constexpr int kIdMode[4] = {1871, 1872, 1873, 1874};
constexpr int kIdPrimary = 1878, kIdSecondary = 1879;
constexpr int kProgramIcon = 463;
constexpr UINT kActivate = 0x0006;  // WM_ACTIVATE: wParam 0 deactivated

// Becomes null by itself when the window is destroyed, also when that happens through its Qt
// parent without Quit.
QPointer<GeneralParametersDialog> g_window;
// Plays the alarm for commands that need a unit when there is none. It can be replaced, so it must
// not be null.
int (*g_play)(const char*) = &PlayEventSound;

QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
QString Q(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string U(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }
QString Colon(int slot) { return Q(platform::FormatW(u"%s:", u_strings[slot])); }

GeneralParametersDialog* DialogFor(HWND window) {
  // The cast gives null for a widget of another kind, and the functions that take a handle then do
  // nothing.
  return dynamic_cast<GeneralParametersDialog*>(shell::WidgetForHandle(window));
}

// The RTU list window, whichever registry it is known by.
HWND RtuListWindow() {
  // The link registry is asked first; the station registry counts only when the link has no such
  // window.
  if (HWND list = LinkWindowHandle(LinkWindow::kRtuList)) return list;
  return StationWindowHandle(StationWindow::kRtuList);
}

}  // namespace

// Null puts the normal player back, which keeps g_play callable without a check.
void SetGeneralParametersSoundPlayer(int (*play)(const char*)) { g_play = play != nullptr ? play : &PlayEventSound; }

GeneralParametersDialog::GeneralParametersDialog(QWidget* parent) : QDialog(parent) {
  g_window = this;
  // The procedure holds a bare pointer to this object, so the handle must not outlive it; the
  // destructor destroys it.
  handle_ = platform::CreateWindowHandle(
      [this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT { return OnMessage(msg, wParam, lParam); });
  shell::RegisterWidgetHandle(handle_, this);
  SetGeneralParametersWindowHandle(handle_);
  setObjectName(QStringLiteral("13000"));
  setWindowIcon(StationIcon(kProgramIcon));

  const auto edit = [this](int id, int maxLength) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::number(id));
    e->setMaxLength(maxLength);
    return e;
  };
  const auto box = [this](int id, int text) {
    auto* b = new QCheckBox(this);
    ui_text::BindButton(b, text);
    b->setObjectName(QString::number(id));
    return b;
  };
  const auto label = [this](const QString& text) { return new QLabel(text, this); };
  // A label of a UI text, renewed after a language change.
  const auto slotLabel = [this](int slot, bool colon = false) {
    auto* l = new QLabel(this);
    // The binding is the only source of the label's text. It captures the slot and not the text,
    // so that running it again picks up the new language.
    ui_text::Bind(l, [l, slot, colon] { l->setText(colon ? Colon(slot) : UiText(slot)); });
    return l;
  };

  auto* outer = new QVBoxLayout(this);
  auto* menuBar = new QMenuBar(this);
  const auto addAction = [&](int id, int text) {
    QAction* action = menuBar->addAction(QString());
    ui_text::BindAction(action, text);
    action->setObjectName(QString::number(id));
    // A menu item takes the same way as a command sent by another window, so it too runs under the
    // guard in Command.
    connect(action, &QAction::triggered, this, [this, id] { SendMessage(handle_, WM_COMMAND, id, 0); });
    return action;
  };
  addAction(kGpRtuConfiguration, kTextRtuConfiguration);
  addAction(kGpProgram, kTextProgram);
  digitalVoice_ = addAction(kGpDigitalVoice, kTextDigitalVoiceUpload);
  inputOptions_ = addAction(kGpInputOptions, kTextInputOptions);
  addAction(kGpSend, kTextSend);
  addAction(kGpQuit, kTextQuit);
  outer->setMenuBar(menuBar);

  // The station: number (with the spin), name, address, position.
  auto* top = new QGridLayout;
  number_ = edit(kIdNumber, 3);
  // The number cannot be typed; another unit is reached with the arrows or through ShowRtu, which
  // save the current one first.
  number_->setReadOnly(true);
  number_->setMaximumWidth(60);
  auto* spin = new QWidget(this);
  spin->setObjectName(QStringLiteral("spin"));
  auto* spinRow = new QHBoxLayout(spin);
  spinRow->setContentsMargins(0, 0, 0, 0);
  spinRow->setSpacing(0);
  for (int delta : {-1, 1}) {
    auto* arrow = new QToolButton(spin);
    arrow->setArrowType(delta < 0 ? Qt::LeftArrow : Qt::RightArrow);
    arrow->setObjectName(delta < 0 ? QStringLiteral("down") : QStringLiteral("up"));
    connect(arrow, &QToolButton::clicked, this, [this, delta] { StepSpin(delta); });
    spinRow->addWidget(arrow);
  }
  auto* numberRow = new QHBoxLayout;
  numberRow->addWidget(number_);
  numberRow->addWidget(spin);
  numberRow->addStretch(1);
  top->addWidget(slotLabel(kTextStationNumber), 0, 0);
  top->addLayout(numberRow, 0, 1);
  name_ = edit(kIdName, 254);
  address_ = edit(kIdAddress, 254);
  latitude_ = edit(kIdLatitude, 255);
  longitude_ = edit(kIdLongitude, 255);
  autoUpdate_ = box(kIdAutoUpdate, kTextAutoUpdate);
  top->addWidget(slotLabel(kTextStationName), 1, 0);
  top->addWidget(name_, 1, 1, 1, 3);
  top->addWidget(slotLabel(kTextStationAddress), 2, 0);
  top->addWidget(address_, 2, 1, 1, 3);
  top->addWidget(slotLabel(kTextLatitude), 3, 0);
  top->addWidget(latitude_, 3, 1);
  top->addWidget(slotLabel(kTextLongitude), 3, 2);
  top->addWidget(longitude_, 3, 3);
  top->addWidget(autoUpdate_, 4, 1);
  outer->addLayout(top);

  auto* middle = new QHBoxLayout;
  // Repeaters: the two routes of four hops, the all-call repeater and the front porch.
  auto* repeaters = new QGroupBox(this);
  ui_text::BindTitle(repeaters, kTextRepeaters);
  auto* rg = new QGridLayout(repeaters);
  for (int r = 0; r < 2; ++r) {
    rg->addWidget(slotLabel(r == 0 ? kTextRepeaterSet1 : kTextRepeaterSet2), r, 0);
    for (int h = 0; h < 4; ++h) {
      hops_[r][h] = edit(kIdHops[r][h], 7);
      hops_[r][h]->setMaximumWidth(50);
      rg->addWidget(hops_[r][h], r, h + 1);
    }
  }
  allCall_ = edit(kIdAllCall, 3);
  allCall_->setMaximumWidth(50);
  frontPorch_ = edit(kIdFrontPorch, 4);
  frontPorch_->setMaximumWidth(50);
  rg->addWidget(slotLabel(kTextAllCallRepeater), 2, 0);
  rg->addWidget(allCall_, 2, 1);
  rg->addWidget(slotLabel(kTextFrontPorch), 3, 0);
  rg->addWidget(frontPorch_, 3, 1);
  rg->addWidget(slotLabel(kTextMs), 3, 2);
  middle->addWidget(repeaters);

  // Communication mode and the IP-routed peers.
  auto* side = new QVBoxLayout;
  auto* modes = new QGroupBox(QStringLiteral("Communication Mode"), this);
  auto* mg = new QVBoxLayout(modes);
  modeGroup_ = new QButtonGroup(this);
  // These texts follow the order of kIdMode, and the loop index m becomes the button's id in the
  // group. Reordering one without the other would store the wrong mode.
  const int modeTexts[4] = {kTextTwoWayNormal, kTextOutOfService, kTextOneWay, kTextTwoWayNoSensors};
  for (int m = 0; m < 4; ++m) {
    mode_[m] = new QRadioButton(modes);
    ui_text::BindButton(mode_[m], modeTexts[m]);
    mode_[m]->setObjectName(QString::number(kIdMode[m]));
    modeGroup_->addButton(mode_[m], m);
    mg->addWidget(mode_[m]);
  }
  side->addWidget(modes);
  auto* peers = new QGroupBox(this);
  ui_text::BindTitle(peers, kTextIpRouted);
  auto* pg = new QGridLayout(peers);
  primary_ = new QComboBox(peers);
  primary_->setObjectName(QString::number(kIdPrimary));
  secondary_ = new QComboBox(peers);
  secondary_->setObjectName(QString::number(kIdSecondary));
  pg->addWidget(slotLabel(kTextPrimary), 0, 0);
  pg->addWidget(primary_, 0, 1);
  pg->addWidget(slotLabel(kTextSecondary), 1, 0);
  pg->addWidget(secondary_, 1, 1);
  side->addWidget(peers);
  middle->addLayout(side);
  outer->addLayout(middle);

  // Poll/program channel selection: a heading, "Enabled" and "Fault Reporting" per channel.
  auto* channels = new QGroupBox(this);
  ui_text::BindTitle(channels, kTextChannelSelection);
  auto* cg = new QGridLayout(channels);
  cg->addWidget(slotLabel(kTextChannel, true), 0, 0);
  cg->addWidget(slotLabel(kTextEnabled, true), 1, 0);
  cg->addWidget(slotLabel(kTextFaultReporting, true), 2, 0);
  for (int c = 0; c < 4; ++c) {
    heading_[c] = label(QString());
    heading_[c]->setObjectName(QString::number(kIdHeading[c]));
    enabled_[c] = new QCheckBox(this);
    enabled_[c]->setObjectName(QString::number(kIdEnabled[c]));
    fault_[c] = new QCheckBox(this);
    fault_[c]->setObjectName(QString::number(kIdFault[c]));
    // Only the channel boxes report their clicks, because the two of a channel depend on each
    // other; the option boxes further down are simply read when saving. clicked is not emitted by
    // setChecked, so filling the controls or correcting the partner box does not come back here.
    for (QCheckBox* b : {enabled_[c], fault_[c]}) {
      const int id = b->objectName().toInt();
      connect(b, &QCheckBox::clicked, this, [this, id] { SendMessage(handle_, WM_COMMAND, id, 0); });
    }
    cg->addWidget(heading_[c], 0, c + 1);
    cg->addWidget(enabled_[c], 1, c + 1);
    cg->addWidget(fault_[c], 2, c + 1);
  }
  outer->addWidget(channels);

  // The IP addresses of the four channels and the satellite terminal.
  auto* addresses = new QGridLayout;
  for (int c = 0; c < 4; ++c) {
    ipLabel_[c] = label(QString());
    QLabel* ipLabel = ipLabel_[c];
    ui_text::Bind(ipLabel, [ipLabel, c] {
      ipLabel->setText(Q(platform::FormatW(u"Ch%d %s:%s", c + 1, u_strings[kTextIp], u_strings[kTextPort])));
    });
    ip_[c] = edit(kIdIp[c], 254);
    // Two channels to a row, each a label and a field: channel index 3 gives row 1 with the label
    // in column 2 and the field in column 3.
    addresses->addWidget(ipLabel_[c], c / 2, (c % 2) * 2);
    addresses->addWidget(ip_[c], c / 2, (c % 2) * 2 + 1);
  }
  satelliteLabel_ = slotLabel(kTextSkyWaveId);
  satellite_ = edit(kIdSatellite, 255);
  addresses->addWidget(satelliteLabel_, 2, 0);
  addresses->addWidget(satellite_, 2, 1);
  outer->addLayout(addresses);

  // The unit-family options.
  auto* options = new QGridLayout;
  localActivation_ = box(1373, kTextLocalActivation);
  autoReporting_ = box(1361, kTextAutoReporting);
  powerReporting_ = box(1362, kTextPowerReporting);
  timeEncryption_ = box(1363, kTextTimeEncryption);
  trunking_ = box(1365, kTextTrunkingMode);
  sdCard_ = box(1366, kTextSdMemoryCard);
  motorFuse_ = box(1367, kTextMotorFuse);
  spare1_ = box(1368, kTextSpare1);
  lineFault_ = box(1382, kTextLineFault);
  batteryBuss_ = box(36145, kTextBatteryBuss);
  chargerBuss_ = box(36147, kTextChargerBuss);
  dtmf_ = box(1287, kTextDtmfTwoWay);
  charger_ = box(1288, kTextCharger);
  audioCurrent_ = box(1289, kTextAudioCurrent);
  // This order decides only the place on screen, three boxes to a row. The last of the fourteen,
  // index 13, lands in row 4, column 1.
  QCheckBox* const order[] = {autoReporting_, powerReporting_, timeEncryption_, trunking_, dtmf_,
                              sdCard_,        motorFuse_,      spare1_,         lineFault_, charger_,
                              audioCurrent_,  batteryBuss_,    chargerBuss_,    localActivation_};
  for (int i = 0; i < static_cast<int>(std::size(order)); ++i) {
    options->addWidget(order[i], i / 3, i % 3);
  }
  outer->addLayout(options);

  // After a language change: the title and the channel headings (the
  // channel modes' names) anew.
  ui_text::Bind(this, [this] {
    setWindowTitle(UiText(kTextTitle));
    const auto headings = ChannelHeadings(StationChannelModes());
    for (int c = 0; c < 4; ++c) heading_[c]->setText(Q(headings[c]));
  });
  // Must come before Open, which loads the record of rtu_. From here on the window keeps its own
  // index, which may differ from SelectedRtu until a command or ShowRtu brings them together.
  rtu_ = SelectedRtu;
  Open();
}

GeneralParametersDialog::~GeneralParametersDialog() {
  // Each global is cleared only if it still names this window. After Quit the object lives on
  // until its deferred deletion, and a new window may have registered itself in the meantime.
  if (g_window == this) g_window = nullptr;
  if (GeneralParametersWindowHandle() == handle_) SetGeneralParametersWindowHandle(nullptr);
  if (ActiveModelessWindow == handle_) ActiveModelessWindow = nullptr;
  shell::RegisterWidgetHandle(handle_, nullptr);
  platform::DestroyWindowHandle(handle_);
}

void GeneralParametersDialog::Open() {
  setWindowTitle(UiText(kTextTitle));
  primary_->clear();
  secondary_->clear();
  // The peer lists have to be filled before Refresh, since ShowValues picks the peers by looking
  // up their station numbers in them. Without settings both stay empty and no peer is selected.
  if (ActiveSettings != nullptr) {
    for (const PeerStationItem& item : PeerStationItems(*ActiveSettings)) {
      primary_->addItem(Q(item.text), item.stationNumber);
      secondary_->addItem(Q(item.text), item.stationNumber);
    }
  }
  Refresh();
}

// Recomputes the spin range from the current unit count and reads the record again without saving,
// so a successful read replaces what was typed. Five units give the range 0 to 4; none gives 0 to
// 0.
void GeneralParametersDialog::Refresh() {
  spinLower_ = 0;
  spinUpper_ = RtuCount > 0 ? static_cast<int>(RtuCount) - 1 : 0;
  // Only the spin position is clamped. rtu_ itself stays as it is even when the list has become
  // shorter, and HasRtu tells that case apart.
  spinPosition_ = std::clamp(static_cast<int>(rtu_), spinLower_, spinUpper_);
  const auto headings = ChannelHeadings(StationChannelModes());
  for (int c = 0; c < 4; ++c) heading_[c]->setText(Q(headings[c]));
  Load();
}

void GeneralParametersDialog::StepSpin(int delta) {
  const int next = spinPosition_ + delta;
  // The spin stops at both ends and does not wrap around.
  if (next < spinLower_ || next > spinUpper_) return;
  // The position travels in the high word of wParam, as in a Windows scroll message: 3 is sent as
  // 0x30000, and OnMessage shifts it back down. spinPosition_ is not changed here; Scroll sets it
  // once it is known whether the move took place.
  SendMessage(handle_, kGpHScroll, static_cast<WPARAM>(static_cast<uint16_t>(next)) << 16, 0);
}

QAction* GeneralParametersDialog::MenuAction(int command) const {
  return findChild<QAction*>(QString::number(command));
}

// False when there are no units at all, and also when the list has shrunk below the index shown
// here.
bool GeneralParametersDialog::HasRtu() const { return rtu_ < RtuCount; }

// SelectedRtu is global and can have moved while this modeless window stayed open, so it is set to
// the unit shown here before another editor is opened.
void GeneralParametersDialog::AimSubEditors() { SelectedRtu = rtu_; }

// A station that is not in the list gives index -1, which selects nothing; ControlValues then
// reads that peer as 0.
void GeneralParametersDialog::SetPeer(QComboBox* list, int32_t station) { list->setCurrentIndex(list->findData(station)); }

void GeneralParametersDialog::ShowValues(const GeneralParameterValues& v, const GeneralParameterEnables& e) {
  number_->setText(Q(v.stationNumber));
  name_->setText(Q(v.name));
  address_->setText(Q(v.address));
  latitude_->setText(Q(v.latitude));
  longitude_->setText(Q(v.longitude));
  autoUpdate_->setChecked(v.autoUpdate);
  autoUpdate_->setEnabled(e.autoUpdate);
  frontPorch_->setText(Q(v.frontPorch));
  allCall_->setText(Q(v.allCallRepeater));
  satellite_->setText(Q(v.satelliteTerminalId));
  satellite_->setEnabled(e.satelliteTerminalId);
  satelliteLabel_->setEnabled(e.satelliteTerminalId);
  for (int c = 0; c < 4; ++c) {
    ip_[c]->setText(Q(v.ipAddress[c]));
    ip_[c]->setEnabled(e.ipAddress[c]);
    ipLabel_[c]->setEnabled(e.ipAddress[c]);
    enabled_[c]->setChecked(v.channelEnabled[c]);
    fault_[c]->setChecked(v.faultReporting[c]);
  }
  for (int r = 0; r < 2; ++r) {
    for (int h = 0; h < 4; ++h) {
      hops_[r][h]->setText(Q(v.hops[r][h]));
      hops_[r][h]->setEnabled(e.radioOptions);
    }
  }
  // Each entry pairs a box with its checked state and its enabled state. A plain true stands for
  // boxes that are available for each unit type.
  const std::pair<QCheckBox*, std::pair<bool, bool>> boxes[] = {
      {localActivation_, {v.localActivation, e.radioOptions}},
      {autoReporting_, {v.autoReporting, true}},
      {powerReporting_, {v.powerReporting, e.powerReporting}},
      {timeEncryption_, {v.timeEncryption, e.timeEncryption}},
      {trunking_, {v.trunkingMode, e.radioOptions}},
      {sdCard_, {v.sdCard, e.sdCard}},
      {motorFuse_, {v.motorFuse, e.motorFuse}},
      {spare1_, {v.spare1NormallyClosed, e.spare1NormallyClosed}},
      {lineFault_, {v.lineFault, e.lineFault}},
      {batteryBuss_, {v.batteryBussMonitor, e.bussMonitors}},
      {chargerBuss_, {v.chargerBussMonitor, e.bussMonitors}},
      {dtmf_, {v.dtmfTwoWay, true}},
      {charger_, {v.charger, e.charger}},
      {audioCurrent_, {v.audioCurrent, e.audioCurrent}},
  };
  for (const auto& [b, state] : boxes) {
    b->setChecked(state.first);
    b->setEnabled(state.second);
  }
  frontPorch_->setEnabled(e.radioOptions);
  allCall_->setEnabled(e.radioOptions);
  // A radio group with none checked needs the group's exclusivity lifted.
  modeGroup_->setExclusive(false);
  // A mode outside 0 to 3 leaves all four unchecked. That is also how the -1 from ControlValues
  // looks when it comes back.
  for (int m = 0; m < 4; ++m) mode_[m]->setChecked(static_cast<int>(v.communicationMode) == m);
  modeGroup_->setExclusive(true);
  mode_[3]->setEnabled(e.twoWayNoSensors);
  SetPeer(primary_, v.primaryPeer);
  SetPeer(secondary_, v.secondaryPeer);
  primary_->setEnabled(e.peers);
  secondary_->setEnabled(e.peers);
  digitalVoice_->setEnabled(e.digitalVoiceMenu);
  inputOptions_->setEnabled(e.inputOptionsMenu);
}

// Reads every field, disabled ones included, and checks none of them: texts go on exactly as
// typed, and only the values are passed, not which controls were enabled.
GeneralParameterValues GeneralParametersDialog::ControlValues() const {
  GeneralParameterValues v;
  v.stationNumber = U(number_->text());
  v.name = U(name_->text());
  v.address = U(address_->text());
  v.latitude = U(latitude_->text());
  v.longitude = U(longitude_->text());
  v.autoUpdate = autoUpdate_->isChecked();
  v.frontPorch = U(frontPorch_->text());
  v.allCallRepeater = U(allCall_->text());
  v.satelliteTerminalId = U(satellite_->text());
  for (int c = 0; c < 4; ++c) {
    v.ipAddress[c] = U(ip_[c]->text());
    v.channelEnabled[c] = enabled_[c]->isChecked();
    v.faultReporting[c] = fault_[c]->isChecked();
  }
  for (int r = 0; r < 2; ++r) {
    for (int h = 0; h < 4; ++h) v.hops[r][h] = U(hops_[r][h]->text());
  }
  v.localActivation = localActivation_->isChecked();
  v.autoReporting = autoReporting_->isChecked();
  v.powerReporting = powerReporting_->isChecked();
  v.timeEncryption = timeEncryption_->isChecked();
  v.trunkingMode = trunking_->isChecked();
  v.sdCard = sdCard_->isChecked();
  v.motorFuse = motorFuse_->isChecked();
  v.spare1NormallyClosed = spare1_->isChecked();
  v.lineFault = lineFault_->isChecked();
  v.batteryBussMonitor = batteryBuss_->isChecked();
  v.chargerBussMonitor = chargerBuss_->isChecked();
  v.dtmfTwoWay = dtmf_->isChecked();
  v.charger = charger_->isChecked();
  v.audioCurrent = audioCurrent_->isChecked();
  v.communicationMode = static_cast<CommunicationMode>(modeGroup_->checkedId());  // -1: none checked
  // Without a selection there is no item data to read, so 0 stands for no peer.
  v.primaryPeer = primary_->currentIndex() >= 0 ? primary_->currentData().toInt() : 0;
  v.secondaryPeer = secondary_->currentIndex() >= 0 ? secondary_->currentData().toInt() : 0;
  return v;
}

void GeneralParametersDialog::Load() {
  GeneralParameterValues v;
  GeneralParameterEnables e;
  // When the record cannot be read, the controls keep what they showed before.
  if (!ReadGeneralParameters(rtu_, &record_, &v, &e)) return;
  ShowValues(v, e);
}

// Stores to whatever unit rtu_ names at this moment, so it must run before rtu_ changes.
void GeneralParametersDialog::Save() { StoreGeneralParameters(rtu_, ControlValues(), &record_); }

LRESULT GeneralParametersDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      // The constructor has already done this once; on this message the peer lists are built anew
      // as well as the record, whereas the reload message below leaves the lists alone.
      Open();
      return 1;
    case kGpReloadMessage:
      // Between Quit and the deferred deletion the handle still answers, but the controls are no
      // longer refilled.
      if (!closing_) Refresh();
      return 0;
    case WM_COMMAND:
      // The command id is the low word of wParam; a notification code in the high word is ignored.
      Command(static_cast<int>(wParam & 0xFFFF));
      return 0;
    case kGpHScroll:
      // The high word is read as a signed number, so 0xFFFF arrives as -1 and not as 65535.
      Scroll(static_cast<int16_t>((wParam >> 16) & 0xFFFF));
      return 0;
    case WM_CLOSE:
      // Posted and not sent, so the sender's call returns before Quit runs. A modal sub-editor's
      // message loop can still deliver it while another command is running, which Command allows
      // for.
      PostMessage(handle_, WM_COMMAND, kGpQuit, 0);
      return 0;
    case kActivate:
      if (wParam != 0) {
        ActiveModelessWindow = handle_;
      } else if (ActiveModelessWindow == handle_) {
        ActiveModelessWindow = nullptr;
      }
      return 0;
    default:
      (void)lParam;
      return 0;
  }
}

void GeneralParametersDialog::ChannelBoxClicked(int id) {
  for (int c = 0; c < 4; ++c) {
    // Together these two lines keep the rule that a channel reports faults only while it is
    // enabled: switching the channel off also clears its fault box, and ticking the fault box
    // switches the channel on. An id that belongs to neither array changes nothing, which makes
    // this usable as the default of Command.
    if (id == kIdEnabled[c] && !enabled_[c]->isChecked()) fault_[c]->setChecked(false);
    if (id == kIdFault[c] && fault_[c]->isChecked()) enabled_[c]->setChecked(true);
  }
}

void GeneralParametersDialog::Scroll(int position) {
  if (closing_) return;
  const bool extended = ActiveSettings != nullptr && ActiveSettings->extendedRange != 0;
  // A negative result means that there is no unit to show for this position.
  const int p = GeneralParametersStepPosition(position, extended);
  if (p >= 0) ShowRtu(static_cast<uint32_t>(p));
  // Runs after a refused move too, so the spin goes back to the unit that is really shown.
  spinPosition_ = std::clamp(static_cast<int>(rtu_), spinLower_, spinUpper_);
}

void GeneralParametersDialog::ShowRtu(uint32_t index) {
  // Asking for the unit already shown does nothing: it is neither saved nor read again, and
  // unsaved edits stay in the controls.
  if (closing_ || index == rtu_ || index >= RtuCount) return;
  // The order is fixed: the controls still hold the old unit, so they are saved while rtu_ names
  // it. Moving the index first would write one unit's values into another's record.
  Save();
  rtu_ = index;
  // The global selection and the row in the RTU list follow this window, so that all of them name
  // the same unit.
  SelectedRtu = index;
  SelectRtuListRow(index);
  Load();
  spinPosition_ = std::clamp(static_cast<int>(rtu_), spinLower_, spinUpper_);
}

void GeneralParametersDialog::Command(int id) {
  // Also drops a second Quit, as when the close box is pressed twice before the first posted
  // command is handled.
  if (closing_) return;
  // A close that arrives while a modal sub-editor runs deletes the window only
  // once the command has returned.
  struct Busy {
    GeneralParametersDialog* w;
    explicit Busy(GeneralParametersDialog* window) : w(window) { ++w->busy_; }
    ~Busy() {
      // Commands can nest, hence a count. With a sub-editor open busy_ is 1; a Quit delivered
      // meanwhile raises it to 2 and leaves it at 1, so nothing is deleted under the running
      // command. When that one returns, the count reaches 0 and the window goes. deleteLater is
      // needed because the caller may be a signal of one of the window's own children.
      if (--w->busy_ == 0 && w->closing_) w->deleteLater();
    }
  } busy(this);
  switch (id) {
    case kGpRtuConfiguration:
      if (!HasRtu()) {
        g_play("alarm");
        return;
      }
      // Typed values are stored first so that the configuration dialog starts from them, and the
      // record is loaded again afterwards to show what the dialog changed. Without that reload the
      // next Save would write the old values back.
      Save();
      AimSubEditors();
      RunConfigDialog(handle_);
      // The window may have been told to quit while the dialog was running; then there is nothing
      // left to show.
      if (!closing_) Load();
      return;
    case kGpProgram:
      Program();
      return;
    case kGpDigitalVoice:
      AimSubEditors();
      // The opener may not be installed, in which case the command does nothing. Neither this
      // command nor the next saves the controls first.
      if (auto* open = AudioDialogs().digitalVoice) open(handle_);
      return;
    case kGpInputOptions:
      AimSubEditors();
      // This opener takes the unit's number counted from 1, while rtu_ counts from 0.
      if (auto* open = AudioDialogs().inputOptions) open(handle_, rtu_ + 1);
      return;
    case kGpSend:
      if (!HasRtu()) {
        g_play("alarm");
        return;
      }
      // Saved first, so that what is sent matches what the window shows.
      Save();
      AimSubEditors();
      ShowSendMessageDialog(handle_);
      return;
    case kGpQuit:
      Quit();
      return;
    default:
      ChannelBoxClicked(id);
      return;
  }
}

void GeneralParametersDialog::Program() {
  GeneralParameterValues unused;
  GeneralParameterEnables enables;
  // Reads the record afresh for its unit type and to make sure that the unit exists. The values
  // are thrown away and the controls left alone, so unsaved edits stay on screen.
  if (!ReadGeneralParameters(rtu_, &record_, &unused, &enables)) {
    g_play("alarm");
    return;
  }
  AimSubEditors();
  const std::string type = platform::FieldText(record_.unitType, sizeof record_.unitType);
  // The first match decides, and the comparisons are case-sensitive. Two types must match exactly,
  // one test looks only at the first letter, and two look for a name anywhere in the type. "K12"
  // goes to the first editor, while "LN3000" matches nothing and ends at the activation codes.
  if (type == "DIV-800" || type.starts_with('K') || type.find("Whelen") != std::string::npos) {
    ProgramDialogs().sirenProgram(this);
  } else if (type.find("Orvalent") != std::string::npos || type == "LN300") {
    ProgramDialogs().orvalentFunctions(this);  // dialog 32151, or 32208 for LN300
  } else {
    RunActivationCodeDialog(handle_);
  }
}

void GeneralParametersDialog::Quit() {
  if (closing_) return;
  // With no unit there is nowhere to store the controls, but the window still closes.
  if (HasRtu()) Save();
  // Set only after saving. From here on commands, scrolling, reloads and further closes are
  // ignored.
  closing_ = true;
  // Nobody reaches the window once it is closing; the handle goes with it.
  if (GeneralParametersWindowHandle() == handle_) SetGeneralParametersWindowHandle(nullptr);
  if (ActiveModelessWindow == handle_) ActiveModelessWindow = nullptr;
  // Cleared now and not at deletion, so that a request to show the window before then creates a
  // new one instead of raising this hidden one.
  if (g_window == this) g_window = nullptr;
  // Hidden and not closed, because closeEvent refuses every close.
  hide();
  // Posted after the save, so the list handles the message when the record already holds the new
  // values.
  if (HWND list = RtuListWindow()) PostMessage(list, WM_INITDIALOG, 0, 0);
  // The command that runs Quit deletes the window when it returns.
}

bool GeneralParametersDialog::event(QEvent* e) {
  // Activation by Qt does the same as the activation message in OnMessage, so the global follows
  // the window whichever way the news arrives. The event still goes on to QDialog.
  if (e->type() == QEvent::WindowActivate) {
    ActiveModelessWindow = handle_;
  } else if (e->type() == QEvent::WindowDeactivate && ActiveModelessWindow == handle_) {
    ActiveModelessWindow = nullptr;
  }
  return QDialog::event(e);
}

void GeneralParametersDialog::closeEvent(QCloseEvent* e) {
  // Accepting the event would let Qt hide the window at once; instead Quit saves and hides it when
  // the posted command is handled.
  e->ignore();
  if (!closing_) PostMessage(handle_, WM_COMMAND, kGpQuit, 0);
}

// Escape does not close the window: only "Quit" and the close box do, and both save.
void GeneralParametersDialog::reject() {}

// Null as soon as Quit has run, even though the object exists a little longer.
GeneralParametersDialog* OpenGeneralParametersDialog() { return g_window.data(); }

LRESULT GeneralParametersDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A handle that belongs to no such window gets 0, the same answer as a message that is not
  // handled.
  GeneralParametersDialog* dialog = DialogFor(window);
  return dialog != nullptr ? dialog->OnMessage(msg, wParam, lParam) : 0;
}

void LoadGeneralParameters(HWND window) {
  // Reading this way does not save first, so edits on screen are replaced by the stored record.
  if (GeneralParametersDialog* dialog = DialogFor(window)) dialog->Load();
}

void SaveGeneralParameters(HWND window) {
  if (GeneralParametersDialog* dialog = DialogFor(window)) dialog->Save();
}

bool ShowGeneralParametersWindow(HWND parent) {
  if (g_window != nullptr) {
    // There is one window at a time. An open one moves to the selected unit, saving the unit it
    // showed, and is brought to the front.
    g_window->ShowRtu(SelectedRtu);
    g_window->raise();
    g_window->activateWindow();
    return true;
  }
  // The pointer is not kept here: the constructor enters the window in g_window, and it is deleted
  // after Quit or together with its parent.
  auto* window = new GeneralParametersDialog(shell::WidgetForHandle(parent));
  window->setWindowFlag(Qt::Window, true);
  window->setModal(false);
  window->show();
  return true;
}
