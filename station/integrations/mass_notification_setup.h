// What Plexnote Setup (dialog 173) edits, without the window: the login to
// the mass-notification server, a working copy of the ten notification
// groups, each group's membership in the system alarms (byte 4480 + group of
// every definition in SystemAlarm.dat) and the repeat choice. UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "station/core/base_record.h"

inline constexpr uint32_t kNotificationGroups = 10;

struct MassNotificationSetup {
  std::unique_ptr<MassNotificationGroup[]> groups;  // the working copy
  std::string user;
  std::string password;  // plain; stored sealed
  bool noRepeat = false;  // "Do not repeat notifications for existing alarms"
  uint8_t transport = 0;
  ~MassNotificationSetup();
};

// Opening: the working copy allocated (false when memory is short), the
// settings record read again into the record in use, and the copy, login
// and choice taken from it.
bool LoadMassNotificationSetup(MassNotificationSetup& setup);

// The group's system-alarm membership, one flag per alarm. Reading: false
// ("File error" logged) when SystemAlarm.dat cannot be opened. Writing opens
// it for reading and writing (created when missing), writes each changed
// record back in its place and announces the file.
bool ReadAlarmMembership(uint32_t group, std::vector<bool>& flags);
bool WriteAlarmMembership(uint32_t group, const std::vector<bool>& flags);

enum class MassNotificationSaveResult { kDone, kPasswordNotProtected, kNoSettings };
// Save: the working copy, the login (255 characters each) and the choice into
// the settings record, which is written whole. The password is sealed first:
// what cannot be protected is not saved at all. Then the main window's
// command 138 and its toolbar button follow the transport and the user name.
MassNotificationSaveResult SaveMassNotificationSetup(const MassNotificationSetup& setup);

// Whether the compose command is offered: transport 1 and a user name.
bool MassNotificationOffered(uint8_t transport, const std::string& user);
