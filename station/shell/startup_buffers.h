// The work records a server station allocates while its main window is
// created and frees at shutdown. A client station allocates none: its login
// points them at the mirrors of the server station's files. The command
// layer's working record (CurrentRtu, station/link/link_frame.h) is the link's
// own buffer for the whole run, so no shutdown step can leave it dangling.
#pragma once

#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "station/core/system_log_record.h"

// ActiveSettings (station/core/station_globals.h) is the seventh.
extern SystemLogRecord* LogRecordBuffer;  // work record of the system-log window and reports
extern BaseRecord* StartupSettings;       // the copy of base.dat the start-up migration reads
extern BaseRecord* NoticeSettings;        // re-read by the e-mail, mass-notification and alarm notices
extern RtuRecord* RtuWorkRecord;          // rtu.dat maintenance and RTU configuration
extern RtuRecord* RtuViewRecord;          // the hot-key, manual-activation and RTU-list windows

// Allocates the six buffers, zeroed, in the order above with ActiveSettings
// second. False when one cannot be allocated; none is kept then.
bool AllocateStartupBuffers();
// Frees whatever was allocated and sets every pointer to null.
void FreeStartupBuffers();
// A client station's login: the six point into the mirrors of the server
// station's records instead (nothing is allocated, so nothing is freed).
void PointStartupBuffersAtMirrors();
