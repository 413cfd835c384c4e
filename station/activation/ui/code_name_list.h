// System Setup's code-name list (control 1848): one row per function code
// 1..200 with its name, duration and reactivation interval in minutes. A
// double click edits the row in "Enter Code Name"; the settings record
// changes only when System Setup stores the list.
#pragma once

#include <QTreeWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "station/activation/function_codes.h"

struct BaseRecord;

class CodeNameList : public QTreeWidget {
 public:
  explicit CodeNameList(QWidget* parent = nullptr);

  // System Setup's load: the 200 rows from the record.
  void Fill(const BaseRecord& settings);
  // The rows as shown (row i is code i + 1), with their full names and
  // whether they were edited.
  std::vector<CodeNameRow> Rows() const;
  // Takes a row as "Enter Code Name" returned it (name: the whole text after
  // the number); the Name column shows it up to its first '-'.
  void SetRow(int index, const CodeNameRow& row);
  // System Setup's Save: stores the rows into the record and marks the codes
  // whose names changed; true when any did. The caller writes the record and
  // then calls PublishChangedCodeNames.
  bool Store(BaseRecord& settings, std::array<uint8_t, kFunctionCodes>& changed) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void EditRow(QTreeWidgetItem* item);
};
