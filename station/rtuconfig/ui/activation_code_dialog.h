// The activation-code editor (dialog 5000 with its menu): a binder of its
// controls (object names are the control ids) to a CodeEditorModel. While it
// lives its handle is the link's kProgramEntry window (CodeEditorWindow):
// WM_USER+1 reloads from the stored data, message 1027 (WM_USER+3) delivers
// a read-back table, WM_CLOSE quits. UI thread.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "station/rtuconfig/code_editor.h"
#include "station/rtuconfig/ui/function_table_widgets.h"

class QComboBox;
class QLabel;
class QListWidget;
class QRadioButton;

// Menu commands of the editor.
inline constexpr int kCodeEditorSave = 5012;
inline constexpr int kCodeEditorQuit = 5005;
inline constexpr int kCodeEditorDownload = 5015;
inline constexpr int kCodeEditorDelete = 5003;
inline constexpr int kCodeEditorDeleteAll = 5004;

class ActivationCodeDialog : public QDialog {
 public:
  ActivationCodeDialog(uint32_t rtuNumber, QWidget* parent = nullptr);
  ~ActivationCodeDialog() override;

  HWND handle() const { return hwnd_; }
  CodeEditorModel& model() { return model_; }
  bool opened() const { return opened_; }
  // The station's messages to the window.
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  // A menu command or button (by control id), as the operator gives it.
  void Command(int id);
  // "Add >" (or a double click in the command list).
  void AddSelectedCommand();
  void ShowEntryIndex(int index);

 protected:
  void reject() override;

 private:
  void Build();
  void Reload();
  void ReadForm();
  void WriteForm();
  void RefillFunctions();
  void ApplyBlockMode();
  void Finish(int result);

  uint32_t rtu_;
  HWND hwnd_ = nullptr;
  bool opened_ = false;
  bool finished_ = false;
  bool syncing_ = false;
  CodeEditorModel model_;
  FunctionTableHead head_;
  CodeFieldWidgets codes_;
  QLabel* priorityLabel_ = nullptr;
  QComboBox* priority_ = nullptr;
  QRadioButton* legacy_ = nullptr;
  QRadioButton* multiple_ = nullptr;
  QListWidget* offered_ = nullptr;
  QListWidget* selected_ = nullptr;
};

// The editor's procedure: runs it modally for RTU SelectedRtu + 1; 0.
int32_t ActivationCodeDialogProc(QWidget* parent);
// Runs the activation-code editor (dialog 5000, ActivationCodeDialogProc)
// modally for SelectedRtu; its result. UI thread.
int32_t RunActivationCodeDialog(HWND owner);
