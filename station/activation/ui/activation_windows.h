// The hot-keys window, Manual Activation and the templates dialog, as the main
// window's commands open them (Manual Activation: manual_activation.h).
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/activation/ui/hot_keys_window.h"
#include "station/activation/ui/manual_activation.h"
#include "station/activation/ui/templates_dialog.h"
