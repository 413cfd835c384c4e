/*
 * Implements the frame shared by the status windows: the widgets, the command route, stepping
 * between RTUs and the window's life from opening to deletion. Reload sets the up-down control
 * from the global selection and calls the derived Refresh, which reads the record and runs a
 * formatter; content messages then fill controls found by their numeric object names. Button
 * clicks and menu choices both end in Command, counted by RunCommand so that a window closed in
 * mid-command is deleted only after the command returns. A window counts as open while g_windows
 * and the published family handle both refer to it. Derived constructors build the parts first and
 * call Arrange last.
 */
#include "station/controllers/ui/status_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPalette>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/text_editor.h"
#include "platform/ui_services.h"
#include "station/controllers/ui/status_window_activations.h"
#include "station/core/base_record.h"
#include "station/core/event_sounds.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/status_list_colors.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"
#include "station/core/window_text_refreshers.h"
#include "station/link/link_records.h"
#include "station/link/neighbour_services.h"
#include "station/link/rtu_commands.h"

namespace status_ui {

namespace {

constexpr UINT kHScroll = 0x0114;  // WM_HSCROLL

QString Text(std::u16string_view text) {
  // The length is passed on, so the view need not end in a null character.
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
std::u16string ToU16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}
QString Id(int id) { return QString::number(id); }
// The mask drops the top byte, so 0x4169E1 becomes "#4169e1" and stray high bits cannot lengthen
// the string.
QString ColourCss(uint32_t rgb) { return QString::asprintf("#%06x", rgb & 0xFFFFFF); }

// The open window of each family.
std::array<QPointer<StatusWindow>, static_cast<size_t>(StatusFamily::kCount)> g_windows;

// The shell's modeless-window slot of a family (the shell closes those at
// minimise, at shutdown and after System Setup's Save).
StationWindow ShellSlot(StatusFamily family) {
  switch (family) {
    case StatusFamily::kController: return StationWindow::kControllerStatus;
    case StatusFamily::kVoiceSiren: return StationWindow::kVoiceSirenStatus;
    case StatusFamily::kOrvalent: return StationWindow::kIpSpeakerStatus;
    case StatusFamily::kNx400Detail: return StationWindow::kNx400Detail;
    case StatusFamily::kNxbru: return StationWindow::kNxbruStatus;
    case StatusFamily::kBaseUnit: return StationWindow::kBaseStatus;
    case StatusFamily::kRepeater: return StationWindow::kRepeaterStatus;
    case StatusFamily::kDigitalRadio: return StationWindow::kSatelliteTerminalStatus;
    // kCount stands for "no shell slot"; PublishHandle tests for it and then sets the family
    // handle alone.
    default: return StationWindow::kCount;
  }
}

// Keeps the family registry and the shell's slot in step. A null handle withdraws the window from
// both.
void PublishHandle(StatusFamily family, HWND hwnd) {
  SetStatusWindowHandle(family, hwnd);
  const StationWindow slot = ShellSlot(family);
  if (slot != StationWindow::kCount) SetStationWindowHandle(slot, hwnd);
}

// A function-name entry "%02d %s": the number before the first blank, and
// the name after it without leading '-' up to the next '-'.
std::pair<std::u16string, std::u16string> SplitFunctionName(std::u16string_view entry) {
  // For example "07 --Fire-drill" splits at the first blank, loses its leading dashes and is cut
  // at the next one, giving "07" and "Fire". An entry without a blank becomes all number with an
  // empty name.
  const size_t blank = entry.find(u' ');
  if (blank == std::u16string_view::npos) return {std::u16string(entry), {}};
  std::u16string_view rest = entry.substr(blank + 1);
  while (!rest.empty() && rest.front() == u'-') rest.remove_prefix(1);
  const size_t dash = rest.find(u'-');
  if (dash != std::u16string_view::npos) rest = rest.substr(0, dash);
  return {std::u16string(entry.substr(0, blank)), std::u16string(rest)};
}

}  // namespace

// ---- the up-down control -------------------------------------------------------------

UpDownControl::UpDownControl(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* left = new QToolButton(this);
  left->setArrowType(Qt::LeftArrow);
  left->setObjectName("down");
  auto* right = new QToolButton(this);
  right->setArrowType(Qt::RightArrow);
  right->setObjectName("up");
  for (QToolButton* b : {left, right}) {
    // The arrows refuse focus so that it stays on the control itself, where keyPressEvent handles
    // the keys.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    row->addWidget(b);
  }
  connect(left, &QToolButton::clicked, this, [this] { Step(-1); });
  connect(right, &QToolButton::clicked, this, [this] { Step(1); });
}

// An upper bound below the lower one is raised to it, so an empty RTU list (0 to -1) gives the
// range 0 to 0. The position is pulled into the new range without calling onScroll.
void UpDownControl::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = std::max(lower, upper);
  position_ = std::clamp(position_, lower_, upper_);
}

// Does not call onScroll, so StepTo can correct the position without starting another step.
void UpDownControl::SetPosition(int position) { position_ = std::clamp(position, lower_, upper_); }

void UpDownControl::Step(int delta) {
  const int next = position_ + delta;
  // A step past either end is dropped, and onScroll is not called for it.
  if (next < lower_ || next > upper_) return;
  position_ = next;
  // The callback comes last because it may replace the window that holds this control; no member
  // is used after it.
  if (onScroll) onScroll(next);
}

void UpDownControl::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up: Step(1); return;
    case Qt::Key_Left:
    case Qt::Key_Down: Step(-1); return;
    default: QWidget::keyPressEvent(event);
  }
}

// ---- the window --------------------------------------------------------------------------

StatusWindow::StatusWindow(const StatusWindowLook& look, QWidget* parent)
    : QDialog(parent), look_(look), record_(std::make_unique<RtuRecord>()) {
  setWindowFlags(Qt::Window | Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
  setModal(false);
  // Zeroing gives the formatter defined bytes even when the first read is short or fails.
  std::memset(record_.get(), 0, sizeof(RtuRecord));
  // The handle is made this early because messages, the registries and the formatter all identify
  // the window by it.
  hwnd_ = shell::CreateWidgetHandle(this);
  skin::SubclassContainer(this);
  if (look_.smallIcon != 0) setWindowIcon(StationIcon(look_.smallIcon));
  setStyleSheet("QDialog { background: palette(button); }");
  // The menu must exist before Arrange places it in the layout and before a derived constructor
  // inserts commands.
  BuildMenu();
}

StatusWindow::~StatusWindow() {
  // Covers a window destroyed without Quit, for instance along with its parent. After Quit this is
  // skipped, since a newer window of the family may already have published its own handle.
  if (!closed_) {
    closed_ = true;
    PublishHandle(look_.family, nullptr);
    if (ActiveModelessWindow == hwnd_) ActiveModelessWindow = nullptr;
  }
  // The handle outlives Quit and goes only here, so while deletion is pending Handle can still
  // answer 0 through closed_.
  shell::DestroyWidgetHandle(hwnd_);
}

// Returns 1 for a message that was dealt with and 0 otherwise, including everything that arrives
// after closing.
LRESULT StatusWindow::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (closed_) return 0;
  switch (msg) {
    case kStatusWindowReload:
      Reload();
      return 1;
    case kStatusWindowContentMessage:
      // The pointer is used only during this call; the texts are copied into the widgets. A zero
      // lParam still counts as handled.
      if (lParam != 0) ApplyContent(*reinterpret_cast<const StatusWindowContent*>(lParam));
      return 1;
    case WM_COMMAND: {
      // The command id is the low word; the high word is ignored.
      const int id = static_cast<int>(wParam & 0xFFFF);
      // Quit stays outside RunCommand because Command has no case for it and it must not count
      // itself as a running command when it decides about deletion.
      if (id == kMenuQuit) {
        Quit();
        return 1;
      }
      return RunCommand(id) ? 1 : 0;
    }
    case WM_CLOSE:
      // Posting lets the current handler return before the window is taken down.
      PostMessage(hwnd_, WM_COMMAND, kMenuQuit, 0);
      return 1;
    case kHScroll:
      // The position is the high word: a wParam of 0x00050004 steps to 5.
      StepTo(static_cast<int>((wParam >> 16) & 0xFFFF));
      return 1;
    default:
      return 0;
  }
}

void StatusWindow::Reload() {
  // The range is set before the position, because SetPosition clamps to the range in force.
  upDown_->SetRange(0, static_cast<int>(RtuCount) - 1);
  upDown_->SetPosition(static_cast<int>(SelectedRtu));
  Refresh();
}

// Moves the global selection to a zero-based position and has the station open the matching
// window. An out-of-range or unchanged position leaves the selection alone.
void StatusWindow::StepTo(int position) {
  int p = position;
  const bool extended = ActiveSettings != nullptr && ActiveSettings->extendedRange != 0;
  // Without the extended range, positions 299 to 315 are jumped: up from 298 gives 299 and becomes
  // 316, down from 316 gives 315 and becomes 298. Only these two ends are redirected, and missing
  // settings count as not extended.
  if (!extended) {
    if (p == 299) p = 316;
    else if (p == 315) p = 298;
  }
  // The open hook may end in this window's deletion, so the guard is tested before any member is
  // used again.
  QPointer<StatusWindow> self(this);
  // The sign test comes first because a negative position would turn into a huge number in the
  // unsigned comparisons.
  if (p >= 0 && static_cast<uint32_t>(p) != SelectedRtu && static_cast<uint32_t>(p) < RtuCount) {
    SelectedRtu = static_cast<uint32_t>(p);
    SelectRtuListRow(SelectedRtu);
    if (StatusActivations().openStatusWindow != nullptr) StatusActivations().openStatusWindow(StepParent());
  }
  // Puts the control back on the real selection. If 299 became 316 and there are only 300 RTUs,
  // the move is refused and the control returns from 299 to 298.
  if (!self.isNull() && upDown_ != nullptr) upDown_->SetPosition(static_cast<int>(SelectedRtu));
}

HWND StatusWindow::StepParent() const {
  return StatusActivations().stepParent != nullptr ? StatusActivations().stepParent() : nullptr;
}

// The selection counts from 0 while commands take RTU numbers from 1, hence the +1 here and in the
// other calls.
void StatusWindow::Poll() { PollRtu(SelectedRtu + 1, nullptr, 0); }

// Opens the notes of the selected RTU; selection 4 uses rtu5.txt. When the file is absent it is
// first copied from notepad.dfl. A missing model or a failed copy is not reported, and the editor
// starts with the path all the same.
std::string StatusWindow::OpenNotes() {
  const std::string folder = platform::ProgramFolder();
  const std::string path = platform::ResolveDataPath(folder, "rtu" + std::to_string(SelectedRtu + 1) + ".txt");
  if (!platform::FileExists(path)) {
    const std::string model = platform::FindFileNoCase(folder, "notepad.dfl");
    if (!model.empty()) {
      std::error_code ec;  // an existing file is never overwritten
      std::filesystem::copy_file(platform::JoinPath(folder, model), path, std::filesystem::copy_options::none, ec);
    }
  }
  // The file is one argument of the editor: no shell sees the name.
  QProcess::startDetached(QString::fromStdString(platform::TextEditorCommand()), {QString::fromStdString(path)});
  return path;
}

void StatusWindow::Quit() {
  if (closed_) return;
  // Set before anything else, so that calls arriving while dialogs are rejected or the window is
  // hidden find it closed and return.
  closed_ = true;
  // Withdrawing the handle now lets the family open a new window while this one still waits for
  // deletion.
  PublishHandle(look_.family, nullptr);
  if (ActiveModelessWindow == hwnd_) ActiveModelessWindow = nullptr;
  skin::UnsubclassContainer(this);
  // A modal dialog of this window ends with it (its event loop returns).
  for (QDialog* dialog : findChildren<QDialog*>()) {
    if (dialog->isVisible()) dialog->reject();
  }
  hide();
  // With a command still on the stack, RunCommand would return into a deleted object, so it
  // schedules the deletion itself.
  if (commandsRunning_ == 0) deleteLater();
}

// Counts nested commands. If Select Function holds the count at 1 when Quit comes, Quit leaves the
// object alone; the count then drops to 0 here and the deletion is scheduled.
bool StatusWindow::RunCommand(int id) {
  ++commandsRunning_;
  const bool handled = Command(id);
  if (--commandsRunning_ == 0 && closed_) deleteLater();
  return handled;
}

bool StatusWindow::CheckActivationRights(int captionSlot) {
  // Either right is enough. The refusal box is captioned from captionSlot, and callers return at
  // once on false.
  if (CurrentUser.rights[kUserManualActivation] != 0 || CurrentUser.rights[kUserGlobalAdministrator] != 0) {
    return true;
  }
  platform::MessageBoxU16(hwnd_, u_strings[31], u_strings[captionSlot], MB_OK | MB_ICONEXCLAMATION);
  return false;
}

// Does nothing when no activation hook is installed. The name is good only for the length of the
// call, since ActivateFunctionButton passes the buffer of a local string.
void StatusWindow::ActivateOnSelectedRtu(uint8_t code, const char16_t* name) {
  if (StatusActivations().activateFunction != nullptr) {
    StatusActivations().activateFunction(hwnd_, code, SelectedRtu + 1, name);
  }
}

// Activates function n, counted from 1, under the button's caption. Rights are checked before the
// alarm sound, so a refused user does not hear it.
void StatusWindow::ActivateFunctionButton(int n, QAbstractButton* button) {
  if (!CheckActivationRights()) return;
  PlayEventSound("alarm");
  std::u16string name = button != nullptr ? skin::GetCaption(button) : std::u16string();
  if (name.size() > 256) name.resize(256);
  // With a null button or an empty caption the number serves as the name, "3" for function 3.
  if (name.empty()) name = platform::Utf8ToU16(std::to_string(n));
  ActivateOnSelectedRtu(static_cast<uint8_t>(n), name.c_str());
}

void StatusWindow::ActivateNamedFunction(uint8_t code, int nameSlot, int captionSlot) {
  if (!CheckActivationRights(captionSlot)) return;
  PlayEventSound("alarm");
  ActivateOnSelectedRtu(code, u_strings[nameSlot]);
}

void StatusWindow::SelectFunction() {
  if (!CheckActivationRights()) return;
  if (StatusActivations().selectFunction != nullptr) StatusActivations().selectFunction(this, SelectedRtu + 1);
}

void StatusWindow::LabelFunctionButtons(const std::vector<QAbstractButton*>& buttons) {
  // The settings are read again (the names may have changed) into the
  // window's own buffer, kept between refreshes.
  if (base_ == nullptr) base_ = std::make_unique_for_overwrite<BaseRecord>();
  BaseRecord* base = base_.get();
  // A short read falls back to the settings in memory. The test uses the local pointer, which
  // read_base is able to redirect.
  const BaseRecord* names = read_base(&base) == kBaseRecordSize ? base : ActiveSettings;
  for (size_t i = 0; i < buttons.size() && i < 200; ++i) {
    // A null entry is skipped without shifting the rest: button i keeps name i.
    if (buttons[i] == nullptr) continue;
    std::u16string entry;
    // Without any settings the entry stays empty, which clears both the number and the caption.
    if (names != nullptr) entry = platform::FieldTextU16(names->functionNames[i], 256);
    const auto [number, caption] = SplitFunctionName(entry);
    skin::SetTextOnPos(buttons[i], kFunctionNumberPosition, number);
    skin::SetCaption(buttons[i], caption);
  }
}

// Writes the optional values that are set and leaves the rest of each widget as it was. Ids
// without a widget in this layout are skipped, so one content can serve windows with different
// controls.
void StatusWindow::ApplyContent(const StatusWindowContent& content) {
  for (const StatusControl& c : content.controls) {
    QWidget* w = findChild<QWidget*>(Id(static_cast<int>(c.id)));
    if (w == nullptr) continue;
    if (c.text) {
      if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(Text(*c.text));
      else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(Text(*c.text));
      else if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(Text(*c.text));
      else if (auto* button = qobject_cast<QAbstractButton*>(w)) skin::SetCaption(button, *c.text);
    }
    if (c.icon) {
      if (auto* label = qobject_cast<QLabel*>(w)) {
        // Icon 0 means no picture; other values are drawn at 32 pixels, the size of the header's
        // icon label.
        if (*c.icon == 0) label->clear();
        else label->setPixmap(StationIconPixmap(static_cast<int>(*c.icon), 32));
      }
    }
    if (auto* bar = qobject_cast<QProgressBar*>(w)) {
      // QProgressBar ignores a value outside its range, so without the clamp an excessive reading
      // would leave the old bar standing.
      if (c.position) bar->setValue(std::clamp(*c.position, bar->minimum(), bar->maximum()));
      if (c.barColour) {
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Highlight, QColor::fromRgb(*c.barColour & 0xFFFFFF));
        bar->setPalette(palette);
      }
    }
    if (c.enabled) w->setEnabled(*c.enabled);
    if (c.hidden) w->setHidden(*c.hidden);
  }
  for (const StatusList& list : content.lists) {
    QTreeWidget* view = List(static_cast<int>(list.id));
    if (view == nullptr) continue;
    // Painting is held back so the list does not flicker between clearing and refilling. Clearing
    // also drops the user's row selection.
    view->setUpdatesEnabled(false);
    view->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(list.rows.size()));
    const int columns = view->columnCount();
    for (const StatusListRow& row : list.rows) {
      auto* item = new QTreeWidgetItem;
      // Surplus texts are dropped and missing ones leave their cells empty.
      for (int k = 0; k < columns && k < static_cast<int>(row.columns.size()); ++k) {
        item->setText(k, Text(row.columns[static_cast<size_t>(k)]));
      }
      // The row's value is stored on column 0, where ListRows reads it back.
      item->setData(0, kStatusItemDataRole, QVariant::fromValue<uint32_t>(row.itemData));
      items.append(item);
    }
    view->addTopLevelItems(items);
    view->setUpdatesEnabled(true);
  }
}

QTreeWidget* StatusWindow::List(int id) const { return Control<QTreeWidget>(id); }

QAction* StatusWindow::MenuAction(int id) const {
  // Callers must allow for null, returned both without a menu and for an unknown id.
  if (menu_ == nullptr) return nullptr;
  for (QAction* a : menu_->actions()) {
    if (a->objectName() == Id(id)) return a;
  }
  return nullptr;
}

// Reads back what a list shows. Each row has one text per column, so a row filled with two texts
// in a three-column list returns an empty third. An unknown id gives no rows.
std::vector<std::pair<std::vector<std::u16string>, uint32_t>> StatusWindow::ListRows(int id) const {
  std::vector<std::pair<std::vector<std::u16string>, uint32_t>> rows;
  const QTreeWidget* view = List(id);
  if (view == nullptr) return rows;
  for (int r = 0; r < view->topLevelItemCount(); ++r) {
    const QTreeWidgetItem* item = view->topLevelItem(r);
    std::vector<std::u16string> texts;
    for (int k = 0; k < view->columnCount(); ++k) texts.push_back(ToU16(item->text(k)));
    rows.emplace_back(std::move(texts), item->data(0, kStatusItemDataRole).toUInt());
  }
  return rows;
}

// ---- building blocks ------------------------------------------------------------------------

QWidget* StatusWindow::BuildHeader(int statusLabelId) {
  auto* header = new QWidget(this);
  auto* grid = new QGridLayout(header);
  grid->setContentsMargins(0, 0, 0, 0);
  auto label = [&](int id, int slot, int row, int column) {
    auto* l = new QLabel(header);
    l->setObjectName(Id(id));
    ui_text::BindLabel(l, slot);
    grid->addWidget(l, row, column);
  };
  auto edit = [&](int id, int row, int column, int span) {
    auto* e = new QLineEdit(header);
    e->setObjectName(Id(id));
    // The fields only display; ApplyContent fills them by id, and disabling keeps the user from
    // typing in them.
    e->setEnabled(false);
    grid->addWidget(e, row, column, 1, span);
    return e;
  };
  label(kSiteLabel, 166, 0, 0);
  edit(static_cast<int>(kEditRtuNumber), 0, 1, 1)->setMaximumWidth(DluX(40));
  upDown_ = new UpDownControl(header);
  upDown_->setObjectName(Id(kUpDown));
  upDown_->onScroll = [this](int p) { StepTo(p); };
  grid->addWidget(upDown_, 0, 2);
  label(kNameLabel, 85, 0, 3);
  edit(static_cast<int>(kEditName), 0, 4, 2);
  label(kAddressLabel, 167, 1, 0);
  edit(static_cast<int>(kEditAddress), 1, 1, 2);
  auto* status = new QLabel(QStringLiteral("Status"), header);
  // The id comes from the caller because the repeater window numbers this label differently;
  // content messages find it by that name.
  status->setObjectName(Id(statusLabelId));
  grid->addWidget(status, 1, 3);
  edit(static_cast<int>(kEditModeText), 1, 4, 1);
  auto* icon = new QLabel(header);
  icon->setObjectName(Id(static_cast<int>(kModeIconPicture)));
  icon->setFixedSize(32, 32);
  grid->addWidget(icon, 1, 5);
  grid->setColumnStretch(4, 1);
  return header;
}

// Builds a list of fixed size from pairs of UI text slot and pixel width, where a negative width
// means the remainder.
QTreeWidget* StatusWindow::BuildList(int id, int widthPx, int heightPx,
                                     const std::vector<std::pair<int, int>>& columns) {
  auto* view = new QTreeWidget(this);
  view->setObjectName(Id(id));
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setUniformRowHeights(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setFrameShape(QFrame::Box);
  view->setFixedSize(widthPx, heightPx);
  view->setColumnCount(static_cast<int>(columns.size()));
  std::vector<int> titles;
  int fixed = 0;
  for (const auto& [slot, width] : columns) {
    titles.push_back(slot);
    if (width >= 0) fixed += width;
  }
  ui_text::BindHeader(view, std::move(titles));
  view->header()->setStretchLastSection(false);
  for (size_t k = 0; k < columns.size(); ++k) {
    // With 600 pixels and widths 120, 130 and -1, fixed is 250 and the last column gets 345. The
    // floor of 0 covers fixed columns wider than the list. Two negative widths would each get the
    // full remainder.
    const int width = columns[k].second >= 0 ? columns[k].second : std::max(0, widthPx - fixed - 5);
    view->setColumnWidth(static_cast<int>(k), width);
  }
  InstallStatusListColors(view);
  return view;
}

QWidget* StatusWindow::BuildLegends() {
  auto* legends = new QWidget(this);
  auto* row = new QHBoxLayout(legends);
  row->setContentsMargins(0, 0, 0, 0);
  const std::pair<int, int> texts[] = {{kLegendGreen, 408}, {kLegendRed, 409}, {kLegendBlue, 965}};
  for (const auto& [id, slot] : texts) {
    auto* l = new QLabel(legends);
    l->setObjectName(Id(id));
    ui_text::BindLabel(l, slot);
    // Green and blue are the same in each window; only the red comes from the family's look.
    const uint32_t rgb = id == kLegendGreen ? 0x49C806 : id == kLegendBlue ? 0x4169E1 : look_.legendRed;
    l->setStyleSheet("color: " + ColourCss(rgb) + "; background: transparent;");
    row->addWidget(l);
  }
  row->addStretch(1);
  return legends;
}

QPushButton* StatusWindow::SkinnedButton(int id, const char* templateName, std::u16string_view caption) {
  auto* button = new QPushButton(this);
  button->setObjectName(Id(id));
  // Push buttons in a QDialog are auto-default, so Enter could otherwise trigger a command such as
  // an activation.
  button->setAutoDefault(false);
  skin::SubclassButton(this, button);
  skin::LoadTemplate(button, platform::JoinPath(TemplatesFolder, templateName));
  skin::SetCaption(button, caption);
  connect(button, &QPushButton::clicked, this, [this, id] {
    // A click can still arrive between Quit and the deferred deletion; it is ignored.
    if (!closed_) RunCommand(id);
  });
  return button;
}

QPushButton* StatusWindow::SkinnedButton(int id, const char* templateName, int captionSlot) {
  // The slot is captured, not its text, so each evaluation reads the string then in u_strings.
  return SkinnedButton(id, templateName, [captionSlot] { return std::u16string(u_strings[captionSlot]); });
}

QPushButton* StatusWindow::SkinnedButton(int id, const char* templateName, std::function<std::u16string()> caption) {
  // The explicit view type selects the overload that builds the button, not this one again.
  QPushButton* button = SkinnedButton(id, templateName, std::u16string_view());
  ui_text::Bind(button, [button, caption = std::move(caption)] { skin::SetCaption(button, caption()); });
  return button;
}

std::u16string SelectFunctionCaption() { return platform::FormatW(u"%s %s", u_strings[144], u_strings[145]); }

// Builds the function buttons with consecutive ids and stores them in order; Command relies on
// that, turning index 0 into function 1.
QWidget* StatusWindow::BuildActivateGroup() {
  auto* group = new QGroupBox(this);
  group->setObjectName(Id(kActivateGroup));
  ui_text::BindTitle(group, 14);
  auto* column = new QVBoxLayout(group);
  functionButtons_.clear();
  for (int n = 1; n <= 6; ++n) {
    QPushButton* b = SkinnedButton(kFirstFunctionButton + n - 1, "blue.3bt", u"");
    // SkinnedButton parents the button to the window. Moving it into the group leaves its click
    // connection to the window intact.
    b->setParent(group);
    b->setMinimumHeight(DluY(22));
    column->addWidget(b);
    functionButtons_.push_back(b);
  }
  // The presence of these two buttons is what makes the base Command accept their ids.
  QPushButton* quiet = SkinnedButton(kQuietTestButton, "cyan.3bt", 54);
  QPushButton* select = SkinnedButton(kSelectFunctionButton, "cyan.3bt", SelectFunctionCaption);
  for (QPushButton* b : {quiet, select}) {
    b->setParent(group);
    b->setMinimumHeight(DluY(22));
    column->addWidget(b);
  }
  column->addStretch(1);
  return group;
}

void StatusWindow::BuildMenu() {
  menu_ = new QMenuBar(this);
  menu_->setObjectName("172");
  const std::pair<int, int> commands[] = {{kMenuPoll, 168}, {kMenuNotepad, 169}, {kMenuQuit, 6}};
  for (const auto& [id, slot] : commands) {
    QAction* a = menu_->addAction(QString());
    a->setObjectName(Id(id));
    ui_text::BindAction(a, slot);
    connect(a, &QAction::triggered, this, [this, id = id] {
      // Menu choices take the same WM_COMMAND path as station messages, which Quit needs because
      // Handle alone recognises it.
      if (!closed_) Handle(WM_COMMAND, static_cast<WPARAM>(id), 0);
    });
  }
}

// This overload binds the caption to a UI text slot; the one taking a string leaves it fixed.
QAction* StatusWindow::InsertMenuCommand(int id, int slot) {
  QAction* a = InsertMenuCommand(id, std::u16string_view());
  ui_text::BindAction(a, slot);
  return a;
}

QAction* StatusWindow::InsertMenuCommand(int id, std::u16string_view text) {
  auto* a = new QAction(Text(text), menu_);
  a->setObjectName(Id(id));
  // Inserting before Quit keeps it last, and successive insertions appear in the order of the
  // calls.
  menu_->insertAction(MenuAction(kMenuQuit), a);
  connect(a, &QAction::triggered, this, [this, id] {
    if (!closed_) Handle(WM_COMMAND, static_cast<WPARAM>(id), 0);
  });
  return a;
}

// Joins the finished parts under the menu. Parts may be null, and the body gets the spare height.
// The size is only a starting one, which the user can change.
void StatusWindow::Arrange(QWidget* header, QWidget* body, QWidget* legends) {
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(menu_);
  if (header != nullptr) layout->addWidget(header);
  if (body != nullptr) layout->addWidget(body, 1);
  if (legends != nullptr) layout->addWidget(legends);
  resize(DluX(look_.widthDlu), DluY(look_.heightDlu));
}

uint32_t StatusWindow::ReadSelectedRecord() {
  // A short read is not refused here: the formatter shows what the buffer holds.
  RtuRecord* rec = record_.get();
  const uint32_t bytes = read_rtu(&rec, SelectedRtu);
  // The reader may point rec at a buffer of its own; copying from there keeps record_ the one
  // place the formatter reads.
  if (rec != record_.get() && rec != nullptr) std::memcpy(record_.get(), rec, sizeof(RtuRecord));
  return bytes;
}

void StatusWindow::RunFormatter(StatusFormatter formatter) {
  // The formatter receives the handle and the record; controls change only when content reaches
  // ApplyContent.
  if (formatter != nullptr) formatter(hwnd_, static_cast<int32_t>(StatusFormatMode::Window), record_.get(), nullptr,
                                      nullptr, nullptr);
}

// Derived windows try their own ids first and fall back to this. False makes Handle answer 0.
bool StatusWindow::Command(int id) {
  switch (id) {
    case kMenuPoll: Poll(); return true;
    case kMenuNotepad: OpenNotes(); return true;
    default: break;
  }
  // Quiet Test and Select Function only where the window has those buttons.
  if (id == kQuietTestButton && Control<QAbstractButton>(id) != nullptr) {
    QuietTest();
    return true;
  }
  if (id == kSelectFunctionButton && Control<QAbstractButton>(id) != nullptr) {
    SelectFunction();
    return true;
  }
  for (size_t i = 0; i < functionButtons_.size(); ++i) {
    // The match is by object name, so a window that built no Activate group has nothing to match
    // here.
    if (functionButtons_[i] != nullptr && functionButtons_[i]->objectName() == Id(id)) {
      ActivateFunctionButton(static_cast<int>(i) + 1, functionButtons_[i]);
      return true;
    }
  }
  return false;
}

QString StatusWindow::TitleText() const { return UiText(look_.titleSlot); }

// Renews the bound captions and the title, then reloads so that the formatter also writes its
// texts afresh.
void StatusWindow::RenewTexts() {
  if (closed_) return;
  ui_text::Renew(this);
  setWindowTitle(TitleText());
  Reload();
}

void StatusWindow::showEvent(QShowEvent* event) {
  setWindowTitle(TitleText());
  QDialog::showEvent(event);
}

void StatusWindow::closeEvent(QCloseEvent* event) {
  // The close is refused here and a Quit command posted, so that closing by the title bar takes
  // the same path as the menu.
  event->ignore();
  if (!closed_) PostMessage(hwnd_, WM_COMMAND, kMenuQuit, 0);
}

void StatusWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Hiding in Quit can change the activation too; the closed_ test keeps a closing window from
  // registering itself again.
  if (event->type() != QEvent::ActivationChange || closed_) return;
  if (isActiveWindow()) {
    ActiveModelessWindow = hwnd_;
  } else if (ActiveModelessWindow == hwnd_) {
    ActiveModelessWindow = nullptr;
  }
}

// Escape (IDCANCEL) does not close a status window.
void StatusWindow::reject() {}

void StatusWindow::PlaceOverParent(QWidget* parent) {
  // Without a parent the position is left to the window system.
  if (parent != nullptr) move(parent->mapToGlobal(QPoint(DluX(50), DluY(25))));
}

// ---- opening ---------------------------------------------------------------------------------

void RenewStatusWindowTexts() {
  for (size_t f = 0; f < g_windows.size(); ++f) {
    // Families without an open window return null and are passed over.
    if (StatusWindow* w = OpenFamilyWindow(static_cast<StatusFamily>(f))) w->RenewTexts();
  }
}

void RegisterStatusWindowTexts() { AddWindowTextRefresher(&RenewStatusWindowTexts); }

StatusWindow* OpenFamilyWindow(StatusFamily family) {
  const size_t i = static_cast<size_t>(family);
  if (i >= g_windows.size()) return nullptr;
  StatusWindow* w = g_windows[i].data();
  // The pointer alone is not enough: after Quit the object lives until its deferred deletion, but
  // its handle is withdrawn, so it no longer counts as open.
  return w != nullptr && StatusWindowHandle(family) == w->handle() ? w : nullptr;
}

// Brings the family's open window forward or makes one with the factory. The result is 1 on
// success and 0 for a family out of range, an empty factory or a window without a handle.
int32_t ShowFamilyWindow(StatusFamily family, HWND parent, const std::function<StatusWindow*(QWidget*)>& make) {
  const size_t i = static_cast<size_t>(family);
  if (i >= g_windows.size()) return 0;
  if (StatusWindow* open = OpenFamilyWindow(family)) {
    open->raise();
    open->activateWindow();
    open->setFocus();
    // An open window may show an earlier selection, so it is told to reload; the factory is not
    // called.
    PostMessage(open->handle(), kStatusWindowReload, 0, 0);
    return 1;
  }
  QWidget* owner = parent != nullptr ? shell::WidgetForHandle(parent) : nullptr;
  StatusWindow* w = make ? make(owner) : nullptr;
  if (w == nullptr || w->handle() == nullptr) {
    delete w;
    return 0;
  }
  w->PlaceOverParent(owner);
  // Filled before it is shown, so it does not first appear empty.
  w->Reload();
  // Replaces any closed window still awaiting deletion; that one deletes itself and its destructor
  // leaves the new handle alone.
  g_windows[i] = w;
  PublishHandle(family, w->handle());
  w->show();
  return 1;
}

}  // namespace status_ui
