// The parts of the voice-siren status window (dialog 112) that the other
// status windows do not have: the amplifier group with list 1697, the battery
// group (voltage bar 32211 and four state-of-charge bars), the ambient-level
// group of a YDNT-B, and how the window's rules and the value-text colour
// apply to them. Each control is named by its number (objectName).
#pragma once

#include <QColor>

struct RtuRecord;
class QGroupBox;
class QTreeWidget;
class QWidget;

namespace dunmeric_ui {

// The value texts 1194, 1195 .. 1198 and 1791 are drawn in this colour.
inline const QColor kValueTextColour(46, 65, 233);

// Group 31074 "Amplifier" holding list 1697 (full-row select, coloured rows).
QGroupBox* BuildAmplifierGroup(QWidget* parent);
// Group 31077 "Battery": caption 1795 "Voltage", bar 32211, text 1194; the
// captions 1794, 1796 .. 1798 "State of Charge N", bars 32212 .. 32214 and
// 32217 (0 to 100) and texts 1195 .. 1198.
QGroupBox* BuildBatteryGroup(QWidget* parent);
// Group 36043 "Ambient Sound Level": bar 1787 (40 to 80), scale texts 32215
// "40" and 32216 "80", level text 1791.
QGroupBox* BuildAmbientGroup(QWidget* parent);

// Sets the columns of list 1697 for the record (two or four).
void SetAmplifierColumns(QTreeWidget* list, const RtuRecord& rec);
// The refresh's rules before the formatter runs: bar 32211's range, the
// ambient controls, the amplifier columns. window holds the groups.
void ApplyDunmericRules(QWidget* window, const RtuRecord& rec);

}  // namespace dunmeric_ui
