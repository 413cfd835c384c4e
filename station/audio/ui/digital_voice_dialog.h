// The Digital Voice dialog (268, "Digital Voice Upload"), which the
// general-parameters window opens modally, and its number dialog (36080,
// the starting location or the message number). The list, the upload and
// its messages are DigitalVoiceUpload's (station/audio/digital_voice_upload.h);
// this is what the operator sees of them.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win_types.h"
#include "station/audio/digital_voice_upload.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;

// The number typed in dialog 36080 (256 UTF-16 units).
extern char16_t VoiceLocationText[256];

// Dialog 36080: location true asks "Starting Location (beginning = 1)" with
// "1" filled in, false the "Message Number". OK takes a number 1..4093 but
// 255 and 256 into VoiceLocationText and ends with 1; anything else shows
// "Invalid Value" (Error) and stays. Closing ends with 0.
class VoiceLocationDialog : public QDialog {
 public:
  explicit VoiceLocationDialog(bool location, QWidget* parent = nullptr);
  QLineEdit* Input() const { return input_; }
  QPushButton* Ok() const { return ok_; }
  void Accept();

 private:
  QLineEdit* input_ = nullptr;
  QPushButton* ok_ = nullptr;
};
// Runs dialog 36080 modally (opening argument 1: location, 0: message number).
int32_t VoiceLocationDialogProc(HWND owner, int32_t location);

class DigitalVoiceDialog : public QDialog, public DigitalVoiceView {
 public:
  explicit DigitalVoiceDialog(QWidget* parent = nullptr);
  ~DigitalVoiceDialog() override;
  // False when the upload could not open (the dialog then ends).
  bool Opened() const { return opened_; }
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  DigitalVoiceUpload& Upload() { return *upload_; }
  HWND Window() const { return hwnd_; }

  QListWidget* Files() const { return files_; }
  QListWidget* Traffic() const { return traffic_; }
  QLabel* Duration() const { return duration_; }
  QLabel* Hint() const { return hint_; }
  QLabel* Picture() const { return picture_; }
  QCheckBox* Mute() const { return mute_; }
  QProgressBar* Progress() const { return progress_; }
  QMenu* FileMenu() const { return fileMenu_; }
  QPushButton* Button(int id) const;

  // The menu's File Open (151) and Save (121), through the file choices.
  void OpenListFile();
  void SaveListFile();
  void AddMessages();

  // DigitalVoiceView.
  void ShowList(const VoiceListView& list) override;
  int32_t SelectedFile() override;
  void SelectFile(int32_t index) override;
  void AddTrafficLine(const std::u16string& line) override;
  void EnableEditing(bool enable) override;
  void SetUnitControls(bool uploadSelected, bool muteBox) override;
  bool MuteTicked() override;
  void SetProgressRange(uint32_t maximum) override;
  void SetProgressPosition(uint32_t position) override;
  bool AskVoiceNumber(bool location, int32_t& number) override;
  void ShowMoving(bool moving) override;

  // Closing (the close box, Escape): asks first while audio is going out,
  // then keeps the list in temp.dv.
  void reject() override;

 private:
  void PaintListText(bool red);

  HWND hwnd_ = nullptr;
  std::unique_ptr<DigitalVoiceUpload> upload_;
  bool opened_ = false;
  QListWidget* files_ = nullptr;
  QListWidget* traffic_ = nullptr;
  QLabel* duration_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* picture_ = nullptr;
  QCheckBox* mute_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QMenu* fileMenu_ = nullptr;
};

// Runs dialog 268 modally over owner's widget; 0.
int32_t DigitalVoiceDialogProc(HWND owner);
