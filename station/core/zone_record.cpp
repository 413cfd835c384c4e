#include "station/core/zone_record.h"

ZoneRecord ZoneTable[kZoneCount] = {};
