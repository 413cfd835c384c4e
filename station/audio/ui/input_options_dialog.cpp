/*
 * Edits the input options of one unit at a time in up to sixteen rows of widgets and moves from
 * unit to unit with a scroll bar. LoadSave does the transfer both ways: it looks up the unit's
 * input model, lays out the rows to match, then fills them from the stored options or stores what
 * they hold. Because all units share the same widgets, Step stores the current unit before it
 * loads another. current_ is the unit on screen, counted from 1, with 0 for none. stepping_ keeps
 * the code's own scroll bar changes from counting as steps, and closing_ lets the dialog end
 * without the question about dropped changes.
 */
#include "station/audio/ui/input_options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/audio/ui/unit_dialogs.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui_strings.h"

using activation_ui::FromU16;
using activation_ui::ToU16;

namespace {

// Per input: name edit, call request box, label, WAV edit, Browse, Plexnote
// template, activation template, polarity.
constexpr int kRowIds[kMaxUnitInputs][8] = {
    {1483, 1361, 32167, 1495, 1646, 1658, 1664, 36055}, {1485, 1362, 32168, 1486, 1647, 1659, 1665, 36056},
    {1487, 1363, 32169, 1488, 1648, 1660, 1666, 36057}, {1489, 1364, 32170, 1490, 1649, 1661, 1667, 36058},
    {1491, 1365, 32171, 1492, 1650, 1662, 1668, 36059}, {1493, 1366, 32172, 1494, 1651, 1663, 1669, 36060},
    {1484, 1367, 32173, 1501, 1652, 1670, 1676, 36061}, {1496, 1368, 32174, 1502, 1653, 1671, 1677, 36062},
    {1497, 1369, 32175, 1503, 1654, 1672, 1678, 36063}, {1498, 1370, 32176, 1504, 1655, 1673, 1679, 36064},
    {1499, 1371, 32177, 1505, 1656, 1674, 1680, 36065}, {1500, 1372, 32178, 1506, 1657, 1675, 1681, 36066},
    {1507, 1373, 32179, 1511, 1682, 1686, 1690, 36067}, {1508, 1374, 32180, 1512, 1683, 1687, 1691, 36068},
    {1509, 1375, 32181, 1513, 1684, 1688, 1692, 36069}, {1510, 1376, 32182, 1514, 1685, 1689, 1693, 36070},
};
// Upper bound for the search for the terminating null in a list, so a list without one is not
// scanned further than this.
constexpr size_t kListBytes = 65536;
// Bitmap 312 stretched to picture 32183 (the unit), 308 to picture 1643.
constexpr int kUnitPicture = 312, kPanelPicture = 308;
constexpr QSize kUnitPictureSize(120, 90), kPanelPictureSize(60, 45);
constexpr int kMaxListNames = 255;
constexpr size_t kMaxListName = 255;

template <class W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

void SelectText(QComboBox* box, const std::u16string& value) {
  // A value that isn't in the box selects entry 0, which is the blank entry in boxes filled by
  // FillComboFromList. An empty box keeps no selection.
  const int found = box->findText(FromU16(value), Qt::MatchExactly | Qt::MatchCaseSensitive);
  box->setCurrentIndex(found >= 0 ? found : 0);
}

// The names of a list each followed by ";" (the rest after the last ";" is no name).
std::vector<std::string> ListNames(const char* list) {
  std::vector<std::string> names;
  if (list == nullptr) return names;
  const std::string_view all(list, strnlen(list, kListBytes));
  size_t start = 0;
  // "A;B;C" gives A and B, and ";;" gives two empty names. The result holds 255 names at most.
  while (names.size() < kMaxListNames) {
    const size_t end = all.find(';', start);
    if (end == std::string_view::npos) break;
    // A name of 255 bytes or more ends the list here; it isn't skipped, so the names after it are
    // dropped as well.
    if (end - start >= kMaxListName) break;
    names.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace

InputOptionsSources& InputOptionSources() {
  // The value initialisation starts the sources out as null. The constructor tests each one before
  // calling it, so the dialog also works with none set.
  static InputOptionsSources sources{};
  return sources;
}

InputOptionsDialog::InputOptionsDialog(uint32_t rtu, QWidget* parent) : QDialog(parent) {
  setObjectName("277");
  setWindowTitle(QStringLiteral("Orvalent Input Options"));
  auto* grid = new QGridLayout(this);
  // Captions go into grid row 1. An id of 0 means the label gets no object name.
  auto caption = [this, grid](const char* text, int column, int id = 0) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    if (id != 0) Named(l, id);
    grid->addWidget(l, 1, column);
    return l;
  };
  siteNumber_ = Named(new QLineEdit(this), 1734);
  unitName_ = Named(new QLineEdit(this), 1703);
  unitAddress_ = Named(new QLineEdit(this), 1735);
  // These three describe the unit and are filled by LoadSave; the operator can't change them here.
  for (QLineEdit* e : {siteNumber_, unitName_, unitAddress_}) e->setReadOnly(true);
  auto* site = Named(new QLabel(QStringLiteral("RTU#"), this), 1736);
  grid->addWidget(site, 0, 0);
  grid->addWidget(siteNumber_, 0, 1);
  grid->addWidget(Named(new QLabel(QStringLiteral("Name"), this), 31204), 0, 2);
  grid->addWidget(unitName_, 0, 3, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Address"), this), 0, 5);
  grid->addWidget(unitAddress_, 0, 6, 1, 2);
  caption("Name", 1, 31202);
  caption("Call Request", 2);
  caption("Audible Alarm", 3);
  caption("Plexnote Template", 5);
  caption("Activation Template", 6);
  polarityCaption_ = caption("Polarity", 7, 32189);

  for (uint32_t n = 1; n <= kMaxUnitInputs; ++n) {
    // Inputs count from 1 and the arrays from 0. Named gives each widget its id as object name,
    // and FillComboFromList later finds the combo boxes by it.
    const int* id = kRowIds[n - 1];
    Row& r = rows_[n - 1];
    r.name = Named(new QLineEdit(this), id[0]);
    r.callRequest = Named(new QCheckBox(this), id[1]);
    r.label = Named(new QLabel(this), id[2]);
    r.wave = Named(new QLineEdit(this), id[3]);
    r.browse = Named(new QPushButton(QStringLiteral("Browse"), this), id[4]);
    r.plexnote = Named(new QComboBox(this), id[5]);
    r.activation = Named(new QComboBox(this), id[6]);
    r.polarity = Named(new QComboBox(this), id[7]);
    r.name->setMinimumWidth(140);
    r.wave->setMinimumWidth(180);
    r.plexnote->setMinimumWidth(130);
    r.activation->setMinimumWidth(130);
    r.name->setMaxLength(255);
    r.wave->setMaxLength(255);
    // Grid rows 0 and 1 hold the unit's fields and the captions, so input 1 lands in row 2 and
    // input 16 in row 17. Row 18 is then free for the pictures and buttons.
    const int row = static_cast<int>(n) + 1;
    grid->addWidget(r.label, row, 0);
    grid->addWidget(r.name, row, 1);
    grid->addWidget(r.callRequest, row, 2);
    grid->addWidget(r.wave, row, 3);
    grid->addWidget(r.browse, row, 4);
    grid->addWidget(r.plexnote, row, 5);
    grid->addWidget(r.activation, row, 6);
    grid->addWidget(r.polarity, row, 7);
    // n is captured by value, so each button keeps its own input number after the loop has moved
    // on.
    connect(r.browse, &QPushButton::clicked, this, [this, n] { Browse(n); });
  }
  picture_ = Named(new QLabel(this), 32183);
  grid->addWidget(picture_, 18, 0, 1, 2);
  auto* panel = Named(new QLabel(this), 1643);
  grid->addWidget(panel, 18, 2);
  arrows_ = Named(new QScrollBar(Qt::Horizontal, this), 1738);
  arrows_->setPageStep(1);
  grid->addWidget(arrows_, 18, 3, 1, 2);
  auto* save = Named(new QPushButton(QStringLiteral("Save"), this), 1401);
  auto* quit = Named(new QPushButton(QStringLiteral("Quit"), this), 2);
  auto* copy = Named(new QPushButton(QStringLiteral("Copy to All Sites"), this), 3);
  grid->addWidget(copy, 18, 5);
  grid->addWidget(save, 18, 6);
  grid->addWidget(quit, 18, 7);
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  connect(quit, &QPushButton::clicked, this, [this] { reject(); });
  connect(copy, &QPushButton::clicked, this, [this] { CopyToAllSites(); });
  connect(arrows_, &QScrollBar::valueChanged, this, [this](int p) {
    // setValue also raises valueChanged. The flag separates the code's own changes from the
    // operator's.
    if (!stepping_) Step(p);
  });

  // The unit's record first: an unreadable one leaves the bare dialog, with
  // no unit, no server session and no lists.
  {
    auto buffer = std::make_unique<RtuRecord>();
    RtuRecord* rec = buffer.get();
    // The test for 0 comes first because rtu is unsigned and rtu - 1 would wrap around. On failure
    // current_ stays 0, which Step, Save and CopyToAllSites each check before they touch a unit.
    if (rtu < 1 || read_rtu(&rec, rtu - 1) != kRtuRecordSize) {
      LOG_ERROR("rtu file error");
      return;
    }
  }
  current_ = rtu;
  setWindowIcon(StationIcon(kUnitDialogIcon));
  ShowStationPicture(picture_, kUnitPicture, kUnitPictureSize);
  ShowStationPicture(panel, kPanelPicture, kPanelPictureSize);
  stepping_ = true;
  // Positions count from 0 and units from 1, so unit 5 sits at position 4. The max keeps the range
  // valid when RtuCount is 0.
  arrows_->setRange(0, std::max<int>(static_cast<int>(RtuCount) - 1, 0));
  arrows_->setValue(static_cast<int>(rtu) - 1);
  stepping_ = false;

  std::string plexnote;
  // The template names are requested only with server kind 1, a user name and a source to ask. In
  // all other cases the text stays empty.
  if (auto base = CopySettingsInUse(); base != nullptr && base->ipServerKind == 1 &&
                                       base->massNotificationUser[0] != '\0' &&
                                       InputOptionSources().plexnoteTemplates != nullptr) {
    // A failed request may leave part of a list behind, so the text is emptied.
    if (!InputOptionSources().plexnoteTemplates(MainWindow, plexnote)) plexnote.clear();
  }
  // This runs with an empty text too, which still gives each box its blank entry. The boxes have
  // to be filled before LoadSave below, because it selects stored names by searching them.
  for (uint32_t n = 1; n <= kMaxUnitInputs; ++n) FillComboFromList(this, kRowIds[n - 1][5], plexnote.c_str());
  // The activation templates: templates.dat read once (and a missing file
  // reported once) for the sixteen boxes.
  if (InputOptionSources().fillTemplateList != nullptr &&
      InputOptionSources().fillTemplateList(this, kRowIds[0][6], 1) == 0) {
    // Starts at 2 because the first box was filled by the call itself and serves as the source for
    // the rest.
    for (uint32_t n = 2; n <= kMaxUnitInputs; ++n) {
      for (int i = 0; i < rows_[0].activation->count(); ++i) rows_[n - 1].activation->addItem(rows_[0].activation->itemText(i));
    }
  }
  for (Row& r : rows_) {
    // The order matters: the index in this box is the stored polarity, 0 for open and 1 for
    // closed.
    r.polarity->addItem(QStringLiteral("Normally Open"));
    r.polarity->addItem(QStringLiteral("Normally Closed"));
  }
  // A unit type without input options stays the current unit, without data:
  // the arrows step on from it and Copy to All Sites stores nothing.
  LoadSave(rtu, false);
  for (Row& r : rows_) r.wave->selectAll();
}

void InputOptionsDialog::ShowUnit(const InputModel& model) {
  polarityCaption_->setVisible(model.polarity);
  for (uint32_t n = 1; n <= kMaxUnitInputs; ++n) {
    Row& r = rows_[n - 1];
    // With a model of 4 inputs, rows 1 to 4 are shown and rows 5 to 16 hidden. The rows are reused
    // for each unit, so every one is set on each call.
    const bool shown = n <= model.inputs;
    for (QWidget* w : std::initializer_list<QWidget*>{r.name, r.callRequest, r.label, r.wave, r.browse, r.plexnote,
                                                      r.activation}) {
      w->setVisible(shown);
    }
    r.polarity->setVisible(shown && model.polarity);
    if (shown) r.label->setText(FromU16(InputRowLabel(model, n)));
  }
  // A negative picture value leaves the picture as the previous unit had it.
  if (model.picture >= 0) picture_->setVisible(model.picture == 1);
}

UnitInputOptions InputOptionsDialog::Values(const InputModel& model) const {
  UnitInputOptions values;
  // Reads just the model's rows. Hidden rows may still hold text from another unit, and their
  // entries in the result keep their defaults.
  for (uint32_t n = 1; n <= model.inputs; ++n) {
    const Row& r = rows_[n - 1];
    InputOptionValues& v = values[n - 1];
    v.name = ToU16(r.name->text());
    v.callRequest = r.callRequest->isChecked();
    v.audibleAlarm = ToU16(r.wave->text());
    v.templateName = ToU16(r.plexnote->currentText());
    v.activationTemplate = ToU16(r.activation->currentText());
    // A box with no selection has index -1, which is stored as 0.
    v.polarity = std::max(r.polarity->currentIndex(), 0);
  }
  return values;
}

int8_t InputOptionsDialog::LoadSave(uint32_t rtu, bool save) {
  const InputModel* model = nullptr;
  // Fails before any widget is changed, so the screen still shows the previous unit. Step relies
  // on this when it passes over units without input options.
  if (ReadInputModel(rtu, &model) < 0) return -1;
  ShowUnit(*model);
  if (save) {
    // Values has to run while the widgets still hold this unit's entries. The first argument is a
    // list of units, here with a single one; CopyToAllSites passes many.
    StoreUnitInputOptions({rtu}, *model, Values(*model));
    return 0;
  }
  char number[4];
  // Three digits and the terminating null fill the buffer: unit 7 becomes "007".
  std::snprintf(number, sizeof number, "%03u", rtu);
  char site[4] = {};
  GetVirtualSiteNumber(number, site);
  siteNumber_->setText(QString::fromLatin1(site));
  char16_t text[256];
  AccessRtuIni(0, rtu, u"Name", text, sizeof text);
  unitName_->setText(FromU16(text));
  AccessRtuIni(0, rtu, u"Address", text, sizeof text);
  unitAddress_->setText(FromU16(text));
  UnitInputOptions values;
  LoadUnitInputOptions(rtu, *model, values);
  for (uint32_t n = 1; n <= model->inputs; ++n) {
    Row& r = rows_[n - 1];
    const InputOptionValues& v = values[n - 1];
    r.name->setText(FromU16(v.name));
    // Setting the text leaves the cursor at the end, so a long name would show its tail. Moving it
    // to 0 shows the beginning.
    r.name->setCursorPosition(0);
    r.callRequest->setChecked(v.callRequest);
    r.wave->setText(FromU16(v.audibleAlarm));
    SelectText(r.plexnote, v.templateName);
    SelectText(r.activation, v.activationTemplate);
    // A stored polarity outside the box, such as 5, shows as no selection instead of a wrong
    // choice.
    r.polarity->setCurrentIndex(v.polarity >= 0 && v.polarity < r.polarity->count() ? v.polarity : -1);
  }
  return 0;
}

void InputOptionsDialog::Step(int position) {
  if (current_ == 0) return;
  const auto base = CopySettingsInUse();
  if (base == nullptr || base->extendedRange == 0) {
    // Without the extended range, a step up to position 299 jumps to 316 and a step down to 315
    // jumps to 298. In unit numbers, 299 is followed by 317, and 317 by 299 on the way back.
    if (position == 299) position = 316;
    if (position == 315) position = 298;
  }
  const uint32_t candidate = static_cast<uint32_t>(position) + 1;
  // A jump past the last unit fails this test; nothing is stored, and the scroll bar returns to
  // the current unit below.
  if (candidate != current_ && candidate <= RtuCount) {
    // Has to come before the loop, since loading the next unit overwrites the fields.
    LoadSave(current_, true);
    const int direction = candidate > current_ ? 1 : -1;
    // Walks on in the same direction until a unit loads. Going from 5 to 6 when 6 has no input
    // options tries 7 next. The signed 64-bit counter can reach 0 on the way down and so ends the
    // loop. If no unit loads, current_ stays as it was.
    for (int64_t n = candidate; n >= 1 && n <= static_cast<int64_t>(RtuCount); n += direction) {
      if (LoadSave(static_cast<uint32_t>(n), false) == 0) {
        current_ = static_cast<uint32_t>(n);
        break;
      }
    }
  }
  stepping_ = true;
  // Puts the scroll bar on the unit really shown, which may differ from where the operator moved
  // it.
  arrows_->setValue(static_cast<int>(current_) - 1);
  stepping_ = false;
}

void InputOptionsDialog::Browse(uint32_t input) {
  // Starts as the folder to open in and is replaced by the chosen file.
  std::string path = MediaFolder;
  QLineEdit* wave = rows_[input - 1].wave;
  if (platform::ChooseFile(nullptr, false, u"Select WAV file", u"Wave Files|*.wav", path) &&
      platform::FileExists(path)) {
    wave->setText(QString::fromStdString(path));
    wave->selectAll();
  } else {
    // Cancelling the choice, or naming a file that doesn't exist, empties the field; this is also
    // how a sound is removed.
    wave->clear();
  }
}

void InputOptionsDialog::Save() {
  // The result isn't checked, so a unit without input options stores nothing and the dialog closes
  // all the same.
  if (current_ != 0) LoadSave(current_, true);
  closing_ = true;
  accept();
}

void InputOptionsDialog::CopyToAllSites() {
  if (platform::MessageBoxU16(nullptr, u"This action will overwrite existing configuration for all sites of the same type",
                              u"Warning", MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
    return;
  }
  auto buffer = std::make_unique<RtuRecord>();
  RtuRecord* rec = buffer.get();
  if (current_ < 1 || read_rtu(&rec, current_ - 1) != kRtuRecordSize) {
    LOG_ERROR("rtu file error");
    return;
  }
  // The type comes from the stored record of the current unit, not from the screen.
  const std::string type = platform::FieldText(rec->unitType, sizeof rec->unitType);
  // A type without input options has nothing to store; the sites are still
  // read, and the dialog ends as after a copy.
  const InputModel* model = FindInputModel(type);
  std::vector<uint32_t> units;
  for (uint32_t n = 1; n <= RtuCount; ++n) {
    // read_rtu is given the address of rec, so rec is pointed back at the buffer before each read.
    rec = buffer.get();
    if (read_rtu(&rec, n - 1) != kRtuRecordSize) {
      LOG_ERROR("rtu file error");
      // Nothing has been stored yet at this point: units are only collected in this loop, so a
      // failed read leaves every site as it was.
      return;
    }
    // The types must match exactly. The current unit matches itself, so it is stored along with
    // the others.
    if (platform::FieldText(rec->unitType, sizeof rec->unitType) == type) units.push_back(n);
  }
  // All collected units receive the values now on screen, including edits that haven't been saved.
  if (model != nullptr) StoreUnitInputOptions(units, *model, Values(*model));
  platform::MessageBoxU16(nullptr, u"All sites updated", u_strings[34], MB_OK | MB_ICONINFORMATION);
  closing_ = true;
  accept();
}

void InputOptionsDialog::reject() {
  // Quit, Escape and the close box end here. The question is skipped once closing_ is set; a
  // refusal keeps the dialog open with its entries.
  if (!closing_ && !AgreeToDropChanges()) return;
  closing_ = true;
  QDialog::reject();
}

int8_t LoadSaveInputOptions(QWidget* dialog, uint32_t rtu, int save) {
  // The cast gives null for a null pointer and for any other kind of widget, and the result is
  // then -1, the same as for a unit without input options.
  auto* d = dynamic_cast<InputOptionsDialog*>(dialog);
  return d != nullptr ? d->LoadSave(rtu, save != 0) : -1;
}

void FillComboFromList(QWidget* dialog, int comboId, const char* list) {
  auto* box = dialog != nullptr ? dialog->findChild<QComboBox*>(QString::number(comboId)) : nullptr;
  // A missing dialog or an unknown id is passed over without an error.
  if (box == nullptr) return;
  box->clear();
  // The blank entry comes first, so "no template" can be chosen and is where SelectText lands when
  // a name isn't found.
  box->addItem(QString());
  // The list holds Windows-1252 bytes, which are converted before display; a null list adds no
  // names.
  for (const std::string& name : ListNames(list)) box->addItem(FromU16(platform::Cp1252ToU16(name)));
}

int32_t InputOptionsDialogProc(HWND owner, uint32_t rtuNumber) {
  InputOptionsDialog dialog(rtuNumber, shell::WidgetForHandle(owner));
  // The result is 0 whether the operator saved or quit, so it says nothing about changes.
  dialog.exec();
  return 0;
}
