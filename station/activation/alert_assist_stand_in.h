// The touch-screen wizard as the main window runs it (its configuration
// file and the file watch: station/activation/alert_assist_config.h).
#pragma once

// Stand-in: the touch-screen activation wizard replaces this. Runs one walk
// through its screens and returns when the operator leaves it. Its System
// Alarm button calls ShowWizardSystemAlarmWindow.
void RunAlertAssist();

// Opens the System Alarm window (or focuses and refreshes the open one) with
// the main window as its parent: the main window's command 162, sent on the
// UI thread, as the main menu's System Alarm item does. The log windows sit
// above this folder, so the wizard reaches them through the main window.
void ShowWizardSystemAlarmWindow();
