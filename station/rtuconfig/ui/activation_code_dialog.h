// The activation-code editor (dialog 5000 with its menu): a binder of its
// controls (object names are the control ids) to a CodeEditorModel. While it
// lives its handle is the link's kProgramEntry window (CodeEditorWindow):
// WM_USER+1 reloads from the stored data, message 1027 (WM_USER+3) delivers
// a read-back table, WM_CLOSE quits. UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "station/rtuconfig/code_editor.h"
#include "station/rtuconfig/ui/function_table_widgets.h"
#include "station/rtuconfig/ui/link_window_dialog.h"

class QBoxLayout;
class QComboBox;
class QMenuBar;
class QLabel;
class QListWidget;
class QRadioButton;

// Menu commands of the editor.
inline constexpr int kCodeEditorSave = 5012;
inline constexpr int kCodeEditorQuit = 5005;
inline constexpr int kCodeEditorDownload = 5015;
inline constexpr int kCodeEditorDelete = 5003;
inline constexpr int kCodeEditorDeleteAll = 5004;
// The editor's menu (Save, Quit, Download from RTU, Delete, Delete All) on
// root, "Download from RTU" greyed unless allowed; each item calls command.
QMenuBar* AddCodeEditorMenu(QWidget* window, QBoxLayout* root, bool downloadAllowed,
                            const std::function<void(int)>& command);

class ActivationCodeDialog : public LinkWindowDialog {
 public:
  ActivationCodeDialog(uint32_t rtuNumber, QWidget* parent = nullptr);

  CodeEditorModel& model() { return model_; }
  bool opened() const { return opened_; }
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // A menu command or button (by control id), as the operator gives it.
  void Command(int id);
  // "Add >" (or a double click in the command list).
  void AddSelectedCommand();
  void ShowEntryIndex(int index);

 protected:
  void Quit() override;

 private:
  void Build();
  void Reload();
  void ReadForm();
  void WriteForm();
  void RefillFunctions();
  void ApplyBlockMode();

  uint32_t rtu_;
  bool opened_ = false;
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
