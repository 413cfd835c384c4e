// The table through which a language change reaches the open windows of the
// higher folders without core including them. Each folder whose windows show
// texts of the UI string table adds its refresher at start-up; after a new
// language file is loaded, RefreshOpenWindowTexts (ui_strings.h) runs every
// refresher in the order they were added, and each renews the texts of its
// windows that are open (a refresher with no open window does nothing). An
// empty table (a lower folder's tests) renews only the main window.
#pragma once

#include <cstddef>

using WindowTextRefresher = void (*)();

// Adds a refresher (start-up, UI thread); one already in the table is not
// added twice, and a null one is ignored.
void AddWindowTextRefresher(WindowTextRefresher refresher);
// Empties the table (shutdown, tests). UI thread.
void ClearWindowTextRefreshers();
// How many refreshers the table holds.
size_t WindowTextRefresherCount();
// Runs every refresher in the order they were added. UI thread.
void RunWindowTextRefreshers();
