// The per-client change tracking of "get delta". Each client slot keeps, per
// data group, the stamp of the group's file (modification time in ns, size,
// inode) as it was when that client last read the group, so that one
// client's read never hides a change from another.
#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/files.h"
#include "station/api/api_state.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"

namespace {

constexpr const char* kGroupFiles[kApiGroupCount] = {"base.dat",    "hotkey.dat", "alarmlog.dat",         "voice.txt",
                                                     "rtu.dat",     "SystemAlarmStatus.dat", "templates.dat"};

struct SlotState {
  bool read = false;
  platform::FileStamp stamp{};
};
std::array<std::array<SlotState, kApiClientSlots + 1>, kApiGroupCount> g_groups;  // the last: kCloudApiSlot

// The stamp of the group's file; logs the system error when it cannot be read.
std::optional<platform::FileStamp> GroupFileStamp(uint32_t group) {
  int error = 0;
  auto stamp = platform::FileStampOf(platform::ResolveDataPath(DataFolder, kGroupFiles[group]), &error);
  if (!stamp) {
    char line[64];
    std::snprintf(line, sizeof line, "CreateFile error 0x%x\n", static_cast<unsigned>(error));
    LogError(line, __LINE__, "api");
  }
  return stamp;
}

bool Valid(uint32_t group, uint32_t slot) { return group < kApiGroupCount && slot <= kCloudApiSlot; }

}  // namespace

void NoteGroupFileChange(uint32_t group, uint32_t slot) {
  if (!Valid(group, slot)) return;
  const auto stamp = GroupFileStamp(group);
  if (!stamp) return;
  platform::CriticalSectionLock lock(ApiLock);
  SlotState& s = g_groups[group][slot];
  if (!(s.stamp == *stamp)) s.read = false;
}

void MarkGroupRead(uint32_t group, uint32_t slot) {
  if (!Valid(group, slot)) return;
  const auto stamp = GroupFileStamp(group);
  platform::CriticalSectionLock lock(ApiLock);
  SlotState& s = g_groups[group][slot];
  s.stamp = stamp.value_or(platform::FileStamp{});
  s.read = stamp.has_value();
}

bool GroupReadFlag(uint32_t group, uint32_t slot) {
  if (!Valid(group, slot)) return false;
  platform::CriticalSectionLock lock(ApiLock);
  return g_groups[group][slot].read;
}

void MoveGroupReadFlags(uint32_t fromSlot, uint32_t toSlot) {
  if (fromSlot >= kApiClientSlots || toSlot >= kApiClientSlots || fromSlot == toSlot) return;
  platform::CriticalSectionLock lock(ApiLock);
  for (auto& group : g_groups) {
    group[toSlot] = group[fromSlot];
    group[fromSlot] = SlotState{};
  }
}

void ClearGroupReadFlags(uint32_t slot) {
  if (slot >= kApiClientSlots) return;
  platform::CriticalSectionLock lock(ApiLock);
  for (auto& group : g_groups) group[slot] = SlotState{};
}
