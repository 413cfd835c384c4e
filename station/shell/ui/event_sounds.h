// Event sounds: PlayEventSound and sound.ini are in station/core/event_sounds.h;
// this adds the Sound Setup dialog and the WAV file chooser.
#pragma once

#include <QDialog>
#include <cstddef>
#include <iterator>

#include "platform/win_types.h"
#include "station/core/event_sounds.h"

class QLineEdit;

// Asks the operator for a WAV file of the media folder. The buffer is cleared
// first; 1 when a file was chosen and its full path fits the buffer, else 0.
int BrowseWavFile(HWND owner, char* buffer, size_t bufferSize);

// The Sound Setup dialog: one row per event (path, Select, Audition), Save
// and Quit.
class SoundSetupDialog : public QDialog {
 public:
  // owner: the window that owns the dialog's questions (may be null).
  explicit SoundSetupDialog(QWidget* parent = nullptr, HWND owner = nullptr);

  // The edit box of an event's row.
  QLineEdit* PathEdit(const char* eventName) const;
  // Writes the eight rows to sound.ini and closes the dialog.
  void Save();

 protected:
  // Closing without Save (Quit, the close box, Escape) asks first.
  void reject() override;

 private:
  HWND owner_;
  QLineEdit* edits_[std::size(kEventSoundKeys)] = {};  // in the order of kEventSoundKeys
};

// Runs the Sound Setup dialog modally over the owner window.
void RunSoundSetupDialog(HWND owner);
