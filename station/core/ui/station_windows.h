// The station's modeless windows that the main window reaches by handle: it
// closes them at shutdown and on minimise, ticks some of them every second and
// routes a few messages to them. Each window records its handle here when it
// opens and clears it when it closes. The system-log and system-alarm windows
// keep their own handles (station/logs).
#pragma once

#include <cstdint>

#include "platform/win_types.h"

enum class StationWindow : uint8_t {
  kLevelTest,
  kStatusLogReport,
  kSystemSetup,
  kRtuList,
  kSiteMap,
  kHotKeys,
  kControllerStatus,
  kVoiceSirenStatus,
  kVoiceSirenDetail,
  kIpSpeakerStatus,
  kNxbruStatus,
  kNx400Detail,
  kBaseStatus,
  kRepeaterStatus,
  kRemoteStationList,
  kManualActivation,
  kPublicAddress,
  kIpLink1,
  kIpLink2,
  kSatelliteTerminalStatus,
  kCount,
};

// The open window of that kind, or null. Any thread.
HWND StationWindowHandle(StationWindow window);
// Records the window's handle; null when it closes.
void SetStationWindowHandle(StationWindow window, HWND hwnd);

// The modeless window that is active now, or null: every modeless window sets
// it to itself when activated and clears it when deactivated.
extern HWND ActiveModelessWindow;
// A modeless window's change of activation: active, it becomes
// ActiveModelessWindow; inactive, it stops being it.
void NoteModelessActivation(HWND window, bool active);
