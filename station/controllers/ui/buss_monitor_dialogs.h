// The two modal detail dialogs of the voice-siren status window: "Battery Buss
// Monitor" (32212, the lithium-battery blocks) and "Charger Buss Monitor"
// (36146, the solar charge-controller block). Each shows a copy of the RTU
// record taken when it opens, in list 1869, and ends with its Quit button
// 1211 or the close box. It cannot be minimised, and it stays where it was
// placed.
#pragma once

#include <QDialog>
#include <QPoint>

#include <memory>

#include "station/controllers/buss_monitor_rows.h"
#include "station/core/rtu_record.h"

class QPushButton;
class QTreeWidget;

class BussMonitorDialog : public QDialog {
 public:
  enum class Kind { kBattery, kCharger };
  BussMonitorDialog(Kind kind, const RtuRecord& rec, QWidget* parent = nullptr);
  ~BussMonitorDialog() override;

  QTreeWidget* List() const { return list_; }
  QPushButton* QuitButton() const { return quit_; }
  const RtuRecord& Record() const { return *record_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  std::unique_ptr<RtuRecord> record_;
  QTreeWidget* list_ = nullptr;
  QPushButton* quit_ = nullptr;
  QPoint placed_;
  bool settled_ = false;
};

// Run modally over parent with a copy of rec; the dialog's result (0).
int BatteryBussDialogProc(QWidget* parent, const RtuRecord& rec);
int ChargerBussDialogProc(QWidget* parent, const RtuRecord& rec);
