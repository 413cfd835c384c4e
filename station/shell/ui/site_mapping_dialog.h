// The Site Number Mapping dialog, as the main window's command opens it.
#pragma once

#include <QDialog>

#include "platform/win_types.h"
#include "station/core/site_mapping.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// Runs the Site Number Mapping dialog modally over the owner window.
void RunSiteMappingDialog(HWND owner);

// "Site Number Mapping" (dialog 25000): one row per actual site with its
// virtual number. A server station edits mapping.dat (a double click on a
// row, Load Default, Save); a client station only shows its copy of the
// server station's table.
class SiteMappingDialog : public QDialog {
 public:
  // Reads the table; on a server station without a readable mapping.dat it
  // shows "Error reading file" and Loaded() is false.
  explicit SiteMappingDialog(QWidget* parent = nullptr, HWND owner = nullptr);

  bool Loaded() const { return loaded_; }
  const SiteMappingTable& Table() const { return table_; }
  QListWidget* Rows() const { return rows_; }
  QPushButton* SaveButton() const { return save_; }
  QPushButton* LoadDefaultButton() const { return loadDefault_; }
  QLabel* Hint() const { return hint_; }

  // A double click on row index (server station): asks for the row's virtual
  // number; a number other than 0 replaces it.
  void EditRow(int index);
  // Every row maps to itself; nothing is written until Save.
  void LoadDefault();
  // Writes the rows to mapping.dat and ends with 1; ends with 0 after
  // "Error writing file".
  void Save();
  // Quit, the close box and Escape: a server station asks first; ends with 0.
  void reject() override;

 private:
  void ShowRow(int index);

  HWND owner_;
  bool loaded_ = false;
  SiteMappingTable table_{};
  QListWidget* rows_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* loadDefault_ = nullptr;
  QLabel* hint_ = nullptr;
};

// "Enter Virtual Site Number" (dialog 25005) for row index (actual site
// index + 1): ends with the number entered, 0 when cancelled.
class VirtualSiteNumberDialog : public QDialog {
 public:
  explicit VirtualSiteNumberDialog(int rowIndex, QWidget* parent = nullptr);

  QLineEdit* NumberEdit() const { return edit_; }
  QLabel* SiteLabel() const { return site_; }
  // The decimal value of the edit: 0 for empty or non-numeric text.
  int Number() const;

  void accept() override;  // OK or Enter: ends with Number()
  void reject() override;  // Cancel, the close box or Escape: ends with 0

 private:
  QLineEdit* edit_ = nullptr;
  QLabel* site_ = nullptr;
};

// The two dialogs run modally: 1 after a successful Save, else 0; the number
// entered, 0 when cancelled.
int SiteMappingDialogProc(QWidget* parent, HWND owner);
int VirtualSiteNumberDialogProc(QWidget* parent, int rowIndex);
