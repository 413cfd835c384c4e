// Fixture of the system-alarm tests: definitions and states written to and
// read from the station's real record files.
#pragma once

#include <memory>
#include <vector>

#include "station/core/rtu_ini.h"
#include "station/logs/logs_test_fixture.h"
#include "station/logs/system_alarm_records.h"

class SystemAlarmTest : public LogsTest {
 protected:
  // An in-service definition with the marker and an event id.
  static std::unique_ptr<SystemAlarmDefinition> Definition(const char16_t* name = u"Alarm") {
    auto def = std::make_unique<SystemAlarmDefinition>();
    std::memset(def.get(), 0, sizeof *def);
    def->marker = kSystemAlarmMarker;
    platform::CopyToField(def->eventId, sizeof def->eventId, "00000000-0000-4000-8000-000000000000");
    platform::CopyU16(def->name, sizeof def->name, name);
    return def;
  }
  static void Select(SystemAlarmDefinition& def, std::initializer_list<uint32_t> rtus) {
    for (uint32_t n : rtus) def.rtuSelection[n - 1][0] = 1;
  }

  // Writes the definitions with zeroed states and counts them.
  void Install(const std::vector<const SystemAlarmDefinition*>& defs) {
    std::string d, s;
    for (const auto* def : defs) d.append(reinterpret_cast<const char*>(def), sizeof *def);
    s.assign(defs.size() * kSystemAlarmStatusSize, '\0');
    ASSERT_TRUE(platform::WriteFileAtomic(SystemAlarmDefinitionsPath(), d));
    ASSERT_TRUE(platform::WriteFileAtomic(SystemAlarmStatusPath(), s));
    CountSystemAlarms();
    ASSERT_EQ(SystemAlarmCount.load(), defs.size());
  }

  std::unique_ptr<SystemAlarmStatus> State(uint32_t index) const {
    auto status = std::make_unique<SystemAlarmStatus>();
    std::memset(status.get(), 0, sizeof *status);
    EXPECT_TRUE(ReadAlarmRecord(SystemAlarmStatusPath(), index, status.get(), kSystemAlarmStatusSize));
    return status;
  }
  void SetState(uint32_t index, const SystemAlarmStatus& status) const {
    ASSERT_TRUE(WriteAlarmRecord(SystemAlarmStatusPath(), index, &status, kSystemAlarmStatusSize));
  }
  bool IsActive(uint32_t index) const { return (State(index)->stateFlags & kStateActive) != 0; }

  // rtu.dat with RTUs 1..count, of the given types (the rest "KTW 3917").
  void WriteRtus(uint32_t count, std::initializer_list<std::pair<uint32_t, const char*>> types = {}) const {
    std::string bytes;
    for (uint32_t n = 1; n <= count; ++n) {
      const char* type = "KTW 3917";
      for (const auto& [rtu, t] : types) {
        if (rtu == n) type = t;
      }
      auto rec = Rtu(n, type);
      bytes.append(reinterpret_cast<const char*>(rec.get()), sizeof(RtuRecord));
    }
    ASSERT_TRUE(platform::WriteFileAtomic(DataFile("rtu.dat"), bytes));
  }
  // The RTU's rtu.ini "Name".
  static void SetRtuName(uint32_t rtu, const char16_t* name) {
    std::u16string value(name);
    value.resize(64);
    AccessRtuIni(1, rtu, u"Name", value.data(), static_cast<uint32_t>(value.size() * 2));
  }

  // Event-36 records written so far.
  std::vector<std::u16string> AlarmLogTexts() const {
    std::vector<std::u16string> texts;
    for (const auto& rec : Log()) {
      if (rec.eventCode == 36) texts.push_back(Text(rec));
    }
    return texts;
  }
};
