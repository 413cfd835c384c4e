#include "station/activation/ui/staging_menu.h"

#include <QApplication>
#include <QLabel>
#include <cstring>
#include <memory>

#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/alert_assist_config.h"
#include "station/activation/alert_assist_run.h"
#include "station/activation/side_output_services.h"
#include "station/activation/ui/alert_assist_wizard.h"
#include "station/activation/ui/manual_activation.h"
#include "station/activation/wizard_selection.h"
#include "station/core/base_record.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"
#include "station/link/neighbour_services.h"
#include "station/link/rtu_commands.h"

using activation_ui::FromU16;

namespace alert_assist_ui {
namespace {

constexpr int kTextNoSites = 359;
constexpr int kTextAboutToSendStaging = 567;
constexpr int kTextNothingSelected = 916;

constexpr int kMenuId = 366;
constexpr int kMenuIcon = 360;
constexpr UINT_PTR kBlinkTimer = 1;
constexpr UINT kBlinkMs = 200;
constexpr int kRounding = 15;
constexpr uint32_t kSelectAll = 25, kClearAll = 26, kActionButton = 30, kPollButton = 31, kSendButton = 32;
constexpr uint32_t kLeave1 = 33, kLeave2 = 34;
constexpr uint8_t kPublicAddressFunction = 58;
constexpr uint32_t kGroupRecord = 999;
constexpr uint32_t kStagingActivationMode = kWizardSiren | kWizardLogged;
constexpr std::u16string_view kSection = u"Staging";

StagingMenu* g_menu = nullptr;

std::u16string Text(int slot) { return u_strings[slot]; }

LayoutRect Rect(int x, int y, int w, int h) { return UnitRect(x, y, w, h); }

// Buttons 1 to 24 in 6 rows of 4 with a gap after the second column; the
// others in the right-hand column.
LayoutRect ButtonRect(uint32_t n) {
  if (n <= kStagingRtuButtons) {
    const int col = static_cast<int>((n - 1) % 4), row = static_cast<int>((n - 1) / 4);
    return Rect(10 + col * 116 + (col >= 2 ? 16 : 0), 30 + row * 68, 110, 62);
  }
  // 25 26 / 27 28 / 35 29 / 30 31 / 32 / 33 34
  const struct {
    uint32_t n;
    int col, row, span;
  } cells[] = {{25, 0, 0, 1}, {26, 1, 0, 1}, {27, 0, 1, 1}, {28, 1, 1, 1}, {35, 0, 2, 1}, {29, 1, 2, 1},
               {30, 0, 3, 1}, {31, 1, 3, 1}, {32, 0, 4, 2}, {33, 0, 5, 1}, {34, 1, 5, 1}};
  for (const auto& c : cells) {
    if (c.n == n) return Rect(520 + c.col * 140, 30 + c.row * 68, 136 * c.span + 4 * (c.span - 1), 62);
  }
  return {};
}

bool DynamicZoning() { return ActiveSettings != nullptr && ActiveSettings->dynamicZoning != 0; }

}  // namespace

StagingMenu* OpenStagingMenu() { return g_menu; }

StagingMenu::StagingMenu(QWidget* parent) : QDialog(parent) {
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(8);
  setFont(font);
  setObjectName(QString::number(kMenuId));
  // System-modal, a caption without a system menu.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowModality(Qt::ApplicationModal);
  resize(DialogUnitsToPixels(*this, Rect(0, 0, 805, 450)).size());
  // 1.
  handle_ = shell::CreateWidgetHandle(this);
  SetLinkWindowHandle(LinkWindow::kStaging, handle_);
  g_menu = this;
  skin::SubclassContainer(this);
  SetTimer(handle_, kBlinkTimer, kBlinkMs, nullptr);
  setWindowIcon(StationIcon(kMenuIcon));
  const AssistIni ini = AssistIni::AlertAssist();  // one reading for the opening
  const ScreenDisplay d = ReadScreenDisplay(ini, kSection);
  // 2. The time-out in ticks of 200 ms.
  timeoutTicks_ = d.timeoutSeconds;
  // 3. The column headers.
  const LayoutRect headerRects[2] = {Rect(10, 12, 480, 14), Rect(520, 12, 280, 14)};
  for (int i = 0; i < 2; ++i) {
    auto* header = new QLabel(this);
    header->setObjectName(QString::number(kFirstColumnHeaderId + i));
    header->setAlignment(Qt::AlignCenter);
    header->setGeometry(DialogUnitsToPixels(*this, headerRects[i]));
    header->setFont(CreateScaledFont(header, "Arial", static_cast<int>(d.columnHeaderSize), 0, kFontBold, 1));
    header->setText(FromU16(d.columnHeaderTexts[i]));
    QPalette p = header->palette();
    const COLORREF c = ColourOr(d.columnHeaderColours[i], 0);
    p.setColor(QPalette::WindowText, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    header->setPalette(p);
  }
  // 4.
  setWindowTitle(FromU16(d.caption));
  selectedColour_ = ColourOr(d.selectedColour, RGB(255, 0, 0));
  const int textSize = static_cast<int>(d.textSize);
  for (uint32_t n = 1; n <= kStagingButtons; ++n) {
    auto* key = new ScreenKey(this, kRounding);
    key->setObjectName(QString::number(kFirstButtonId + static_cast<int>(n)));
    key->setGeometry(DialogUnitsToPixels(*this, ButtonRect(n)));
    key->setFocusPolicy(Qt::NoFocus);
    connect(key, &QPushButton::clicked, this, [this, n] { SendMessage(handle_, WM_COMMAND, kFirstButtonId + n, 0); });
    keys_[n - 1] = key;
  }
  for (uint32_t n = 1; n <= kStagingRtuButtons; ++n) {
    const int64_t rtu = ini.Number(kSection, NumberedKey(u"ButtonRTU", n), u"0");
    rtus_[n - 1] = rtu >= 1 && rtu <= static_cast<int64_t>(RtuCount) ? static_cast<uint32_t>(rtu) : 0;
  }
  // 5.
  LoadStagingStates();
  RefreshStagingButtons(0, 0);
  // 6.
  for (uint32_t n = 1; n <= kStagingButtons; ++n) {
    ScreenKey* key = keys_[n - 1];
    DressKey(this, key, ReadScreenButton(ini, kSection, n), textSize);
    if (key->Skinned() && n <= kStagingRtuButtons) {
      StagingButtonState& s = state_[n - 1];
      SetStagingPicture(n - 1, s.actual);
      s.pending = s.actual;
      s.blinking = false;
    }
  }
  // 7.
  SetScreenBackground(this, d.backgroundColour);
}

StagingMenu::~StagingMenu() {
  if (g_menu == this) g_menu = nullptr;
  if (LinkWindowHandle(LinkWindow::kStaging) == handle_) SetLinkWindowHandle(LinkWindow::kStaging, nullptr);
  KillTimer(handle_, kBlinkTimer);
  skin::UnsubclassContainer(this);
  shell::DestroyWidgetHandle(handle_);
}

void StagingMenu::done(int result) {
  if (ended_) return;
  ended_ = true;
  KillTimer(handle_, kBlinkTimer);
  if (LinkWindowHandle(LinkWindow::kStaging) == handle_) SetLinkWindowHandle(LinkWindow::kStaging, nullptr);
  QDialog::done(result);
}

uint32_t StagingMenu::RtuOf(uint32_t n) const { return n >= 1 && n <= kStagingRtuButtons ? rtus_[n - 1] : 0; }

void StagingMenu::RefreshStagingButtons(uint32_t rtu, uint8_t value) {
  auto record = std::make_unique<RtuRecord>();
  for (uint32_t n = 1; n <= kStagingRtuButtons; ++n) {
    const uint32_t r = RtuOf(n);
    if (r == 0 || (rtu != 0 && r != rtu)) continue;
    uint8_t v = value;
    if (rtu == 0) {
      RtuRecord* p = record.get();
      if (read_rtu(&p, r - 1) != kRtuRecordSize) continue;
      v = record->stagingState;
    }
    const int32_t state = StagingStateOf(v, StagingStates);
    if (state < 0) continue;  // no state: the button stays as it was
    state_[n - 1].actual = state;
    SetStagingPicture(n - 1, state);
  }
}

void StagingMenu::SetStagingPicture(uint32_t index, int32_t state) {
  if (index >= kStagingRtuButtons) return;
  const std::string picture = state >= 0 && state < static_cast<int32_t>(kStagingStates)
                                  ? StagingStates[static_cast<size_t>(state)].picture
                                  : std::string();
  state_[index].picture = picture;
  ++pictureChanges_[index];
  ScreenKey* key = keys_[index];
  if (key != nullptr && key->Skinned()) {
    const std::string path = picture.empty() ? std::string() : TemplatePath(platform::Cp1252ToU16(picture));
    skin::SetPicture(key, path);
  }
}

LRESULT StagingMenu::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (ended_) return 0;
  switch (msg) {
    case WM_TIMER:
      Blink();
      return 0;
    case kStagingRefreshMessage:
      RefreshStagingButtons(static_cast<uint32_t>(wParam), static_cast<uint8_t>(lParam & 0xFF));
      return 0;
    case WM_CLOSE:
      return 0;  // no system menu: only its commands close it
    case WM_COMMAND:
      Command(static_cast<int>(wParam & 0xFFFF));
      return 0;
    default:
      return 0;
  }
}

void StagingMenu::Blink() {
  for (uint32_t n = 1; n <= kStagingRtuButtons; ++n) {
    const StagingButtonState& s = state_[n - 1];
    if (s.blinking) SetStagingPicture(n - 1, phase_ ? s.pending : -1);
  }
  phase_ = !phase_;
  if (timeoutTicks_ > 0) {
    ScreenCountdown countdown{timeoutTicks_};
    bool keypress = false;
    const bool out = countdown.Tick(keypress);
    timeoutTicks_ = countdown.left;
    if (keypress) PlaySound("keypress");
    if (out) done(0);
  }
}

void StagingMenu::Deselect(uint32_t n) {
  StagingButtonState& s = state_[n - 1];
  s.selected = false;
  keys_[n - 1]->SetSelected(false, selectedColour_);
  SetStagingPicture(n - 1, s.actual);
  s.blinking = false;
  s.pending = s.actual;
}

void StagingMenu::PressRtuButton(uint32_t n) {
  const AssistIni ini = AssistIni::AlertAssist();
  StagingButtonState& s = state_[n - 1];
  if (ini.Value(kSection, NumberedKey(u"ButtonName", n), u"").empty()) {
    if (s.selected) Deselect(n);
    PlaySound("invalid");
    return;
  }
  if (s.selected) {
    Deselect(n);
  } else {
    s.selected = true;
    keys_[n - 1]->SetSelected(true, selectedColour_);
  }
  update();
  PlaySound("keypress");
}

void StagingMenu::ChoosePending(int32_t state) {
  for (uint32_t n = 1; n <= kStagingRtuButtons; ++n) {
    StagingButtonState& s = state_[n - 1];
    if (!s.selected) continue;
    s.pending = state;
    SetStagingPicture(n - 1, state);
    s.blinking = true;
  }
  phase_ = false;
}

void StagingMenu::Command(int id) {
  if (id == kCloseCommand) {
    done(0);
    return;
  }
  if (id <= kFirstButtonId || id > kFirstButtonId + static_cast<int>(kStagingButtons)) return;
  const uint32_t n = static_cast<uint32_t>(id - kFirstButtonId);
  if (n <= kStagingRtuButtons) {
    PressRtuButton(n);
    return;
  }
  switch (n) {
    case kSelectAll:
      for (uint32_t b = 1; b <= kStagingRtuButtons; ++b) {
        state_[b - 1].selected = true;
        keys_[b - 1]->SetSelected(true, selectedColour_);
      }
      break;
    case kClearAll:
      for (uint32_t b = 1; b <= kStagingRtuButtons; ++b) Deselect(b);
      break;
    case 27: ChoosePending(1); break;
    case 28: ChoosePending(2); break;
    case 35: ChoosePending(3); break;
    case 29: ChoosePending(0); break;
    case kActionButton: ButtonThirty(); return;  // no sound
    case kPollButton: Poll(); break;
    case kSendButton: Send(); break;
    case kLeave1:
    case kLeave2:
      PlaySound("keypress");
      done(static_cast<int>(n));
      return;
    default: return;
  }
  PlaySound("keypress");
}

void StagingMenu::Poll() {
  for (uint32_t n = 1; n <= kStagingRtuButtons; ++n) {
    if (const uint32_t rtu = RtuOf(n)) PollRtu(rtu, nullptr, 0);
  }
}

void StagingMenu::Send() {
  bool any = false;
  for (const StagingButtonState& s : state_) any = any || s.selected;
  if (!any) {
    platform::MessageBoxU16(handle_, Text(kTextNoSites), Text(kTextError), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (platform::MessageBoxU16(handle_, Text(kTextAboutToSendStaging), Text(kTextWarning),
                              MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2 | MB_SYSTEMMODAL) != IDOK) {
    return;
  }
  const bool dynamicZoning = DynamicZoning();
  RtuBitMap map{};
  uint8_t value = 0;
  for (uint32_t n = 1; n <= kStagingRtuButtons; ++n) {
    StagingButtonState& s = state_[n - 1];
    if (!s.selected) continue;
    if (s.blinking) {
      s.actual = s.pending;
      s.blinking = false;
    }
    SetStagingPicture(n - 1, s.actual);
    value = StagingStates[static_cast<size_t>(s.actual)].pattern;
    const uint32_t rtu = RtuOf(n);
    if (rtu == 0) continue;
    SetRtuStagingState(rtu, value);
    RtuBitMapSet(map, rtu);
    if (!dynamicZoning) SendStagingCommand(rtu, value, nullptr);
  }
  if (dynamicZoning) SendStagingCommand(kGroupRecord, value, &map);
}

void StagingMenu::ButtonThirty() {
  const AssistIni ini = AssistIni::AlertAssist();
  const std::u16string next = ini.Value(kSection, NumberedKey(u"ButtonNextScreen", kActionButton), u"Exit");
  const bool rights = CurrentUserHasRight(UserRight::kManualActivation);  // or Global Administrator
  auto denied = [](HWND owner) {
    platform::MessageBoxU16(owner, Text(kTextAccessDenied), Text(kTextWarning), MB_OK | MB_ICONEXCLAMATION);
  };
  if (platform::EqualsNoCase(next, u"Manual")) {
    if (rights) {
      ShowManualActivation(MainWindow);
    } else {
      denied(MainWindow);
    }
  } else if (next.substr(0, 2) == u"PA") {
    if (IsClientStation != 0) {
      platform::MessageBoxU16(handle_, Text(kTextPaFromClient), Text(kTextWarning), MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    if (!rights) {
      denied(MainWindow);
      return;
    }
    auto record = std::make_unique<ActivationRecord>();
    std::memset(record.get(), 0, sizeof(ActivationRecord));
    SetActivationName(*record, Text(kTextPublicAddress));
    record->flags = kActivationHasDestinations;
    record->function = kPublicAddressFunction;
    for (uint32_t n = 1; n <= kStagingRtuButtons; ++n) {
      if (state_[n - 1].selected && RtuOf(n) != 0) AddDestination(*record, kDestinationRtu, RtuOf(n));
    }
    const std::string file = PublicAddressFile(next);
    if (CountDestinations(*record) == 0) {
      platform::MessageBoxU16(handle_, Text(kTextNoSites), Text(kTextError), MB_OK | MB_ICONEXCLAMATION);
    } else {
      OpenPublicAddressDialog(handle_, record.get(), file.c_str());
    }
    for (uint32_t b = 1; b <= kStagingRtuButtons; ++b) Deselect(b);
  } else if (platform::EqualsNoCase(next, u"activation")) {
    auto context = std::make_unique<WizardContext>();
    std::memset(context.get(), 0, sizeof(WizardContext));
    WizardSelection& s = context->selection;
    ApplyButtonKeys(ini, kSection, kActionButton, s, 0);
    if (s.destinationCount == 0) {
      for (uint32_t n = 1; n <= kStagingRtuButtons; ++n) {
        if (state_[n - 1].selected) ApplyButtonKeys(ini, kSection, n, s, 0);
      }
    }
    platform::CopyU16(context->summary, sizeof context->summary, ReadScreenButton(ini, kSection, kActionButton).caption);
    if (s.function != 0 && s.destinationCount > 0) {
      ActivateWizardSelection(handle_, *context, kStagingActivationMode);
    } else {
      platform::MessageBoxU16(handle_, Text(kTextNothingSelected), Text(kTextError), MB_OK | MB_ICONERROR);
    }
  }
}

}  // namespace alert_assist_ui

HWND StagingWindow() { return LinkWindowHandle(LinkWindow::kStaging); }

int32_t StagingDialogProc(HWND owner) {
  alert_assist_ui::StagingMenu menu(shell::WidgetForHandle(owner));
  return menu.exec();
}
