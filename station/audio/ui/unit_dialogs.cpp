/*
 * Lets the operator change one field of a unit's record in each of two dialogs that share a base
 * class. A constructor reads the record to set the controls and loaded_; Save() reads it afresh,
 * replaces its own field and writes it back, so changes made to other fields in the meantime
 * survive. Closing without saving goes through UnitFieldDialog::reject(), which asks the operator
 * first. If the record cannot be read, showEvent() sends one close request down that same path.
 */
#include "station/audio/ui/unit_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <memory>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/rtuconfig/ui/bitmap_resize.h"

using activation_ui::FromU16;

namespace {

// Bitmap 304, the jumpers, stretched to picture 1642.
constexpr int kFobPicture = 304;
constexpr QSize kFobPictureSize(240, 60);
// The position is the bit number: entry j names the box for bit j of the address. The ids do not
// run in sequence (32120 stands at position 6), so they cannot be computed from j.
constexpr int kJumperIds[10] = {1361, 32107, 32108, 32109, 32110, 32111, 32120, 32112, 32113, 32114};

// Hands back the widget with its own type, so it can be created, named and stored in one
// expression.
template <class W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

// The unit's record into rec; false when it cannot be read.
bool ReadUnit(uint32_t rtu, std::unique_ptr<RtuRecord>& buffer, RtuRecord*& rec) {
  // rec points into buffer, so it is valid only as long as the caller keeps buffer.
  buffer = std::make_unique<RtuRecord>();
  rec = buffer.get();
  // Units count from 1 and records from 0, so unit 3 is record 2. The test for 0 must come first,
  // as 0 - 1 would wrap round to the largest unsigned number. A result other than the full record
  // size counts as a failure.
  return rtu >= 1 && read_rtu(&rec, rtu - 1) == kRtuRecordSize;
}

}  // namespace

UnitFieldDialog::UnitFieldDialog(uint32_t rtu, QWidget* parent) : QDialog(parent), rtu_(rtu) {
  setWindowIcon(StationIcon(kUnitDialogIcon));
}

void ShowStationPicture(QLabel* label, int bitmap, QSize size) {
  // Set before the image is fetched, so the label names its bitmap even when there is nothing to
  // draw.
  label->setProperty("picture", bitmap);
  const QImage scaled = ResizeBitmap(StationBitmap(bitmap).toImage(), size.width(), size.height());
  if (!scaled.isNull()) label->setPixmap(QPixmap::fromImage(scaled));
}

// The zero timer puts the request off until the event loop runs again, when the dialog is already
// up. asked_ limits it to one request: if the operator cancels the question, the dialog stays open
// and showing it again does not repeat it.
void UnitFieldDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!loaded_ && !asked_) {
    asked_ = true;
    QTimer::singleShot(0, this, [this] { reject(); });
  }
}

bool AgreeToDropChanges() {
  // Only OK counts as consent; any other result keeps the dialog open.
  return platform::MessageBoxU16(nullptr, u"Changes will not be saved", u"Warning", MB_OKCANCEL | MB_ICONEXCLAMATION) ==
         IDOK;
}

// Qt brings Escape and the close box here as well as the Quit button. Returning without calling
// the base class keeps the dialog open. closing_ remembers that the close is settled, so a second
// call does not ask again.
void UnitFieldDialog::reject() {
  if (!closing_ && !AgreeToDropChanges()) return;
  closing_ = true;
  QDialog::reject();
}

ListenOptionsDialog::ListenOptionsDialog(uint32_t rtu, QWidget* parent) : UnitFieldDialog(rtu, parent) {
  setObjectName("32180");
  setWindowTitle(QStringLiteral("Orvalent Listen options"));
  const char* texts[3] = {"Enable Listening anytime", "Allow Listen only after Call Request", "Disable Listen options"};
  auto* group = new QButtonGroup(this);
  auto* grid = new QGridLayout(this);
  grid->addWidget(
      Named(new QLabel(QStringLiteral("Select one of the following options for the selected RTU"), this), 32177), 0, 0,
      1, 2);
  name_ = Named(new QLabel(this), 32178);
  number_ = Named(new QLabel(this), 32179);
  grid->addWidget(number_, 1, 0);
  grid->addWidget(name_, 1, 1);
  // One index ties together the text, the control id (32174 + i) and the stored character ('1' +
  // i), so the order of texts must not change on its own.
  for (int i = 0; i < 3; ++i) {
    options_[i] = Named(new QRadioButton(QString::fromUtf8(texts[i]), this), 32174 + i);
    group->addButton(options_[i]);
    grid->addWidget(options_[i], 2 + i, 0, 1, 2);
  }
  auto* save = Named(new QPushButton(QStringLiteral("Save"), this), 1401);
  auto* quit = Named(new QPushButton(QStringLiteral("Quit"), this), 2);
  grid->addWidget(save, 5, 0);
  grid->addWidget(quit, 5, 1);
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  connect(quit, &QPushButton::clicked, this, [this] { reject(); });

  std::unique_ptr<RtuRecord> buffer;
  RtuRecord* rec = nullptr;
  loaded_ = ReadUnit(rtu, buffer, rec);
  // The controls are built and connected by now, so an unreadable unit still gives a complete
  // dialog, with blank labels.
  if (!loaded_) return;
  char16_t text[256];
  // The size is in bytes: 512 for 256 UTF-16 units.
  AccessRtuIni(0, rtu, u"Name", text, sizeof text);
  name_->setText(FromU16(text));
  number_->setText(QString::fromLatin1(platform::FieldText(rec->numberText, sizeof rec->numberText).c_str()));
  // '2' gives index 1. A character outside '1' to '3', such as a zero byte, leaves all three
  // buttons clear, and the test also keeps the index inside the array.
  if (rec->listenOption >= '1' && rec->listenOption <= '3') options_[rec->listenOption - '1']->setChecked(true);
}

void ListenOptionsDialog::Save() {
  std::unique_ptr<RtuRecord> buffer;
  RtuRecord* rec = nullptr;
  if (ReadUnit(rtu_, buffer, rec)) {
    for (int i = 0; i < 3; ++i) {
      // With no button checked the field keeps the value just read, so opening and saving an unset
      // unit does not choose an option for it.
      if (options_[i]->isChecked()) rec->listenOption = static_cast<char>('1' + i);
    }
    write_rtu(&rec, rtu_ - 1);
  }
  closing_ = true;
  accept();
}

FobAddressDialog::FobAddressDialog(uint32_t rtu, QWidget* parent) : UnitFieldDialog(rtu, parent) {
  setObjectName("302");
  setWindowTitle(QStringLiteral("FOB Address"));
  auto* grid = new QGridLayout(this);
  auto* picture = Named(new QLabel(this), 1642);
  grid->addWidget(picture, 0, 0, 1, 10);
  for (int j = 0; j < 10; ++j) {
    grid->addWidget(new QLabel(QString::number(j), this), 1, j);
    jumpers_[j] = Named(new QCheckBox(this), kJumperIds[j]);
    grid->addWidget(jumpers_[j], 2, j);
  }
  auto* notCut = Named(new QCheckBox(this), 1362);
  auto* cut = Named(new QCheckBox(this), 1363);
  // These two disabled boxes are the legend: a checked box means a cut jumper, so a set address
  // bit shows as cut.
  cut->setChecked(true);
  notCut->setEnabled(false);
  cut->setEnabled(false);
  grid->addWidget(notCut, 3, 0);
  grid->addWidget(Named(new QLabel(QStringLiteral("Jumper NOT Cut"), this), 1644), 3, 1, 1, 4);
  grid->addWidget(cut, 3, 5);
  grid->addWidget(Named(new QLabel(QStringLiteral("Jumper Cut"), this), 1645), 3, 6, 1, 4);
  auto* save = Named(new QPushButton(QStringLiteral("Save"), this), 1401);
  auto* quit = Named(new QPushButton(QStringLiteral("Quit"), this), 2);
  grid->addWidget(save, 4, 0, 1, 5);
  grid->addWidget(quit, 4, 5, 1, 5);
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  connect(quit, &QPushButton::clicked, this, [this] { reject(); });

  std::unique_ptr<RtuRecord> buffer;
  RtuRecord* rec = nullptr;
  loaded_ = ReadUnit(rtu, buffer, rec);
  // Drawn before the test of loaded_, so the picture appears for an unreadable unit too.
  ShowStationPicture(picture, kFobPicture, kFobPictureSize);
  if (!loaded_) return;
  // Bit j sets box j: 0x0002 checks box 1 alone. Bits 10 to 15 have no box and are not shown.
  for (int j = 0; j < 10; ++j) jumpers_[j]->setChecked((rec->fobAddress >> j) & 1);
}

void FobAddressDialog::Save() {
  std::unique_ptr<RtuRecord> buffer;
  RtuRecord* rec = nullptr;
  if (ReadUnit(rtu_, buffer, rec)) {
    // The address is built from zero, not from the stored one, so bits 10 to 15 are cleared by a
    // save. Boxes 0, 3 and 9 give 1 + 8 + 512 = 521.
    uint16_t address = 0;
    for (int j = 0; j < 10; ++j) {
      if (jumpers_[j]->isChecked()) address |= static_cast<uint16_t>(1u << j);
    }
    rec->fobAddress = address;
    write_rtu(&rec, rtu_ - 1);
  }
  // Marks the close as settled, so a reject() still waiting from showEvent() asks nothing.
  closing_ = true;
  accept();
}

// Returns 0 after a save and after a quit alike, so the result does not tell the caller whether
// the record changed.
int32_t ListenOptionsDialogProc(HWND owner, uint32_t rtuNumber) {
  ListenOptionsDialog dialog(rtuNumber, shell::WidgetForHandle(owner));
  dialog.exec();
  return 0;
}

int32_t FobAddressDialogProc(HWND owner, uint32_t rtuNumber) {
  FobAddressDialog dialog(rtuNumber, shell::WidgetForHandle(owner));
  dialog.exec();
  return 0;
}
