/*
 * Puts the voice message list and its upload on screen and leaves the work to a DigitalVoiceUpload
 * object. Button clicks, menu choices and window messages go down to that object, and it drives
 * the widgets back through the DigitalVoiceView overrides. A small second dialog asks for a
 * message number and hands it over as text in the global VoiceLocationText, from which
 * AskVoiceNumber parses it again. The window handle has to exist before the upload object is made
 * and has to outlive it, which fixes the order in the constructor and the destructor.
 */
#include "station/audio/ui/digital_voice_dialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/rtuconfig/ui/bitmap_resize.h"

using activation_ui::FromU16;

// Written only when the number dialog accepts its input. A cancelled dialog leaves the previous
// text here, so check the dialog's result before reading it.
char16_t VoiceLocationText[256] = {};

namespace {

// Control and command ids. Named turns a control's id into its Qt object name and Button searches
// by that name, so an id has to be unique among the dialog's push buttons.
constexpr int kFileList = 32140, kTrafficList = 32142, kAddMessages = 31159, kUploadAll = 32141,
              kUploadSelected = 36054, kDeleteMessage = 32146, kDeleteAll = 31160, kCancelUpload = 36015,
              kMuteBox = 1361, kProgressBar = 1293, kDurationLine = 36020, kHintLine = 36013, kPicture = 1643,
              kOpenCommand = 151, kSaveCommand = 121;
constexpr int kTextError = 32, kTextOk = 115, kTextDigitalVoiceUpload = 244, kTextMessageNumber = 316,
              kTextInvalid = 317, kTextAddMessages = 422, kTextUploadAll = 423, kTextDeleteMessage = 424,
              kTextMessageList = 425, kTextMoveHint = 426, kTextFile = 427, kTextOpen = 428, kTextNewLocation = 432,
              kTextCancel = 141, kTextDeleteAll = 121, kTextSave = 107, kTextMute = 876, kTextUploadSelected = 1008,
              kTextStartingLocation = 1057, kTextStartingLocationTitle = 1058;
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

QString Ui(int id) { return FromU16(u_strings[id]); }

// Hands the widget back so that it can be created, named and stored in one expression.
template <class W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

// Bitmap 308: a speaker sending its voice, drawn on white.
QImage VoicePicture() {
  QImage image(96, 64, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(0x1f, 0x4f, 0x9f);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawRect(12, 24, 14, 16);
  p.drawPolygon(QPolygon({QPoint(26, 24), QPoint(44, 10), QPoint(44, 54), QPoint(26, 40)}));
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < 3; ++i) {
    p.setPen(QPen(ink, 3));
    // Qt counts arc angles in sixteenths of a degree: from -50 degrees over 100 degrees, centred
    // on the right-hand side. Each arc grows by 12 in height while its top rises by 6, so all
    // three stay centred on y = 32: 20 + 24/2 for the first, 8 + 48/2 for the last.
    p.drawArc(40 + 8 * i, 20 - 6 * i, 12 + 8 * i, 24 + 12 * i, -50 * 16, 100 * 16);
  }
  return image;
}

// Icon 32148: the same speaker, small.
QIcon VoiceIcon() {
  QIcon icon;
  for (int size : {16, 32}) {
    // The speaker is drawn on a 32-unit grid, so the factor is 0.5 for the 16 pixel icon and 1 for
    // the 32 pixel one.
    icon.addPixmap(RenderStationPicture(
        [](QPainter& p) {
          p.setPen(Qt::NoPen);
          p.setBrush(QColor(0x1f, 0x4f, 0x9f));
          p.drawRect(4, 12, 7, 8);
          p.drawPolygon(QPolygon({QPoint(11, 12), QPoint(20, 5), QPoint(20, 27), QPoint(11, 20)}));
          p.setPen(QPen(QColor(0x1f, 0x4f, 0x9f), 2));
          p.setBrush(Qt::NoBrush);
          p.drawArc(18, 9, 8, 14, -60 * 16, 120 * 16);
          p.drawArc(20, 5, 10, 22, -60 * 16, 120 * 16);
        },
        size, size, size / 32.0));
  }
  return icon;
}

void SetTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  // List items are painted with the Text role and labels with WindowText. Setting both lets one
  // helper colour the lists and the duration line.
  palette.setColor(QPalette::Text, color);
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Base, Qt::white);
  widget->setPalette(palette);
}

}  // namespace

// ---- Dialog 36080 ----

VoiceLocationDialog::VoiceLocationDialog(bool location, QWidget* parent) : QDialog(parent) {
  setObjectName("36080");
  setWindowTitle(Ui(location ? kTextStartingLocationTitle : kTextMessageNumber));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(Ui(location ? kTextStartingLocation : kTextMessageNumber), this), 0, 0);
  input_ = Named(new QLineEdit(this), 7001);
  // Four characters hold the largest accepted number, 4093, and keep the parsed value at 9999 or
  // less, well inside int32_t.
  input_->setMaxLength(4);
  if (location) input_->setText(QStringLiteral("1"));
  grid->addWidget(input_, 0, 1);
  ok_ = Named(new QPushButton(Ui(kTextOk), this), 1);
  ok_->setDefault(true);
  grid->addWidget(ok_, 1, 0, 1, 2);
  connect(ok_, &QPushButton::clicked, this, [this] { Accept(); });
}

void VoiceLocationDialog::Accept() {
  const std::u16string text = input_->text().trimmed().toStdU16String();
  // Only the ASCII digits count, so a sign, a letter or a digit of another script makes the whole
  // text invalid. Such text, like an empty field, becomes 0, which the check below refuses: "12a"
  // gives 0, not 12.
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) {
    return c >= u'0' && c <= u'9';
  });
  const int32_t n = digits ? static_cast<int32_t>(platform::ParseInt(text)) : 0;
  if (!IsValidVoiceNumber(n)) {
    platform::MessageBoxU16(shell::HandleForWidget(this), u_strings[kTextInvalid], u_strings[kTextError], MB_OK);
    // Returning without done() keeps the dialog open with the typed text still in the field.
    return;
  }
  // The trimmed text is stored as typed, so "007" stays "007". It must be in place before done(),
  // because the caller reads it as soon as exec() returns.
  platform::CopyU16(VoiceLocationText, sizeof VoiceLocationText, text);
  done(1);
}

int32_t VoiceLocationDialogProc(HWND owner, int32_t location) {
  VoiceLocationDialog dialog(location != 0, shell::WidgetForHandle(owner));
  return dialog.exec() == 1 ? 1 : 0;
}

// ---- Dialog 268 ----

DigitalVoiceDialog::DigitalVoiceDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("268");
  setWindowTitle(Ui(kTextDigitalVoiceUpload));
  setWindowIcon(VoiceIcon());
  auto* outer = new QVBoxLayout(this);
  auto* bar = new QMenuBar(this);
  fileMenu_ = bar->addMenu(Ui(kTextFile));
  QAction* open = fileMenu_->addAction(Ui(kTextOpen));
  // The command id travels with the action as data; the click itself is handled by the connections
  // below.
  open->setData(kOpenCommand);
  QAction* save = fileMenu_->addAction(Ui(kTextSave));
  save->setData(kSaveCommand);
  connect(open, &QAction::triggered, this, [this] { OpenListFile(); });
  connect(save, &QAction::triggered, this, [this] { SaveListFile(); });
  outer->setMenuBar(bar);

  auto* group = new QGroupBox(Ui(kTextDigitalVoiceUpload), this);
  auto* grid = new QGridLayout(group);
  picture_ = Named(new QLabel(group), kPicture);
  picture_->setFixedSize(72, 48);
  grid->addWidget(picture_, 0, 0);
  hint_ = Named(new QLabel(Ui(kTextMoveHint), group), kHintLine);
  hint_->setWordWrap(true);
  grid->addWidget(hint_, 0, 1, 1, 3);
  grid->addWidget(new QLabel(Ui(kTextMessageList), group), 1, 0, 1, 2);
  files_ = Named(new QListWidget(group), kFileList);
  files_->setMinimumSize(300, 260);
  grid->addWidget(files_, 2, 0, 6, 2);
  traffic_ = Named(new QListWidget(group), kTrafficList);
  traffic_->setMinimumSize(220, 260);
  grid->addWidget(traffic_, 2, 2, 6, 1);
  // The order here is the order on screen. The buttons fill column 3 from row 2 to row 7, beside
  // the lists, which span the same six rows.
  const struct {
    int id;
    int text;
  } buttons[] = {{kAddMessages, kTextAddMessages},     {kUploadAll, kTextUploadAll},
                 {kUploadSelected, kTextUploadSelected}, {kDeleteMessage, kTextDeleteMessage},
                 {kDeleteAll, kTextDeleteAll},         {kCancelUpload, kTextCancel}};
  int row = 2;
  for (const auto& b : buttons) {
    auto* button = Named(new QPushButton(Ui(b.text), group), b.id);
    grid->addWidget(button, row++, 3);
  }
  mute_ = Named(new QCheckBox(Ui(kTextMute), group), kMuteBox);
  grid->addWidget(mute_, 8, 0, 1, 2);
  progress_ = Named(new QProgressBar(group), kProgressBar);
  progress_->setTextVisible(false);
  progress_->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: #00c000; }"));
  grid->addWidget(progress_, 9, 0, 1, 4);
  duration_ = Named(new QLabel(group), kDurationLine);
  grid->addWidget(duration_, 10, 0, 1, 4);
  outer->addWidget(group);
  SetTextColor(files_, kBlue);
  SetTextColor(traffic_, Qt::black);

  // These handlers use upload_, which is still null at this point. That works because they run on
  // a click, after the constructor has finished.
  connect(Button(kAddMessages), &QPushButton::clicked, this, [this] { AddMessages(); });
  connect(Button(kUploadAll), &QPushButton::clicked, this, [this] { upload_->UploadAll(); });
  connect(Button(kUploadSelected), &QPushButton::clicked, this, [this] { upload_->UploadSelected(); });
  connect(Button(kDeleteMessage), &QPushButton::clicked, this, [this] { upload_->DeleteMessage(); });
  connect(Button(kDeleteAll), &QPushButton::clicked, this, [this] { upload_->DeleteAll(); });
  connect(Button(kCancelUpload), &QPushButton::clicked, this, [this] { upload_->Cancel(); });
  connect(files_, &QListWidget::itemDoubleClicked, this, [this] { upload_->DoubleClick(); });

  // The upload object takes the handle and this view, and the list is already filled when the
  // constructor returns. Every widget the overrides touch therefore has to be created above this
  // line.
  hwnd_ = shell::CreateWidgetHandle(this);
  upload_ = std::make_unique<DigitalVoiceUpload>(hwnd_, this);
  // Ticked before Open, so that MuteTicked answers true if it is asked while opening.
  mute_->setChecked(true);
  // A constructor has no return value, so the result is kept for DigitalVoiceDialogProc, which
  // checks it before running the dialog.
  opened_ = upload_->Open();
  // The picture scaled to its control.
  const QImage scaled = ResizeBitmap(VoicePicture(), picture_->width(), picture_->height());
  if (!scaled.isNull()) picture_->setPixmap(QPixmap::fromImage(scaled));
}

DigitalVoiceDialog::~DigitalVoiceDialog() {
  // Without this explicit reset the member would be destroyed after the destructor body, when the
  // window handle is already gone. The child widgets are still alive here, since the QWidget base
  // deletes them later.
  upload_.reset();
  shell::DestroyWidgetHandle(hwnd_);
}

LRESULT DigitalVoiceDialog::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  // upload_ is null while the upload object is being constructed and once the destructor has reset
  // it. A message arriving at those moments is answered with 0.
  return upload_ != nullptr ? upload_->Handle(msg, wParam, lParam) : 0;
}

// The search goes through nested children, which is needed because the buttons belong to the group
// box and not to the dialog. An unknown id gives null.
QPushButton* DigitalVoiceDialog::Button(int id) const { return findChild<QPushButton*>(QString::number(id)); }

void DigitalVoiceDialog::reject() {
  // When Close returns false the dialog stays open and nothing else changes.
  if (!upload_->Close()) return;
  QDialog::reject();
}

void DigitalVoiceDialog::AddMessages() {
  const QStringList chosen = QFileDialog::getOpenFileNames(this, QString(), QString::fromStdString(MediaFolder),
                                                           QStringLiteral("Wave Files (*.wav)"));
  std::vector<std::string> paths;
  for (const QString& path : chosen) paths.push_back(path.toStdString());
  // A cancelled file dialog gives an empty list, and the upload object is then not called at all.
  if (!paths.empty()) upload_->AddMessages(paths);
}

void DigitalVoiceDialog::OpenListFile() {
  // path goes in as the starting folder and comes back as the chosen file.
  std::string path = DataFolder;
  if (!platform::ChooseFile(hwnd_, false, u_strings[kTextOpen], u"DV Files (*.dv)|*.dv", path)) return;
  upload_->OpenList(path);
}

void DigitalVoiceDialog::SaveListFile() {
  // Asked before the file dialog, so the operator isn't made to choose a name for a list that
  // can't be saved.
  if (!upload_->CanSaveList()) return;
  std::string path = DataFolder;
  if (!platform::ChooseFile(hwnd_, true, u_strings[kTextSave], u"dv Files (*.dv)|*.dv", path)) return;
  // "list" becomes "list.dv", while "list.dv" is left as it is. The length test comes first
  // because size() - 3 would wrap around for a shorter path.
  if (path.size() < 3 || path.compare(path.size() - 3, 3, ".dv") != 0) path += ".dv";
  upload_->SaveList(path);
}

// ---- What the upload shows ----

void DigitalVoiceDialog::ShowList(const VoiceListView& list) {
  // Clearing also drops the current row, so SelectFile has to follow when a row should stay
  // selected.
  files_->clear();
  for (const std::u16string& line : list.lines) files_->addItem(FromU16(line));
  duration_->setText(FromU16(list.durationLine));
  SetTextColor(duration_, list.overLimit ? kRed : kBlue);
}

// Row numbers count from 0; -1 means that no message is selected.
int32_t DigitalVoiceDialog::SelectedFile() { return files_->currentItem() != nullptr ? files_->currentRow() : -1; }

void DigitalVoiceDialog::SelectFile(int32_t index) {
  // An index outside the list, such as -1 or one past a shortened list, leaves the selection
  // alone.
  if (index >= 0 && index < files_->count()) files_->setCurrentRow(index);
}

void DigitalVoiceDialog::AddTrafficLine(const std::u16string& line) {
  traffic_->addItem(FromU16(line));
  // Making the newest line current scrolls a visible list down to it.
  traffic_->setCurrentRow(traffic_->count() - 1);
}

void DigitalVoiceDialog::EnableEditing(bool enable) {
  // Cancel is left out so that it stays usable while editing is locked. Upload Selected is left
  // out too, because SetUnitControls decides about it.
  for (int id : {kUploadAll, kAddMessages, kDeleteMessage, kDeleteAll}) Button(id)->setEnabled(enable);
  files_->setEnabled(enable);
}

void DigitalVoiceDialog::SetUnitControls(bool uploadSelected, bool muteBox) {
  Button(kUploadSelected)->setEnabled(uploadSelected);
  mute_->setEnabled(muteBox);
}

bool DigitalVoiceDialog::MuteTicked() { return mute_->isChecked(); }

void DigitalVoiceDialog::SetProgressRange(uint32_t maximum) {
  // Qt's progress bar counts in int, so a larger maximum is cut to 2147483647 and doesn't turn
  // negative.
  progress_->setRange(0, static_cast<int>(std::min<uint32_t>(maximum, INT32_MAX)));
}

void DigitalVoiceDialog::SetProgressPosition(uint32_t position) {
  // setValue ignores a value beyond the range, so the position is cut to the maximum: with a range
  // of 128, position 200 shows a full bar. The range therefore has to be set first.
  progress_->setValue(static_cast<int>(std::min<uint32_t>(position, static_cast<uint32_t>(progress_->maximum()))));
}

bool DigitalVoiceDialog::AskVoiceNumber(bool location, int32_t& number) {
  // On cancel, number keeps the value the caller gave it.
  if (VoiceLocationDialogProc(hwnd_, location ? 1 : 0) != 1) return false;
  number = static_cast<int32_t>(platform::ParseInt(std::u16string_view(VoiceLocationText)));
  return true;
}

void DigitalVoiceDialog::ShowMoving(bool moving) {
  // While a message waits for its new place, the hint asks for the location and the list turns
  // red. Passing false restores both.
  hint_->setText(Ui(moving ? kTextNewLocation : kTextMoveHint));
  PaintListText(moving);
}

void DigitalVoiceDialog::PaintListText(bool red) { SetTextColor(files_, red ? kRed : kBlue); }

int32_t DigitalVoiceDialogProc(HWND owner) {
  DigitalVoiceDialog dialog(shell::WidgetForHandle(owner));
  // If opening failed, the dialog is destroyed without being shown. The result is 0 in either
  // case, so a caller can't tell the two apart.
  if (!dialog.Opened()) return 0;
  dialog.exec();
  return 0;
}
