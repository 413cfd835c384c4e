/*
 * Gives the link a constant table of two firmware handler pointers, which lasts as long as the
 * program runs.
 */
#include "station/rtuconfig/link_handlers.h"

#include "station/link/neighbour_stand_ins.h"
#include "station/rtuconfig/firmware_update.h"

namespace {

const RtuConfigHandlers kHandlers{
    .recordFirmwareVersion = &firmware::RecordFirmwareVersion,
    .addFirmwareProgressLine = &firmware::AddFirmwareProgressLine,
};

}  // namespace

void RegisterRtuConfigHandlers() { SetRtuConfigHandlers(&kHandlers); }
