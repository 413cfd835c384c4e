/*
 * Lets the operator edit where the CSV logs are written and how each is split into files. The
 * constructor makes the handle, builds the controls and then fills them from the stored settings;
 * filling must come last because it finds the controls by object name. Button clicks and messages
 * to the handle end in the same Select, Save and Quit. Nothing is stored before Save, which checks
 * the folder, collects the modes, writes them and, on a client station, also sends the file.
 */
#include "station/logs/ui/csv_logging_dialog.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/folder_prompt.h"
#include "station/core/link_command.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"

using namespace csv_logging;
using activation_ui::UiText;

namespace {

// Numbers of entries in the station's string table: UiText turns them into widget texts, and the
// message boxes index u_strings with them.
constexpr int kTextQuit = 6, kTextSystemLog = 8, kTextRtu = 20, kTextWarning = 30, kTextError = 32;
constexpr int kTextSave = 107, kTextTitle = 110, kTextChangesNotSaved = 114, kTextSelect = 144;
constexpr int kTextMonthly = 150, kTextDisabled = 415, kTextLocation = 557, kTextSingleFile = 558;
constexpr int kTextYearly = 559, kTextEachMonth = 844, kTextEachYear = 845, kTextSingleFileTip = 846;
constexpr int kTextSelectFolder = 848, kTextBatteryBuss = 1173, kTextChargerBuss = 1174;
constexpr int kIcon = 244;

// Indexed by CsvLog like kGroups, so the two must keep the same order or a box gets another log's
// title.
constexpr int kGroupTexts[kCsvLogCount] = {kTextRtu, kTextSystemLog, kTextBatteryBuss, kTextChargerBuss};

// The radio buttons of a group, in the order of kModeButtons.
struct ModeButton {
  CsvLogMode mode;
  // Both are string table numbers, not texts.
  int text;
  int tip;
};
// The row order must match the columns of kModeButtons, whose identifiers do not all ascend: row 1
// of the System Log group is Single File with identifier 1696, row 2 is Monthly with 1694.
constexpr ModeButton kModes[4] = {{CsvLogMode::kDisabled, kTextDisabled, kTextDisabled},
                                  {CsvLogMode::kSingleFile, kTextSingleFile, kTextSingleFileTip},
                                  {CsvLogMode::kMonthly, kTextMonthly, kTextEachMonth},
                                  {CsvLogMode::kYearly, kTextYearly, kTextEachYear}};

// Stores the identifier as the object name, which is what Control searches for. A widget made
// without it cannot be found by its number.
template <typename T>
T* Named(T* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

// Paths are shown and taken in the file system's encoding.
QString FromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
// Not an exact inverse of FromPath for bytes that are invalid in that encoding, which is why Save
// prefers the stored bytes when the text is unchanged.
std::string ToPath(const QString& text) { return QFile::encodeName(text).toStdString(); }

void Error(HWND owner, const std::u16string& text) {
  platform::MessageBoxU16(owner, text, u_strings[kTextError], MB_OK | MB_ICONSTOP);
}

}  // namespace

CsvLoggingDialog::CsvLoggingDialog(QWidget* parent) : QuitRoutedDialog(parent) {
  handle_ = shell::CreateWidgetHandle(this);
  setObjectName("362");
  setWindowTitle(UiText(kTextTitle));
  setWindowIcon(StationIcon(kIcon));
  Build();
  Show(LoadCsvLogSettings());
}

CsvLoggingDialog::~CsvLoggingDialog() { shell::DestroyWidgetHandle(handle_); }

void CsvLoggingDialog::Build() {
  auto* top = new QVBoxLayout(this);
  auto* locationRow = new QHBoxLayout;
  locationRow->addWidget(Named(new QLabel(UiText(kTextLocation), this), kLocationLabel));
  auto* location = Named(new QLineEdit(this), kLocation);
  location->setMinimumWidth(320);
  locationRow->addWidget(location, 1);
  auto* select = Named(new QPushButton(UiText(kTextSelect), this), kSelect);
  // Push buttons in a QDialog are auto-default, so Enter in the location field would otherwise
  // click one of them.
  select->setAutoDefault(false);
  locationRow->addWidget(select);
  top->addLayout(locationRow);

  auto* groups = new QGridLayout;
  for (size_t log = 0; log < kCsvLogCount; ++log) {
    auto* group = Named(new QGroupBox(UiText(kGroupTexts[log]), this), kGroups[log]);
    auto* column = new QVBoxLayout(group);
    // Makes the four buttons exclude one another. Such a group may start with none checked, which
    // Show relies on for a mode that is not offered; after a choice, a click can no longer clear
    // it.
    auto* exclusive = new QButtonGroup(group);
    for (size_t m = 0; m < 4; ++m) {
      auto* radio = Named(new QRadioButton(UiText(kModes[m].text), group), kModeButtons[log][m]);
      radio->setToolTip(UiText(kModes[m].tip));
      exclusive->addButton(radio);
      column->addWidget(radio);
    }
    // Two columns, filled row by row: logs 0 and 1 go on top, 2 and 3 below.
    groups->addWidget(group, static_cast<int>(log / 2), static_cast<int>(log % 2));
  }
  top->addLayout(groups);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (const auto& [id, text] : {std::pair{kSave, kTextSave}, std::pair{kQuit, kTextQuit}}) {
    auto* b = Named(new QPushButton(UiText(text), this), id);
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  top->addLayout(buttons);
  connect(select, &QPushButton::clicked, this, [this] { Select(); });
  connect(Control<QPushButton>(kSave), &QPushButton::clicked, this, [this] { Save(); });
  connect(Control<QPushButton>(kQuit), &QPushButton::clicked, this, [this] { Quit(); });
}

void CsvLoggingDialog::Show(const CsvLogSettings& settings) {
  storedLocation_ = settings.location;
  // Kept exactly as put into the field, so that Save can tell an untouched location from an edited
  // one.
  shownLocation_ = FromPath(settings.location);
  Control<QLineEdit>(kLocation)->setText(shownLocation_);
  // A mode the dialog does not offer ("daily" among them) checks no button.
  for (size_t log = 0; log < kCsvLogCount; ++log) {
    for (size_t m = 0; m < 4; ++m) {
      // This only checks buttons and clears none by itself, which suffices because the constructor
      // calls Show once on fresh controls.
      if (kModes[m].mode == settings.modes[log]) Control<QRadioButton>(kModeButtons[log][m])->setChecked(true);
    }
  }
}

CsvLogMode CsvLoggingDialog::CheckedMode(CsvLog log) const {
  const size_t index = static_cast<size_t>(log);
  for (size_t m = 0; m < 4; ++m) {
    if (Control<QRadioButton>(kModeButtons[index][m])->isChecked()) return kModes[m].mode;
  }
  return CsvLogMode::kUnlisted;
}

// Returns 1 for a message it acted on and 0 for the rest.
LRESULT CsvLoggingDialog::Handle(UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_CLOSE) {
    Quit();
    return 1;
  }
  if (msg != WM_COMMAND) return 0;
  // WM_COMMAND carries the control identifier in the low 16 bits; the high bits hold a
  // notification code and are masked off.
  switch (static_cast<int>(wParam & 0xFFFF)) {
    case kSelect: Select(); return 1;
    case kSave: Save(); return 1;
    case kQuit: Quit(); return 1;
    default: return 0;
  }
}

void CsvLoggingDialog::Select() {
  char folder[260] = {};
  const std::string title = platform::U16ToCp1252(u_strings[kTextSelectFolder]);
  // A cancelled prompt returns 0 and leaves the location as it was.
  if (BrowseForFolder(title.c_str(), folder) == 0) return;
  Control<QLineEdit>(kLocation)->setText(FromPath(folder));
}

void CsvLoggingDialog::Save() {
  // Trimming turns a location of spaces into an empty one, which the check below refuses.
  const QString text = Control<QLineEdit>(kLocation)->text().trimmed();
  CsvLogSettings settings;
  settings.location = text == shownLocation_ ? storedLocation_ : ToPath(text);
  // A folder the writers cannot use would lose every line: the dialog stays
  // open with what the operator entered.
  const std::u16string problem = CsvLogLocationProblem(settings.location);
  if (!problem.empty()) {
    Error(handle_, problem);
    Control<QLineEdit>(kLocation)->setFocus();
    return;
  }
  // A group with no button checked holds a mode the dialog does not offer
  // ("daily"): it is kept as stored rather than turned off.
  for (size_t log = 0; log < kCsvLogCount; ++log) settings.modes[log] = CheckedMode(static_cast<CsvLog>(log));
  // On failure the dialog stays open with its entries, and no file is sent.
  if (!SaveCsvLogSettings(settings)) {
    Error(handle_, u"The settings could not be written: nothing was saved.");
    return;
  }
  // Sent only after the write succeeded, so the file that goes out holds the new settings.
  if (IsClientStation != 0) LinkCommand(kLinkSendFile, "varnett.ini");
  done(1);
}

void CsvLoggingDialog::Quit() {
  // Asks even if nothing was edited, as no comparison is made. Any answer but OK leaves the dialog
  // open.
  if (platform::MessageBoxU16(handle_, u_strings[kTextChangesNotSaved], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONWARNING) == IDOK) {
    done(0);
  }
}

LRESULT LoggingSetupDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A handle that belongs to another kind of widget, or to none, gives null here, and the message
  // is answered with 0.
  auto* d = dynamic_cast<CsvLoggingDialog*>(shell::WidgetForHandle(dialog));
  return d != nullptr ? d->Handle(msg, wParam, lParam) : 0;
}

void RunCsvLoggingDialog(HWND owner) {
  CsvLoggingDialog dialog(shell::WidgetForHandle(owner));
  // Blocks until the dialog ends. The result is dropped, so the caller does not learn whether
  // settings were saved.
  dialog.exec();
}
