// The integrations' setup dialogs that System Setup's menu opens, each modal
// over the owner window.
#pragma once

#include "platform/win_types.h"

// Stand-in: the integrations' setup dialogs replace these.
void RunIoBoardDialog(HWND owner);                // dialog 337
void RunModbusDialog(HWND owner);                 // dialog 32204
