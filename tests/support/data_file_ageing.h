// Old data files for the start-up conversion's tests: current records turned
// back into the layouts of older releases by the inverse of each conversion.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "station/activation/activation_record.h"
#include "station/activation/scheduled_alarms.h"
#include "station/core/base_record.h"
#include "station/core/system_log_record.h"
#include "station/core/users.h"
#include "station/logs/system_alarm_records.h"

namespace testing_support {

// One account of an older u2008: its current record and its password as text.
struct OldUser {
  UserRecord record;
  std::string password;
};

// u2008 of 104-byte users (scrambled): the first 104 bytes of each record with
// the name and the password as 8-bit text.
std::string AgeUsers(const std::vector<OldUser>& users);
// alarmlog*.dat of 136-byte records.
std::string AgeSystemLog(const std::vector<SystemLogRecord>& records);
// SystemAlarm.dat of 4,400-byte (marker bits kept in the old bytes 3 and 272)
// or 4,500-byte definitions.
std::string AgeSystemAlarms(const std::vector<SystemAlarmDefinition>& definitions, size_t oldSize);
// alarms.dat of 33,960 bytes (actions numbered the older way) or 34,440 bytes.
std::string AgeAlarmFile(const AlarmFile& table, size_t oldSize);
// A hot-key or template record of an older size (74,344, 73,832, 71,784,
// 71,552 or 70,504 bytes); the sizes below 74,344 keep the name 8-bit.
std::string AgeActivationRecord(const ActivationRecord& rec, size_t oldSize);

// base.dat of an older release of oldSize bytes: the record with the fields
// the layout grew by taken out (the 21-byte channel entries back to 19 bytes,
// the inserted 4-byte fields, the hot-key entries back to 336 or 288 bytes, by
// the size), then cut to oldSize. removed, when given, receives the ranges of
// the current record (offset, length) that were taken out.
std::string AgeBaseRecord(const BaseRecord& rec, size_t oldSize,
                          std::vector<std::pair<size_t, size_t>>* removed = nullptr);
// rtu.dat of old records of oldSize bytes (66 to 28,047): each current record
// cut to that size, below 25,424 bytes from its three parts (the number and
// name, the address, and the record from byte 514 on).
std::string AgeRtuRecords(std::string_view current, size_t oldSize);

}  // namespace testing_support
