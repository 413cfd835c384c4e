/*
 * Lets the user choose, hear and save a WAV file for each station event. The dialog fills its edit
 * boxes from sound.ini, and changes stay in those boxes until Save writes them all back. Rows are
 * laid out in screen order, while the boxes are stored in kEventSoundKeys order, with KeyIndex
 * translating between the two. Save closes the dialog directly, whereas Quit and the close box
 * pass through the question in reject.
 */
#include "station/shell/ui/event_sounds.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>
#include <string>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/ui_services.h"
#include "station/core/link_command.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui_strings.h"

namespace {

constexpr int kMaxPath = 255;
constexpr int kTextSelect = 144;
constexpr int kTextAudition = 812;

// The dialog's rows, top to bottom: event, label (control and UI text), the
// edit box, Select and Audition controls, and the file the row proposes when
// sound.ini lacks its key.
struct SoundRow {
  const char* key;
  int labelId;
  int labelSlot;
  int editId;
  int selectId;
  int auditionId;
  const char* proposedFile;
};
// Each key here must also stand in kEventSoundKeys, because the constructor uses KeyIndex's result
// as an array index without testing for -1. The order of rows affects only the layout.
constexpr SoundRow kRows[] = {
    {"alarm", 32218, 394, 1483, 1676, 1677, "softalarm.wav"},
    {"comm fail", 1673, 202, 1361, 1679, 1680, "commfail.wav"},
    {"startup", 1674, 631, 1487, 1685, 1686, "startup.wav"},
    {"activation", 1675, 390, 1488, 1687, 1688, "Dcsir8b.wav"},
    {"shutdown", 1678, 632, 1489, 1689, 1690, "shutdown.wav"},
    {"incoming", 32203, 56, 1490, 1691, 1692, "softtick.wav"},
    {"keypress", 36005, 633, 36002, 36004, 36003, "ding.wav"},
    {"invalid", 36006, 634, 36001, 36007, 36008, "error.wav"},
};

QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
QString FromPath(const std::string& path) { return QString::fromUtf8(path.c_str()); }
std::string ToPath(const QString& text) { return text.left(kMaxPath).toUtf8().toStdString(); }

int KeyIndex(const char* key) {
  for (size_t i = 0; i < std::size(kEventSoundKeys); ++i) {
    if (std::strcmp(kEventSoundKeys[i].key, key) == 0) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// Returns 1 with a zero-terminated path in buffer, or 0 with buffer empty. A null buffer or zero
// size is refused before anything is touched.
int BrowseWavFile(HWND owner, char* buffer, size_t bufferSize) {
  if (buffer == nullptr || bufferSize == 0) return 0;
  // Clearing the whole buffer also supplies the terminator for the memcpy below, which copies
  // none.
  std::memset(buffer, 0, bufferSize);
  std::string path = MediaFolder;  // where the choice starts
  if (!platform::ChooseFile(owner, false, u"Select WAV file", u"WAV Files (*.WAV)|*.WAV", path)) return 0;
  // Only an existing file; a name typed without extension gets ".WAV".
  if (!platform::FileExists(path) && path.find('.', path.rfind('/') + 1) == std::string::npos &&
      platform::FileExists(path + ".WAV")) {
    path += ".WAV";
  }
  // A path cut to the buffer would name another file.
  if (!platform::FileExists(path) || path.size() >= bufferSize) return 0;
  std::memcpy(buffer, path.data(), path.size());
  return 1;
}

SoundSetupDialog::SoundSetupDialog(QWidget* parent, HWND owner) : QDialog(parent), owner_(owner) {
  setWindowTitle(UiText(104));
  setWindowIcon(StationIcon(244));
  auto* grid = new QGridLayout;
  const std::string ini = SoundIniPath();
  int row = 0;
  for (const SoundRow& sound : kRows) {
    auto* label = new QLabel(UiText(sound.labelSlot), this);
    label->setObjectName(QString::number(sound.labelId));
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::number(sound.editId));
    edit->setMaxLength(kMaxPath);
    edit->setMinimumWidth(320);
    // A proposed path is only shown at this point, but Save writes every box, so saving also
    // stores proposals the user never touched.
    edit->setText(FromPath(platform::IniString(kSoundSection, sound.key, MediaSoundPath(sound.proposedFile), ini)));
    auto* select = new QPushButton(UiText(kTextSelect), this);
    select->setObjectName(QString::number(sound.selectId));
    auto* audition = new QPushButton(UiText(kTextAudition), this);
    audition->setObjectName(QString::number(sound.auditionId));
    // Stored by key position, not by row, so that Save can pair edits_[i] with kEventSoundKeys[i].
    edits_[KeyIndex(sound.key)] = edit;

    connect(select, &QPushButton::clicked, this, [this, edit] {
      // One byte more than kMaxPath leaves room for the terminator, so paths of up to 255 bytes
      // are accepted.
      char path[kMaxPath + 1];
      if (BrowseWavFile(owner_, path, sizeof(path)) != 0) edit->setText(QString::fromUtf8(path));
    });
    connect(audition, &QPushButton::clicked, this, [edit] {
      // Plays what the box holds now, saved or not, after stopping any sound still running from an
      // earlier audition.
      platform::StopWaveFile();
      platform::PlayWaveFile(ToPath(edit->text()), platform::kPlayAsync);
    });
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(select, row, 2);
    grid->addWidget(audition, row, 3);
    ++row;
  }

  auto* save = new QPushButton(UiText(107), this);
  save->setObjectName(QStringLiteral("1401"));
  auto* quit = new QPushButton(UiText(6), this);
  quit->setObjectName(QStringLiteral("1211"));
  connect(save, &QPushButton::clicked, this, &SoundSetupDialog::Save);
  // Quit closes the dialog the way its close box does, after this click returns.
  connect(quit, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, &QWidget::close); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(save);
  buttons->addWidget(quit);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
}

// Null for an event name that is not in kEventSoundKeys; the comparison is case-sensitive.
QLineEdit* SoundSetupDialog::PathEdit(const char* eventName) const {
  const int index = KeyIndex(eventName);
  return index < 0 ? nullptr : edits_[index];
}

void SoundSetupDialog::Save() {
  const std::string ini = SoundIniPath();
  // In the order of kEventSoundKeys: alarm, comm fail, startup, shutdown,
  // activation, keypress, invalid, incoming.
  for (size_t i = 0; i < std::size(kEventSoundKeys); ++i) {
    platform::WriteIniString(kSoundSection, kEventSoundKeys[i].key, ToPath(edits_[i]->text()).c_str(), ini);
  }
  platform::StopWaveFile();
  // Must follow the loop, so that the command is issued only once all the keys have been written.
  if (IsClientStation != 0) LinkCommand(kLinkSendFile, "sound.ini");
  // Calling done instead of close avoids reject, and with it the question about leaving.
  done(QDialog::Accepted);
}

// QDialog routes both Escape and the close box here. Only IDCANCEL keeps the dialog open; any
// other answer stops a playing audition and closes it without writing sound.ini.
void SoundSetupDialog::reject() {
  if (platform::MessageBoxU16(owner_, u_strings[114], u_strings[30], MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL) {
    return;  // stays open with its edits
  }
  platform::StopWaveFile();
  QDialog::reject();
}

void RunSoundSetupDialog(HWND owner) {
  // The dialog can live on the stack because exec returns only after it has been closed.
  SoundSetupDialog dialog(shell::WidgetForHandle(owner), owner);
  dialog.exec();
}
