// Map Setup (dialog 107): the map pictures' names, removing maps, filling a
// map with every RTU on a grid, and how the map window draws its picture. The
// table changes are site_map.h's.
#pragma once

#include <QDialog>
#include <memory>

#include "platform/win_types.h"
#include "station/core/base_record.h"

class QListWidget;
class QRadioButton;

// Runs Map Setup modally over owner (System Setup's menu item 115).
void RunMapSetupDialog(HWND owner);

class MapSetupDialog final : public QDialog {
 public:
  // staging: the record buffer the dialog works through (owned by it).
  MapSetupDialog(QWidget* parent, std::unique_ptr<BaseRecord> staging);
  ~MapSetupDialog() override;

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  // The dialog's message procedure: WM_COMMAND of its buttons, WM_CLOSE.
  LRESULT MapSetupDialogProc(UINT msg, WPARAM wParam, LPARAM lParam);

  void AddBitmap();
  void DeleteBitmap();
  void DeleteAll();
  void AddSirens();
  void Quit();

  QListWidget* Names() const { return names_; }
  QRadioButton* Sizing(int mode) const { return sizing_[mode]; }
  const BaseRecord& Staging() const { return *staging_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  std::unique_ptr<BaseRecord> staging_;
  QListWidget* names_ = nullptr;
  QRadioButton* sizing_[3] = {};
  HWND hwnd_ = nullptr;
  bool done_ = false;
};
