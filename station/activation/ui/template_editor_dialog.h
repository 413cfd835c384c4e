// The activation editor's window: the composer pages as tabs around a hot
// key's or a template's record, its Key Number and Key Name, Save and Quit.
#pragma once

#include <QDialog>
#include <cstdint>

#include "platform/win_types.h"
#include "station/activation/activation_record.h"
#include "station/activation/composer.h"
#include "station/activation/ui/composer_pages.h"

class QLineEdit;
class QTabBar;

class TemplateEditorDialog : public QDialog {
 public:
  TemplateEditorDialog(ActivationRecord* record, HWND owner, QWidget* parent = nullptr);
  ~TemplateEditorDialog() override;

  // Save (12019): the pages store in order, the tone check, then the end with 1.
  void Save();
  // Quit (12016) and the close box: asks, then ends with 0 on OK.
  void Quit();
  void reject() override { Quit(); }
  // Choosing tab i.
  void ChooseTab(int index);

  HWND Handle() const { return handle_; }
  QTabBar* Tabs() const { return tabs_; }
  QLineEdit* KeyNumber() const { return number_; }
  QLineEdit* KeyName() const { return name_; }
  QPushButton* SaveButton() const { return save_; }
  QPushButton* QuitButton() const { return quit_; }
  const ComposerTabs& Pages() const { return pages_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void PlacePages();
  void DestroyPages();

  ActivationRecord* record_;
  EditorKeptFields kept_;  // as the editor opened: a refused Save has cleared them in the record
  ComposerTabs pages_;
  QTabBar* tabs_ = nullptr;
  QLineEdit* number_ = nullptr;
  QLineEdit* name_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* quit_ = nullptr;
  HWND handle_ = nullptr;
  bool ending_ = false;
};
