#include "station/api/api_module_stand_in.h"

#include <string>

#include "station/link/stand_in_journal.h"

// Stand-in: the remote API's publishers replace this.
void PublishAppVersion(int32_t flavour) { RecordStandInCall("PublishAppVersion(" + std::to_string(flavour) + ")"); }
