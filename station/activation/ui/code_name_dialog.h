// "Enter Code Name" (dialog 16000): edits one row of System Setup's code-name
// list (name, duration and reactivation interval in minutes). Nothing reaches
// the settings record until System Setup saves.
#pragma once

#include <QDialog>

#include "station/activation/function_codes.h"

class QLineEdit;

class CodeNameDialog : public QDialog {
 public:
  CodeNameDialog(const CodeNameRow& row, QWidget* parent = nullptr);

  // OK (or Enter): checks the times; true when the row was taken.
  bool TakeRow();
  const CodeNameRow& Row() const { return row_; }
  QLineEdit* NameEdit() const { return name_; }
  QLineEdit* DurationEdit() const { return duration_; }
  QLineEdit* IntervalEdit() const { return interval_; }

 protected:
  void accept() override;
  void reject() override;

 private:
  CodeNameRow row_;
  QLineEdit* name_ = nullptr;
  QLineEdit* duration_ = nullptr;
  QLineEdit* interval_ = nullptr;
  bool closing_ = false;
};

// Runs the dialog modally over the list's window; true when the row changed.
bool RunCodeNameDialog(QWidget* parent, CodeNameRow& row);
