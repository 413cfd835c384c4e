// The Digital Voice dialog's logic: its list of files (kept in temp.dv from
// one opening to the next) and the upload of the list, or of one entry, to
// the RTU selected in the main window (SelectedRtu). For each message the
// kind-3 frame announces the number, the audio follows over the IP links
// (or the audio port for a "YD-" unit), and the RTU's kind-17 answer
// (HandleVoiceUploadAnswer) posts WM_USER+2 or WM_USER+3 back; a failure is
// tried again up to the settings' send tries.
//
// The window handle given is registered as LinkWindow::kDigitalVoice while
// the upload lives; the dialog forwards that handle's messages to Handle.
// What it shows goes through DigitalVoiceView; questions go through the UI
// services. Every wait runs only the timers. UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "station/audio/digital_voice.h"

inline constexpr UINT kVoiceSendNext = WM_USER + 1;
inline constexpr UINT kVoiceAcknowledged = WM_USER + 2;  // lParam: the stored number
inline constexpr UINT kVoiceFailed = WM_USER + 3;
inline constexpr UINT kVoiceUploadStreamMs = 120;  // timer 3 while the dialog uploads
inline constexpr UINT kVoiceIdleStreamMs = 60;     // and after it closes

// What the dialog shows.
class DigitalVoiceView {
 public:
  virtual ~DigitalVoiceView() = default;
  // The file list (32140) and the duration line (36020, red when over the limit).
  virtual void ShowList(const VoiceListView& list) = 0;
  // The selected entry of the file list, -1 when none; and its selection.
  virtual int32_t SelectedFile() = 0;
  virtual void SelectFile(int32_t index) = 0;
  // Appends a line to the traffic list (32142) and selects it.
  virtual void AddTrafficLine(const std::u16string& line) = 0;
  // Upload All, Add Messages, Delete Message, Delete All and the file list.
  virtual void EnableEditing(bool enable) = 0;
  // At opening: Upload Selected and the mute box enabled or not; the mute box ticked.
  virtual void SetUnitControls(bool uploadSelected, bool muteBox) = 0;
  virtual bool MuteTicked() = 0;
  virtual void SetProgressRange(uint32_t maximum) = 0;
  virtual void SetProgressPosition(uint32_t position) = 0;
  // Dialog 36080: a starting location (location true) or a message number;
  // false when closed.
  virtual bool AskVoiceNumber(bool location, int32_t& number) = 0;
  // A move in progress: the hint "Double click on new location" and red list
  // text, or the usual hint and blue text.
  virtual void ShowMoving(bool moving) = 0;
};

class DigitalVoiceUpload {
 public:
  DigitalVoiceUpload(HWND window, DigitalVoiceView* view);
  ~DigitalVoiceUpload();
  DigitalVoiceUpload(const DigitalVoiceUpload&) = delete;
  DigitalVoiceUpload& operator=(const DigitalVoiceUpload&) = delete;

  // Reads the RTU, sets the unit's controls and limits, loads temp.dv and
  // shows the list. False when the table cannot be had ("Memory allocation
  // error" shown): the dialog ends.
  bool Open();
  // The window's messages: WM_USER+1..3, the traffic lines, the progress.
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

  // Editing the list; every edit shows the list again.
  void AddMessages(const std::vector<std::string>& paths);
  void DeleteMessage();
  void DeleteAll();
  void DoubleClick();
  // File Open and Save of a list file (the paths the file dialogs chose).
  void OpenList(const std::string& path);
  // False with "List is empty!" for an empty list (no file dialog then).
  bool CanSaveList();
  void SaveList(const std::string& path);

  void UploadAll();
  void UploadSelected();
  // Cancel (36015): false when the operator keeps the upload running.
  bool Cancel();
  // Closing: false when the operator keeps the upload; else temp.dv is
  // written and the dialog may end.
  bool Close();

  bool uploading() const { return messages_ != 0; }
  const VoiceFileTable& table() const { return *table_; }
  uint16_t maximum() const { return maximum_; }
  uint32_t limitSeconds() const { return limit_; }
  bool olderUnit() const { return older_; }
  const VoiceListView& list() const { return list_; }

 private:
  void Refresh();
  void StopUpload();  // messages = 0, controls enabled
  void Begin();
  void SendNext();
  void Acknowledged(int32_t number);
  void Failed();
  void ReleaseAudio();
  bool StopWithConsent();
  bool ReadRtu(RtuRecord& rec);
  std::string TempListPath() const;

  HWND window_;
  DigitalVoiceView* view_;
  std::unique_ptr<VoiceFileTable> table_;
  VoiceListView list_;
  std::string unitType_;
  bool older_ = false;
  bool audioOnPort_ = false;
  uint16_t maximum_ = kVoiceTableUsed;
  uint32_t limit_ = 250000;
  // The upload's state.
  uint16_t index_ = 0;
  uint16_t messages_ = 0;      // 0 = no upload running
  int16_t fixedNumber_ = 0;    // 0 = numbered by position
  int16_t offset_ = 0;
  uint32_t tries_ = 1;
  std::string currentFile_;
  int32_t moveSource_ = -1;
};
