#include "station/shell/ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/activation_record.h"
#include "station/activation/scheduled_alarms.h"
#include "station/activation/zones.h"
#include "station/api/activation_requests.h"
#include "station/api/api_state.h"
#include "station/api/publishers.h"
#include "station/api/rest_module.h"
#include "station/api/rest_server.h"
#include "station/audio/digital_voice.h"
#include "station/audio/text_to_speech.h"
#include "station/audio/tone_encoder_library.h"
#include "station/audio/tone_transmission.h"
#include "station/controllers/register_decoders.h"
#include "station/controllers/register_formatters.h"
#include "station/controllers/ui/status_window.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/event_sounds.h"
#include "station/core/main_window_controls.h"
#include "station/core/report_menu.h"
#include "station/core/report_runner.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"
#include "station/core/window_helpers.h"
#include "station/core/window_text_refreshers.h"
#include "station/core/cloud_link_table.h"
#include "station/integrations/cloud_link.h"
#include "station/integrations/email.h"
#include "station/integrations/io_board.h"
#include "station/integrations/ui/io_board_dialog.h"
#include "station/integrations/led_signs.h"
#include "station/integrations/mass_notification_queue.h"
#include "station/integrations/mass_notification_session.h"
#include "station/integrations/modbus_slave.h"
#include "station/integrations/channel_gateways.h"
#include "station/integrations/satellite_link.h"
#include "station/api/software_update.h"
#include "station/integrations/sds_gateway.h"
#include "station/integrations/tetra_radio.h"
#include "station/link/channel_ports.h"
#include "station/link/command_log.h"
#include "station/link/link_encryption.h"
#include "station/link/link_frame.h"
#include "station/link/neighbour_services.h"
#include "station/link/paging_relay.h"
#include "station/rtuconfig/firmware_update.h"
#include "station/link/receive_rings.h"
#include "station/link/status_windows.h"
#include "station/rtuconfig/ui/rtu_list_window.h"
#include "station/shell/ui/window_openers.h"
#include "station/speakers/register_speaker_families.h"
#include "station/speakers/ui/register_speaker_dialogs.h"

#include "station/core/rtu_ini.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/link/tcp_channel.h"
#include "station/link/udp_channel.h"
#include "station/logs/csv_logs.h"
#include "station/logs/system_alarm_records.h"
#include "station/logs/system_log.h"
#include "station/logs/system_log_heading.h"
#include "station/logs/ui/command_log_window.h"
#include "station/logs/ui/rtu_reports.h"
#include "station/logs/ui/status_log_report.h"
#include "station/logs/ui/system_alarm_window.h"
#include "station/logs/ui/system_log_window.h"
#include "station/network/client_mode.h"
#include "station/network/firmware_links.h"
#include "station/network/audio_stream.h"
#include "station/network/ip_link.h"
#include "station/network/link_client.h"
#include "station/network/link_server.h"
#include "station/network/remote_requests.h"
#include "station/network/station_database.h"
#include "station/network/ui/ip_link_window.h"
#include "station/shell/default_files.h"
#include "station/shell/ui/housekeeping.h"
#include "station/shell/ui/login.h"
#include "station/shell/ui/main_menu.h"
#include "station/shell/ui/main_window_timers.h"
#include "station/shell/ui/link_services.h"
#include "station/shell/ui/peer_sync_hooks.h"
#include "station/shell/ui/program_entry.h"
#include "station/shell/rtu_map_state.h"
#include "station/shell/ui/settings_update_hooks.h"
#include "station/shell/ui/splash.h"
#include "station/shell/startup_buffers.h"
#include "station/shell/startup_migration.h"
#include "station/shell/ui/status_bar.h"
#include "station/shell/ui/toolbar.h"
#include "station/rtuconfig/level_test_frames.h"

int32_t ScreenWidth = 0;
int32_t ScreenHeight = 0;

namespace {

// UI texts.
constexpr int kTextAccessDenied = 31;
constexpr int kTextError = 32;
constexpr int kTextWarning = 30;
constexpr int kTextAboutToExit = 47;
constexpr int kTextStartup = 631;
constexpr int kServerStationIcon = 161, kClientStationIcon = 462;
constexpr int kTextShutdown = 632;

// Commands that close the modeless windows, and other command numbers.
constexpr WPARAM kCloseLevelTest = 26001;
constexpr WPARAM kCloseSystemLog = 179;
constexpr WPARAM kCloseStatusLogReport = 123;
constexpr WPARAM kCloseRtuList = 108;
constexpr WPARAM kCloseSiteMap = 1048;
constexpr WPARAM kCloseHotKeys = 1211;
constexpr WPARAM kCloseStatusWindow = 4030;
constexpr WPARAM kShowIpLinkWindows = 31182;
constexpr UINT kTouchWizardCommand = 154;
constexpr UINT kExportStringsCommand = 163;
constexpr UINT kSelectStringsCommand = 164;

// WM_DEVICECHANGE: a device interface was removed.
constexpr WPARAM kDeviceRemoveComplete = 0x8004;

// The Qt side of the main window: it hands its close button, its size changes
// and its minimising to the window procedure (WM_CLOSE, WM_SIZE); the splash
// picture is its central widget.
class StationMainWindow final : public QMainWindow {
 public:
  StationMainWindow() { setCentralWidget(new SplashArea(this)); }
  void SetHandle(HWND hwnd) { hwnd_ = hwnd; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();  // the window procedure decides, and closes the window itself
    if (hwnd_ != nullptr && IsWindow(hwnd_)) SendMessage(hwnd_, WM_CLOSE, 0, 0);
  }
  void resizeEvent(QResizeEvent* event) override {
    QMainWindow::resizeEvent(event);
    SendSize(isMinimized() ? kSizeMinimized : kSizeRestored);
  }
  void changeEvent(QEvent* event) override {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized()) SendSize(kSizeMinimized);
  }

 private:
  void SendSize(WPARAM kind) {
    if (hwnd_ == nullptr || !IsWindow(hwnd_)) return;
    const auto w = static_cast<uint32_t>(std::clamp(width(), 0, 0xFFFF));
    const auto h = static_cast<uint32_t>(std::clamp(height(), 0, 0xFFFF));
    SendMessage(hwnd_, WM_SIZE, kind, static_cast<LPARAM>(w | (h << 16)));
  }

  HWND hwnd_ = nullptr;
};

QPointer<StationMainWindow> g_window;
bool g_shutDown = false;
std::u16string g_title;

const char16_t* Text(int slot) { return u_strings[slot]; }

std::string DataFile(std::string_view name) { return platform::ResolveDataPath(DataFolder, name); }

void SendCommand(HWND window, WPARAM command) {
  if (window != nullptr) SendMessage(window, WM_COMMAND, command, 0);
}

void SendClose(HWND window) {
  if (window != nullptr) SendMessage(window, WM_CLOSE, 0, 0);
}

void ShowTitle(std::u16string_view title) {
  if (g_window) g_window->setWindowTitle(QString::fromUtf16(title.data(), static_cast<qsizetype>(title.size())));
}

void SetTitle() {
  g_title = MainWindowNormalTitle();
  ShowTitle(g_title);
}

// The wait cursor over every window of the station while busy.
void ShowWaitCursor(bool busy) {
  static bool shown = false;
  if (busy == shown) return;
  shown = busy;
  if (busy) {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  } else {
    QApplication::restoreOverrideCursor();
  }
}

// The module starts every station makes, before its role's start-up.
void StartModules() {
  SetupSerialTransport(1);
  InitTcpChannel(1);
  InitUdpChannel(1);
  EmailInit(1);
  InitApiModule(1);
  InitRestModule(1);
  InitLogLocks(1);
  InitRtuIniLocks(1);
  RegisterStatusFormatters();
  LoadAesLibrary(1);
  RegisterControllerFamilies();
  RegisterSpeakerFamilies();
  RegisterSpeakerDialogs();
  RegisterApiPublishers();
  RegisterRemoteOrderHooks();
  RegisterStatusWindows();
  RegisterRtuListOpeners();
  RegisterWindowTextRefreshers();
  RegisterActivationWindowOpeners();
  RegisterPublicAddressWindow();
  RegisterSettingsUpdateHooks();
  RegisterPeerSyncHooks();
  RegisterLinkServices();
  RegisterNoticeSenders();
  InstallAudioStream();
  RegisterDigitalVoice();
  RegisterRtuConfigLinkHandlers();
  RegisterFirmwareLinkHandlers();
  RegisterFirmwareLinks();
  RegisterChannelGatewayServices();
  led_signs::RegisterSignSenders();
  cloud::RegisterCloudLink();
  RegisterIoBoardUi();
}

bool IniSwitchIs(const char* section, const char* key, const char* def, std::string_view on) {
  return platform::EqualsNoCase(platform::IniString(section, key, def, MainIniPath()), on);
}

// A server station's own start-up. False when the creation must end here.
bool StartServerStation(HWND hwnd) {
  if (!AllocateStartupBuffers()) {
    ShowStartupAllocError(nullptr);  // the box alone: no close request
    PostQuitMessage(0);
    return false;
  }

  platform::CreateEmptyFileIfMissing(DataFile("alarmlog.dat"));
  platform::CopyFileIfMissing(DefaultFileSource(kDefaultBaseFile), DataFile("base.dat"));
  platform::CopyFileIfMissing(DefaultFileSource(kDefaultMappingFile), DataFile("mapping.dat"));

  ConvertDataFiles();
  // Without a readable settings record of the current layout nothing below
  // may run: with zero settings the start-up would prune rtu.ini and rewrite
  // the data files. The shutdown request is already queued.
  if (platform::FileSize(DataFile("base.dat")) != static_cast<int64_t>(kBaseRecordSize)) return false;
  platform::CreateEmptyFileIfMissing(DataFile("alarms.dat"));
  MoveMapBitmaps();

  LoadAlarms(1);
  LoadAlarmLogState();

  RtuCount = DeriveRtuCount(*StartupSettings);
  ConvertRtuFile(hwnd);
  ConvertCommunicationModes();

  LoadZoneTable();
  ConvertHotkeyFile();

  OpenChannelPorts(-1, 1);
  ArmTimers(hwnd, ServerTimers());

  if (IsChannelModeInUse(kChannelSkyWaveIdp)) StartSatelliteLink(1);
  WriteSystemLog(0, 0, Text(kTextStartup));
  if (StartupSettings->enableServer != 0) StartLinkServer(hwnd);
  if (HasTetraChannel() &&
      !platform::FieldText(ActiveSettings->sdsGateway, sizeof ActiveSettings->sdsGateway).empty()) {
    StartSdsListener(hwnd);
  }

  for (int32_t c = 0; c < static_cast<int32_t>(kChannelCount); ++c) {
    if (ActiveSettings->channels[c].mode == kChannelTcp) OpenTcpChannel(hwnd, c);
  }
  for (int32_t c = 0; c < static_cast<int32_t>(kChannelCount); ++c) {
    if (ActiveSettings->channels[c].mode == kChannelUdp) OpenUdpChannel(hwnd, c);
  }

  PruneUnusedRtuSections();
  LoadMapStates();

  StartCloudLink(1);
  StartModbusSlave(1);
  if (IniSwitchIs("pubnub", "enabled", "0", "1")) PublishAppVersion(0);

  OpenStationDatabase(1);
  RegisterIpServers(1);
  return true;
}

// The start-up values the rest of the station reads as globals.
void TakeStartupValues() {
  const BaseRecord* startup = StartupSettings != nullptr ? StartupSettings : ActiveSettings;
  if (startup != nullptr) {
    RtuCount = DeriveRtuCount(*startup);
    RtuPollCountdown = static_cast<int32_t>(
        platform::ParseInt(platform::FieldText(startup->rtuPollIntervalText, sizeof startup->rtuPollIntervalText)) *
        60);
    RepeaterPollCountdown = static_cast<int32_t>(
        platform::ParseInt(
            platform::FieldText(startup->repeaterPollIntervalText, sizeof startup->repeaterPollIntervalText)) *
        60);
    ContinuousPolling = startup->continuousPolling;
    QuietTestPolling = static_cast<uint8_t>(startup->quietTestPolling);
    AudibleAlarmOption = startup->audibleAlarmFlag == 'E' ? 1 : 0;
    LinePrinterLogging.store(startup->realTimePrintFlag == 'E' ? 1 : 0);
  }
  LoadOwnStationNumber();
  if (ActiveSettings != nullptr) GroupAddressBase = DeriveGroupAddressBase(*ActiveSettings);
  SelectedRtu = 0;
}

// Everything from loading the IP client library on, on both roles.
void FinishStartup(HWND hwnd) {
  const uint8_t kind = ActiveSettings != nullptr ? ActiveSettings->ipServerKind : 0;
  IpClientLibrary = LoadLibrary(kind == 0 || kind == 2 ? "VarnettIP.dll" : "FRClientAPI.dll");
  CountSystemAlarms();
  std::memset(LastActivationImage + kLastActivationCodes, 0xFF, kMaxRtus);  // no last function yet
  SubclassButtons();

  ClearCurrentUser();
  CurrentUser.loginTimeLeft = 5;  // a user without a name: the login timer leaves it alone
  SelectedRtu = 0;

  TakeStartupValues();

  ArmTimers(hwnd, CommonTimers());
  if (LinePrinterLogging.load() != 0) PrintSystemLogHeading();

  MainToolbar = CreateMainToolbar(hwnd);
  CreateMainMenu(hwnd);
  ApplyMenuStrings(hwnd);
  SetMainMenuStates(hwnd);  // with the Orvalent and Send Plexnote buttons
  CheckForUpdate();  // shows or hides the update button
  PrepareIpLinks();  // both links Offline, their first attempts 2 ticks after start-up

  CreateMainStatusBar(hwnd);
  RefreshMainWindowState();
  OpenIoBoard(1);

  // The start-up login: open access (without rights while accounts exist)
  // until the first login tick ends it.
  SetOpenAccess();
  CurrentUser.loginTimeLeft = 1;
  PlayEventSound("startup");

  SetTitle();
  for (UINT command : {kTouchWizardCommand, kExportStringsCommand, kSelectStringsCommand}) {
    EnableMainMenuItem(hwnd, command, true);
  }
  ShowToolbarButton(MainToolbar, kTouchWizardCommand, 0);
  ArmTimers(hwnd, std::span<const MainWindowTimer>(&StartStopTimer(), 1));
  if (IsClientStation == 0 && IniSwitchIs("rest", "server", "disabled", "enabled")) StartRestServer(hwnd);
}

void CreateStation(HWND hwnd) {
  MainWindow = hwnd;
  SetIpLinkViewFactory(&CreateIpLinkView);
  SetUiStringsMainWindow(hwnd);
  DeleteOldLogs();
  // A fault in a timer procedure is not caught by the message layer: it ends
  // the program instead of being hidden.
  EncoderLibrary = LoadLibrary("ZNV_Encoder.dll");
  AllowToneThreads();
  // Sockets need no start-up here, and the shared locks are objects of their
  // modules that live for the whole run, so nothing can fail before the
  // modules start.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    ScreenWidth = screen->geometry().width();
    ScreenHeight = screen->geometry().height();
  }
  StartModules();
  ClearRtuMapStates();

  if (IsClientStation != 0) {
    // Every forwarded operation and refresh goes to the server station.
    InstallLinkClient();
    if (ClientLogin(hwnd) == 0) {
      PostQuitMessage(0);
      return;
    }
    ArmClientPollTimer(hwnd, ClientRefreshSeconds);
  } else if (!StartServerStation(hwnd)) {
    return;
  }
  FinishStartup(hwnd);
}

// System Setup goes without asking or writing: it has no close command, and
// Quit's question would keep it open over a station that is stopping.
void DestroySystemSetup() {
  if (HWND setup = StationWindowHandle(StationWindow::kSystemSetup)) SendMessage(setup, WM_DESTROY, 0, 0);
}

// WM_SIZE while minimised: the modeless windows close; restoring the main
// window does not reopen them.
void CloseWindowsOnMinimise() {
  SendCommand(SystemLogWindow.load(), kCloseSystemLog);
  SendCommand(StationWindowHandle(StationWindow::kStatusLogReport), kCloseStatusLogReport);
  SendCommand(StationWindowHandle(StationWindow::kRtuList), kCloseRtuList);
  SendCommand(StationWindowHandle(StationWindow::kSiteMap), kCloseSiteMap);
  SendCommand(StationWindowHandle(StationWindow::kLevelTest), kCloseLevelTest);
  SendClose(StationWindowHandle(StationWindow::kHotKeys));
  SendClose(SystemAlarmWindow.load());
  SendClose(StationWindowHandle(StationWindow::kRemoteStationList));
  DestroySystemSetup();
  if (HWND list = StationWindowHandle(StationWindow::kRtuList)) SendMessage(list, WM_DESTROY, 0, 0);
}

void OnSize(WPARAM kind, LPARAM size) {
  if (kind == kSizeMinimized) CloseWindowsOnMinimise();
  // The toolbar lays itself out with the Qt window.
  if (MainStatusBar != nullptr) SetStatusBarParts(MainStatusBar, static_cast<uint16_t>(size & 0xFFFF));
  UpdateIpLinkStatus(0);
}

// A click on the status bar's system-alarm part opens the System Alarm window
// while the part shows something.
void OnNotify(HWND hwnd, WPARAM id, LPARAM lParam) {
  if (id != kStatusBarId || lParam == 0) return;
  const auto* notify = reinterpret_cast<const StatusBarNotify*>(lParam);
  if (notify->code == NM_CLICK && notify->part == 2 && !StatusBarText(2).empty()) ShowSystemAlarmWindow(hwnd);
}

void CloseModelessWindows() {
  SendCommand(StationWindowHandle(StationWindow::kLevelTest), kCloseLevelTest);
  SendCommand(SystemLogWindow.load(), kCloseSystemLog);
  SendCommand(StationWindowHandle(StationWindow::kStatusLogReport), kCloseStatusLogReport);
  SendCommand(RtuParametersReportWindow, kQuitReportCommand);
  SendCommand(RtuStatusReportWindow, kQuitReportCommand);
  StopAllReports();  // a report of a window closed by its own means ends here too
  DestroySystemSetup();
  SendCommand(StationWindowHandle(StationWindow::kRtuList), kCloseRtuList);
  SendCommand(StationWindowHandle(StationWindow::kSiteMap), kCloseSiteMap);
  SendCommand(StationWindowHandle(StationWindow::kHotKeys), kCloseHotKeys);
  for (StationWindow w : {StationWindow::kControllerStatus, StationWindow::kVoiceSirenStatus,
                          StationWindow::kVoiceSirenDetail, StationWindow::kIpSpeakerStatus,
                          StationWindow::kNxbruStatus, StationWindow::kNx400Detail, StationWindow::kBaseStatus,
                          StationWindow::kSatelliteTerminalStatus}) {
    SendCommand(StationWindowHandle(w), kCloseStatusWindow);
  }
  SendClose(StationWindowHandle(StationWindow::kHotKeys));
  SendCommand(StationWindowHandle(StationWindow::kRepeaterStatus), kCloseStatusWindow);
  SendClose(SystemAlarmWindow.load());
  SendClose(StationWindowHandle(StationWindow::kRemoteStationList));
}

void FreeLibraryHandle(HMODULE& module) {
  if (module != nullptr) FreeLibrary(module);
  module = nullptr;
}

void DestroyMainWindowHandle(HWND hwnd) {
  shell::RegisterWidgetHandle(hwnd, nullptr);
  platform::DestroyWindowHandle(hwnd);
  if (g_window) {
    g_window->SetHandle(nullptr);
    g_window->hide();
  }
}

// Stops everything the creation started. Every worker thread and server is
// stopped and joined before the modules free the buffers and locks it uses;
// the error log stays usable to the end.
void ShutdownStation(HWND hwnd) {
  if (g_shutDown) return;
  g_shutDown = true;
  const bool server = IsClientStation == 0;

  if (server) {
    WriteSystemLog(1, 0, Text(kTextShutdown));
    SetIpClientOnline(0, OwnStationNumberValue(), 0);
    SetIpClientOnline(1, OwnStationNumberValue(), 0);
  }
  StopRestServer();
  StartSatelliteLink(0);
  StopSdsListener();
  OpenIoBoard(0);
  SerialLastReceiveTime.store(0);

  SendClose(StationWindowHandle(StationWindow::kHotKeys));
  PlayEventSound("shutdown");
  if (LinePrinterLogging.load() != 0) WriteSystemLogHeading();
  CloseModelessWindows();

  KillTimers(hwnd, CommonTimers());
  KillCommonShutdownTimers(hwnd);
  SendNextMassNotification();
  SendClose(StationWindowHandle(StationWindow::kIpLink1));
  SendClose(StationWindowHandle(StationWindow::kIpLink2));

  Sleep(2000);  // the IP links and channel threads finish

  StopAudioSenders();  // the audio clients and radio writers, before the sockets, logs and ports
  for (int32_t c = 0; c < static_cast<int32_t>(kChannelCount); ++c) {
    CloseTcpChannel(c);
    CloseUdpChannel(c);
  }
  // The channels' send threads and the route watcher end and are joined
  // here, before the records and locks they use go.
  InitTcpChannel(0);
  InitUdpChannel(0);

  // The remaining servers and senders stop here, while the records, the
  // libraries and the locks they use still exist; no timer runs past here.
  if (server) {
    StopLinkServer();
    StartCloudLink(0);
    StartModbusSlave(0);
    KillTimers(hwnd, ServerTimers());
  } else {
    KillTimer(hwnd, kClientPollTimer);
  }
  FlushLastActivation();  // no tick runs past here: a record not yet saved goes to the file
  StopPagerRelay();  // after the link server, the last caller on another thread
  EmailInit(0);
  SetCloudLinkTable(nullptr);  // the link has stopped; its callers get the not-running answers
  ClearWindowTextRefreshers();

  // The tone threads end before the ports they write and the encoder library go.
  StopToneThreads();
  SetupSerialTransport(0);
  InitApiModule(0);
  InitRestModule(0);
  InitLogLocks(0);
  InitRtuIniLocks(0);
  LoadAesLibrary(0);

  CloseIpLinks();  // every link's client, then the library
  FreeMassNotificationLibrary(0);
  FreeMassNotificationLibrary(1);
  FreeLibraryHandle(EncoderLibrary);

  if (server) {
    OpenStationDatabase(0);
    RegisterIpServers(0);
    FreeStartupBuffers();
  }
  FreeHotKeyTable();

  DestroyMainToolbar();
  DestroyMainStatusBar();
  DestroyMainMenu();
  DestroyMainWindowHandle(hwnd);

  if (hwnd == MainWindow) {
    PostQuitMessage(0);
    MainWindow = nullptr;
  }
  InitTextToSpeech(0);
}

LRESULT OnClose(HWND hwnd) {
  if (!HasCommandRight(UserRight::kTerminate)) {
    platform::MessageBoxU16(hwnd, Text(kTextAccessDenied), Text(kTextError), MB_ICONEXCLAMATION);
    return 0;
  }
  if (platform::MessageBoxU16(hwnd, Text(kTextAboutToExit), Text(kTextWarning), MB_OKCANCEL | MB_ICONWARNING) ==
      IDOK) {
    ShutdownStation(hwnd);
  }
  return 0;
}

}  // namespace

void RegisterWindowTextRefreshers() {
  RegisterRtuWindowTexts();
  status_ui::RegisterStatusWindowTexts();
  RegisterRtuListTexts();
  AddWindowTextRefresher(&ui_text::RenewAllWindows);
}

LRESULT MainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      CreateStation(hwnd);
      return 0;
    case WM_CLOSE:
      return g_shutDown ? 0 : OnClose(hwnd);
    case kShutdownRequestMessage:
      ShutdownStation(hwnd);
      return 0;
    case kRemoteActionMessage:  // a client station's or a remote API's request
      RunRemoteRequest(wParam, static_cast<uint32_t>(lParam));
      return 0;
    case kRemoteOrderMessage:
      RunRemoteOrder(platform::TakeOwned<RemoteOrder>(lParam));
      return 0;
    case kLinkServerOrderMessage:
      RunLinkServerOrder(platform::TakeOwned<LinkServerOrder>(lParam), [] {
        LoadIniSettings();
        if (HWND setup = StationWindowHandle(StationWindow::kSystemSetup)) SendMessage(setup, WM_USER + 1, 0, 0);
      });
      return 0;
    case kIoBoardInputMessage:
      HandleIoBoardInputs(static_cast<uint8_t>(wParam), static_cast<uint32_t>(lParam));
      return 0;
    case WM_COMMAND:
      return MainWindowCommand(hwnd, wParam, lParam);
    case kEnableMenuItemMessage:
    case kSetMenuItemTextMessage:
      return HandleMainMenuRequest(msg, wParam, lParam);
    case WM_SIZE:
      OnSize(wParam, lParam);
      return 0;
    case WM_NOTIFY:
      OnNotify(hwnd, wParam, lParam);
      return 0;
    case WM_SETTEXT:
      if (lParam != 0) ShowTitle(reinterpret_cast<const char16_t*>(lParam));
      return 1;
    case kWaitCursorMessage:
      ShowWaitCursor(wParam != 0);
      return 0;
    case WM_DEVICECHANGE:
      if (wParam == kDeviceRemoveComplete) {
        if (HWND pa = StationWindowHandle(StationWindow::kPublicAddress)) PostMessage(pa, WM_CLOSE, 0, 0);
      }
      return 1;
    default:
      return 0;
  }
}

HWND CreateMainWindow() {
  g_shutDown = false;
  g_title.clear();
  auto* window = new StationMainWindow();
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->setWindowIcon(StationIcon(IsClientStation != 0 ? kClientStationIcon : kServerStationIcon));
  const HWND hwnd = platform::CreateWindowHandle(&MainWindowProc);
  if (hwnd == nullptr) {
    delete window;
    return nullptr;
  }
  g_window = window;
  window->SetHandle(hwnd);
  shell::RegisterWidgetHandle(hwnd, window);
  SendMessage(hwnd, WM_CREATE, 0, 0);
  return hwnd;
}

void ShowMainWindowMaximized(HWND hwnd) {
  if (QWidget* widget = shell::WidgetForHandle(hwnd)) widget->showMaximized();
}

void InstallMainAccelerators(HWND hwnd) {
  QWidget* widget = shell::WidgetForHandle(hwnd);
  if (widget == nullptr) return;
  auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F1), widget);
  shortcut->setContext(Qt::ApplicationShortcut);
  QObject::connect(shortcut, &QShortcut::activated, [] {
    HWND link = StationWindowHandle(StationWindow::kIpLink1);
    if (link == nullptr) link = StationWindowHandle(StationWindow::kIpLink2);
    if (link != nullptr) SendMessage(link, WM_COMMAND, kShowIpLinkWindows, 0);
  });
}

void DeleteClosedMainWindow() {
  if (!g_window) return;
  if (HWND hwnd = shell::HandleForWidget(g_window)) DestroyMainWindowHandle(hwnd);  // ended without shutdown
  delete g_window.data();
}

std::u16string MainWindowTitle() { return g_title; }
