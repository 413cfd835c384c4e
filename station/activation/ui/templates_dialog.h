// The "Activation Templates" dialog (374): the templates of templates.dat in
// list 1774 with Add, Delete Selected (only while the last template is
// selected), Delete All, Configure Selected (also a double click) and Clone
// Selected; the records are edited in the activation editor. When it closes
// after a change, the other stations are told. Modal; it ends with 1.
#pragma once

#include <QDialog>
#include <cstdint>

#include "platform/win_types.h"

class QListWidget;
class QPushButton;

inline constexpr int kTemplateListId = 1774;
inline constexpr int kTemplateAddId = 31159;
inline constexpr int kTemplateDeleteSelectedId = 31160;
inline constexpr int kTemplateDeleteAllId = 31161;
inline constexpr int kTemplateConfigureId = 31162;
inline constexpr int kTemplateCloneId = 31163;

class TemplatesDialog : public QDialog {
 public:
  explicit TemplatesDialog(QWidget* parent = nullptr);
  ~TemplatesDialog() override;

  HWND Handle() const { return handle_; }
  void Add();
  void DeleteSelected();
  void DeleteAll();
  void ConfigureSelected();
  void CloneSelected();
  void Quit();
  // Closing the window (its close box, Escape) ends the dialog with 1, as Quit does.
  void reject() override;

  QListWidget* List() const { return list_; }
  QPushButton* DeleteSelectedButton() const { return deleteSelected_; }
  bool Changed() const { return changed_; }

 private:
  void SelectionChanged();
  void Refill();
  // The selected line, or -1 after "Nothing Selected!".
  int SelectedOrSay();

  HWND handle_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* deleteSelected_ = nullptr;
  bool changed_ = false;
};

// Refills the list box (kind 0) or combo box (kind 1) named control of dialog
// (its object name is the control id) with the templates, and disables the
// dialog's Delete Selected button (31160) when it has one. 1 when
// templates.dat could not be opened (after its message), else 0.
int32_t FillTemplateList(QWidget* dialog, int control, int kind);

// Runs the dialog modally over owner's widget (main-window command 172).
void RunTemplatesDialog(HWND owner);
