// The hot-keys window, Manual Activation and the templates dialog, as the main
// window's commands open them (Manual Activation: manual_activation.h).
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/activation/ui/manual_activation.h"

// Stand-in: the hot-keys window replaces this. Gives the open window the focus
// or creates dialog 116 modeless; 1 when the window exists afterwards.
int32_t ShowHotKeysWindow(HWND parent);
// Stand-in: the activation templates dialog replaces this (dialog 374, modal).
void RunTemplatesDialog(HWND owner);
