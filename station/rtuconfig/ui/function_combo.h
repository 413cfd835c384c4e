// The function list (drop-down list 1656) of the function-table windows.
#pragma once

#include <cstddef>

class QWidget;

// Empties the window's list 1656 (found by its object name) and fills it with
// the names of functions 0..lastEntryIndex (each up to its first hyphen; an
// empty item for an empty name), then selects selectedIndex.
void FillFunctionCombo(QWidget* window, size_t lastEntryIndex, size_t selectedIndex);
