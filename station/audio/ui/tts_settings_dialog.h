// "Text to Speech Settings" (dialog 402, the main window's menu item 194): the
// voice, rate and volume of varnett.ini [tts], a preview text and Load
// Default. Quit and Preview Voice store the settings and apply them to the
// voice; Preview Voice then speaks the text aloud.
#pragma once

#include <QDialog>

#include "platform/win_types.h"

class QComboBox;
class QLineEdit;
class QSlider;

class TtsSettingsDialog : public QDialog {
 public:
  explicit TtsSettingsDialog(QWidget* parent = nullptr);

  QComboBox* Voices() const { return voices_; }
  QSlider* Rate() const { return rate_; }
  QSlider* Volume() const { return volume_; }
  QLineEdit* PreviewText() const { return text_; }

  // Button 45; preview = the command came from Preview Voice (the dialog stays).
  void Quit(bool preview = false);
  void LoadDefault();
  // The result of SpeakText.
  int32_t Preview();

 private:
  QComboBox* voices_ = nullptr;
  QSlider* rate_ = nullptr;
  QSlider* volume_ = nullptr;
  QLineEdit* text_ = nullptr;
};

// Runs the dialog modally over owner's widget.
void RunTtsSettingsDialog(HWND owner);
