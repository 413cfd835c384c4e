/*
 * Lets the operator compose an activation and send it or cancel all, and runs the smaller window
 * that picks sites for an announcement. Manual Activation's composer pages share the global
 * ManualActivationRecord: Send stores the pages into it, derives the name and hands it to
 * ActivateRecord, whose result starts a countdown. WM_TIMER messages then come through Handle to
 * Tick, which blinks the picture until the countdown ends. The window's handle is published in
 * three places for the rest of the station, so opening, Quit and destruction must keep those in
 * step. Select Site(s) keeps no record of its own and passes the picked lines to
 * SendSelectedSites.
 */
#include "station/activation/ui/manual_activation_dialog.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <cstring>

#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/activate_record.h"
#include "station/activation/composer.h"
#include "station/activation/function_codes.h"
#include "station/activation/quick_activation.h"
#include "station/activation/side_output_services.h"
#include "station/activation/ui/manual_activation.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/event_sounds.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui/window_centering.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"

using activation_ui::FromU16;
using activation_ui::UiText;

ActivationRecord ManualActivationRecord;

namespace {

// The one Manual Activation window, set by its constructor and cleared by its destructor. It stays
// set after Quit until the object is gone.
ManualActivationDialog* g_open = nullptr;

// The pictures of the two sets: idle, active, Send icon, Cancel All icon.
struct PictureSet {
  // The first two are bitmap ids for StationBitmap, the last two icon ids for StationIcon; the two
  // kinds can't be swapped.
  int idle, active, send, cancelAll;
};
constexpr PictureSet kSirenSet{249, 250, 246, 253};
constexpr PictureSet kVoiceSet{213, 212, 211, 214};

}  // namespace

// ---- Manual Activation (146) ----

ManualActivationDialog::ManualActivationDialog(QWidget* parent) : QDialog(parent) {
  // The handle has to exist before anything else, since the next lines publish it to the station
  // and the link.
  handle_ = shell::CreateWidgetHandle(this);
  g_open = this;
  ManualActivationWindow = handle_;
  SetStationWindowHandle(StationWindow::kManualActivation, handle_);
  SetLinkWindowHandle(LinkWindow::kManualActivation, handle_);
  setWindowIcon(StationIcon(211));
  ui_text::BindWindowTitle(this, 17);
  // The right-hand column starts 15 past the page and is 220 wide, so 260 leaves a margin of 25.
  setFixedSize(kPageX + kPageWidth + 260, kPageY + kPageHeight + 20);
  // The settings are read again under their lock before the pages and the picture set are built;
  // with none loaded the window still opens.
  if (ActiveSettings != nullptr) {
    platform::CriticalSectionLock hold(ActiveSettingsLock);
    read_base(&ActiveSettings);
  }
  std::memset(&ManualActivationRecord, 0, sizeof ManualActivationRecord);

  tabs_ = new QTabBar(this);
  tabs_->setObjectName("1508");
  tabs_->setGeometry(kPageX, 5, kPageWidth, kPageY - 5);
  pages_ = CreateComposerTabs(this, tabs_, &ManualActivationRecord, false);
  // Connected only after pages_ is assigned, so tabs added while the pages are built can't call
  // ChooseTab on an empty set. The first page is therefore chosen by hand further down.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int i) { ChooseTab(i); });

  const int x = kPageX + kPageWidth + 15;
  picture_ = new QLabel(this);
  picture_->setObjectName("32199");
  picture_->setGeometry(x, kPageY, 220, 120);
  picture_->setAlignment(Qt::AlignCenter);
  status_ = new QLabel(this);
  status_->setObjectName("32219");
  status_->setGeometry(x, kPageY + 125, 220, 24);
  QLabel* monitor = ui_text::NewLabel(248, this);
  monitor->setObjectName("31163");
  monitor->setGeometry(x, kPageY + 150, 220, 20);
  sendStatus_ = new QListWidget(this);
  sendStatus_->setObjectName("1212");
  sendStatus_->setGeometry(x, kPageY + 172, 220, 150);

  // Read once per window: the icons here and ShowPicture later use the same set for as long as it
  // is open.
  voiceSet_ = UsesVoicePictureSet();
  send_ = new QPushButton(this);
  send_->setObjectName("12015");
  cancelAll_ = new QPushButton(this);
  cancelAll_->setObjectName("12017");
  quit_ = new QPushButton(this);
  quit_->setObjectName("12016");
  SkinButton(this, send_, "pa.3bt", 241);
  SkinButton(this, cancelAll_, "pa.3bt", 42);
  SkinButton(this, quit_, "exit.3bt", 6);
  skin::SetPicture(send_, platform::JoinPath(TemplatesFolder, "pa_wav.png"));
  skin::SetPicture(cancelAll_, platform::JoinPath(TemplatesFolder, "cancel.ico"));
  send_->setIcon(StationIcon((voiceSet_ ? kVoiceSet : kSirenSet).send));
  cancelAll_->setIcon(StationIcon((voiceSet_ ? kVoiceSet : kSirenSet).cancelAll));
  send_->setGeometry(x, kPageY + 330, 105, 40);
  cancelAll_->setGeometry(x + 115, kPageY + 330, 105, 40);
  quit_->setGeometry(x + 115, kPageY + 375, 105, 30);
  // Qt makes push buttons in a dialog auto-default, so without this Enter in a page could press
  // Send or Cancel All.
  for (auto* b : {send_, cancelAll_, quit_}) b->setAutoDefault(false);
  connect(send_, &QPushButton::clicked, this, [this] { Send(); });
  connect(cancelAll_, &QPushButton::clicked, this, [this] { CancelAll(); });
  connect(quit_, &QPushButton::clicked, this, [this] { Quit(); });

  ChooseTab(0);
  // Cleared a second time because the pages were built on this record; whatever that or the tab
  // choice stored is dropped.
  std::memset(&ManualActivationRecord, 0, sizeof ManualActivationRecord);
  countdown_ = 0;
  ShowPicture(false);
  CenterOnMainWindow(this, 0);
}

// Also serves a window destroyed without Quit. Each published handle is cleared only if it is
// still this window's, so the registration of a newer window survives. The handle itself goes
// last, after nothing published refers to it.
ManualActivationDialog::~ManualActivationDialog() {
  DestroyComposerPages(pages_);
  if (g_open == this) g_open = nullptr;
  if (ManualActivationWindow == handle_) ManualActivationWindow = nullptr;
  if (StationWindowHandle(StationWindow::kManualActivation) == handle_) {
    SetStationWindowHandle(StationWindow::kManualActivation, nullptr);
  }
  if (LinkWindowHandle(LinkWindow::kManualActivation) == handle_) {
    SetLinkWindowHandle(LinkWindow::kManualActivation, nullptr);
  }
  shell::DestroyWidgetHandle(handle_);
}

// Receives what the station posts to the window's handle; other messages are ignored, and the
// answer is 0 in every case.
LRESULT ManualActivationDialog::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER) {
    Tick();
  } else if (msg == kProgressLineMessage) {
    // With wParam 1 the message owns a heap string, which is taken over and freed here. Otherwise
    // lParam points to zero-terminated text that stays the sender's and is copied.
    const std::u16string line = wParam == 1 ? *platform::TakeOwned<std::u16string>(lParam)
                                            : std::u16string(reinterpret_cast<const char16_t*>(lParam));
    sendStatus_->addItem(FromU16(line));
    sendStatus_->setCurrentRow(sendStatus_->count() - 1);
  } else if (msg == WM_CLOSE) {
    Quit();
  }
  return 0;
}

// Remembers the state as well as drawing it, because Tick blinks by inverting activePicture_. In
// the voice set, active gives 212 and idle 213.
void ManualActivationDialog::ShowPicture(bool active) {
  activePicture_ = active;
  const PictureSet& set = voiceSet_ ? kVoiceSet : kSirenSet;
  const int id = active ? set.active : set.idle;
  picture_->setPixmap(StationBitmap(id));
  picture_->setProperty("picture", id);
}

// Finds the page by the tab's text, not its index, so tab texts must match what PageOfTab knows.
// Qt reports -1 when no tab is current.
void ManualActivationDialog::ChooseTab(int index) {
  if (index < 0) return;
  if (ComposerPage* page = PageOfTab(pages_, tabs_->tabText(index))) {
    BringPageToFront(pages_, page);
  }
}

void ManualActivationDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  for (ComposerPage* page : pages_.All()) page->setGeometry(kPageX, kPageY, kPageWidth, kPageHeight);
}

void ManualActivationDialog::Send() {
  PlayEventSound("alarm");
  ActivationRecord& rec = ManualActivationRecord;
  // The pages are stored first, because the name and the Live PA test below depend on
  // rec.function.
  StorePage(pages_.function);
  StorePage(pages_.plexnote);
  StorePage(pages_.tone);
  StorePage(pages_.sign);
  // Stands in when no settings are loaded, so the name lookup has a zeroed record to read instead
  // of a null pointer.
  static const BaseRecord kNoSettings{};
  SetActivationName(rec, ManualActivationName(ActiveSettings != nullptr ? *ActiveSettings : kNoSettings, rec.function));
  rec.hotKey = 0;
  // Live PA is not sent from here: the public-address dialog takes over the record, and no
  // countdown starts. A client station gets a message instead.
  if (rec.function == kCodeLivePa) {
    if (IsClientStation == 0) {
      OpenPublicAddressDialog(handle_, &rec, nullptr);
    } else {
      platform::MessageBoxU16(handle_, u_strings[356], u_strings[30], MB_OK | MB_ICONEXCLAMATION);
    }
    return;
  }
  // The result is the number of ticks to blink for, for example 15 for a function timed at 15
  // seconds.
  countdown_ = ActivateRecord(handle_, rec, 0);
  if (countdown_ != 0) {
    status_->setText(FromU16(platform::FormatW(u"%s %s", u_strings[357], ActivationName(rec))));
  }
}

void ManualActivationDialog::CancelAll() {
  PlayEventSound("alarm");
  // Runs before the operator is asked to confirm, so the waiting non-activation frames are dropped
  // even if the cancel is then declined.
  PurgeNonActivationFrames();
  countdown_ = 0;
  ShowPicture(false);  // the blinking stops with the countdown: never left on the busy picture
  ActivateFunctionOnRtu(handle_, kCodeCancel, GroupAddressBase, u_strings[141]);
  status_->clear();
}

// A countdown of N gives N-1 picture changes and then the end. From 4, three ticks show active,
// idle, active, so the last one must force the idle picture.
void ManualActivationDialog::Tick() {
  if (countdown_ > 1) {
    --countdown_;
    ShowPicture(!activePicture_);
  } else if (countdown_ == 1) {
    countdown_ = 0;
    status_->clear();
    ShowPicture(false);
  }
}

void ManualActivationDialog::Quit() {
  // Unpublished before the pages are destroyed, so the station no longer finds the window by its
  // handle while it is being taken down.
  ManualActivationWindow = nullptr;
  SetStationWindowHandle(StationWindow::kManualActivation, nullptr);
  SetLinkWindowHandle(LinkWindow::kManualActivation, nullptr);
  DestroyComposerPages(pages_);
  // Set before done, so a close event from here on goes to QDialog instead of starting Quit again.
  ending_ = true;
  done(0);
}

void ManualActivationDialog::closeEvent(QCloseEvent* event) {
  if (ending_) {
    QDialog::closeEvent(event);
    return;
  }
  // The close is refused because Quit ends the dialog itself, through done.
  event->ignore();
  Quit();
}

void ShowManualActivation(HWND parent) {
  if (g_open != nullptr) {
    g_open->showNormal();
    g_open->raise();
    g_open->activateWindow();
    return;
  }
  // Lives on the stack for the length of exec; a second call made meanwhile finds g_open set and
  // returns above.
  ManualActivationDialog dialog(shell::WidgetForHandle(parent));
  dialog.setWindowModality(Qt::WindowModal);  // the parent waits; the other windows stay reachable
  dialog.exec();
}

// ---- Select Site(s) (151) ----

SelectSitesDialog::SelectSitesDialog(ActivationRecord* caller, QWidget* parent) : QDialog(parent), caller_(caller) {
  // This handle's procedure answers 0 to everything; it serves as the owner for SendSelectedSites
  // and is tied to the widget by the registration below.
  handle_ = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  shell::RegisterWidgetHandle(handle_, this);
  setWindowTitle(UiText(600));
  setWindowIcon(StationIcon(463));
  // Dropped on opening, so the waiting frames are gone even if the operator quits without sending.
  PurgeNonActivationFrames();
  picker_ = new DestinationPicker(this, false);
  picker_->FillSiteLists();
  picker_->ShowDestinations({});
  auto* quit = new OwnerDrawnButton(UiText(6), this);
  quit->setObjectName("12016");
  auto* send = new OwnerDrawnButton(UiText(241), this);
  send->setObjectName("12019");
  for (auto* b : {quit, send}) b->setAutoDefault(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(picker_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(send);
  row->addWidget(quit);
  layout->addLayout(row);
  connect(send, &QPushButton::clicked, this, [this] { Send(); });
  connect(quit, &QPushButton::clicked, this, [this] { done(0); });
  resize(640, 420);
  CenterOnMainWindow(this, 0);
}

SelectSitesDialog::~SelectSitesDialog() {
  // The link to the widget is removed while the handle still exists.
  shell::RegisterWidgetHandle(handle_, nullptr);
  platform::DestroyWindowHandle(handle_);
}

// A negative result, as when no site is selected, keeps the window open for another try; 0 or 1
// ends it with that result.
void SelectSitesDialog::Send() {
  const int32_t result = SendSelectedSites(handle_, picker_->Lines(), caller_);
  if (result >= 0) done(result);
}

int32_t SelectSitesDialogProc(HWND owner, ActivationRecord* record) {
  SelectSitesDialog dialog(record, shell::WidgetForHandle(owner));
  return dialog.exec() == 1 ? 1 : 0;
}
