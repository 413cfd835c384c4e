// The fields an event notice (e-mail or mass notification) tells of a logged
// record: its unit (the source site number), the unit's name and address
// from rtu.ini (the station's name and no address for a record that names no
// RTU from 1 to 511), the description and the record's date and time, each
// as 8-bit text.
#pragma once

#include <string>
#include <string_view>

#include "station/core/system_log_record.h"

struct EventNoticeFields {
  std::string unit, name, address, description, date, time;
};

// name, address and description: at most 255 characters each.
EventNoticeFields LookUpEventNoticeFields(const SystemLogRecord& rec, std::string_view stationName);
