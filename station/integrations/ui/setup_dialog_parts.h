// Pieces the integrations' setup dialogs share: the 8-bit texts of the
// settings shown in Qt's widgets, controls named by their identifiers, and
// the message filter list (a check box per logged event and per system
// alarm, whose header columns tick or clear all).
#pragma once

#include <QString>
#include <string>

#include "station/core/ui_strings.h"

class QTreeWidget;
class QWidget;

namespace integrations_ui {

inline QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
// Windows-1252 text of the settings to and from Qt's text.
QString FromCp(const std::string& text);
std::string ToCp(const QString& text);

template <typename T>
T* Named(T* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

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
