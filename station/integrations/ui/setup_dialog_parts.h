// Pieces the integrations' setup dialogs share beside their texts
// (dialog_text.h): the message filter list (a check box per logged event and per system
// alarm, whose header columns tick or clear all).
#pragma once

#include <QString>
#include <string>

#include "station/integrations/ui/dialog_text.h"

class QTreeWidget;
class QWidget;

namespace integrations_ui {

// The filter list: columns "Select All" and "Clear All", whose header clicks
// tick or clear every item.
QTreeWidget* MakeMessageFilterList(QWidget* parent, int id, const QString& selectAll, const QString& clearAll);
// One item with its check box, unticked or ticked.
void AddMessageFilterItem(QTreeWidget* filter, const QString& text, bool on);
// The event items of the filter table, then "System Alarm n" for each of alarms.
void AddMessageFilterItems(QTreeWidget* filter, const QString& systemAlarm, size_t alarms);
// Column widths: 150 pixels and the rest of the width less 25.
void SizeMessageFilterColumns(QTreeWidget* filter);
void TickAllFilterItems(QTreeWidget* filter, bool on);

}  // namespace integrations_ui
