// Rebuilding the RTU map-state table at the start of a server station. The
// table itself is station/core/rtu_map_state.h, since the link and the status
// decoders write it.
#pragma once

#include "station/core/rtu_map_state.h"

// Loads lastactivation.dat into the last-activation image (a missing file
// leaves the image as it is), then sets the first RtuCount entries of
// RtuMapState from the map codes of rtu.dat. A missing rtu.dat leaves the
// table unchanged; entries behind its last whole record stay as they were.
void LoadMapStates();
