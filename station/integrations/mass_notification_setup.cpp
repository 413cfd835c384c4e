/*
 * Carries the setup between the settings record and an editable copy, and reads or writes one
 * group's flag across the system alarm definitions. Loading and saving both work on a clone of the
 * settings in use and put it in use only once it is complete. Alarm membership does not pass
 * through that copy: it goes straight to the definitions file, independently of a save.
 */
#include "station/integrations/mass_notification_setup.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>

#include "platform/text.h"
#include "station/core/error_log.h"
#include "station/core/link_command.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/integrations/alarm_definition_flags.h"
#include "station/logs/system_alarm_records.h"

namespace {

constexpr const char* kModule = "plexnote";
constexpr UINT kComposeCommand = 138;

// The index is not checked here, so callers must first make sure that it is below
// kNotificationGroups. Any non-zero byte reads as a member; writing stores exactly 1 or 0.
AlarmDefinitionFlag Membership(uint32_t group) {
  return {[group](const SystemAlarmDefinition& d) { return d.groupFlags[group] != 0; },
          [group](SystemAlarmDefinition& d, bool on) { d.groupFlags[group] = on ? 1 : 0; }};
}

}  // namespace

// A plain memset just before the string dies could be optimised away; OPENSSL_cleanse is not.
MassNotificationSetup::~MassNotificationSetup() { OPENSSL_cleanse(password.data(), password.size()); }

bool MassNotificationOffered(uint8_t transport, const std::string& user) { return transport == 1 && !user.empty(); }

bool LoadMassNotificationSetup(MassNotificationSetup& setup) {
  setup.groups.reset(new (std::nothrow) MassNotificationGroup[kNotificationGroups]);
  if (!setup.groups) return false;
  std::memset(setup.groups.get(), 0, kNotificationGroups * sizeof(MassNotificationGroup));
  if (IsClientStation) LinkCommand(kLinkGetFile, "SystemAlarm.dat");
  CountSystemAlarms();
  std::unique_ptr<BaseRecord> next = CopySettingsInUse();
  // Without settings the load still succeeds, with zeroed groups and the other fields as the
  // caller had them.
  if (!next) return true;
  BaseRecord* target = next.get();
  // read_base gets the pointer's address and may leave it pointing at another record; only a
  // full-sized one is copied back into next.
  if (read_base(&target) == kBaseRecordSize && target != next.get()) *next = *target;
  UseSettingsRecord(*next);
  const BaseRecord& base = *next;
  std::memcpy(setup.groups.get(), base.massNotificationGroups, sizeof base.massNotificationGroups);
  setup.user = platform::FieldText(base.massNotificationUser, sizeof base.massNotificationUser);
  ReadSettingsSecret(base, SettingsSecret::kMassNotificationPassword, setup.password);
  setup.noRepeat = base.massNotificationNoRepeat == 1;
  setup.transport = base.ipServerKind;
  return true;
}

bool ReadAlarmMembership(uint32_t group, std::vector<bool>& flags) {
  if (group >= kNotificationGroups) return false;
  if (ExchangeAlarmDefinitionFlags(flags, false, false, Membership(group), kModule)) return true;
  LogError("File error", __LINE__, kModule);
  return false;
}

bool WriteAlarmMembership(uint32_t group, const std::vector<bool>& flags) {
  if (group >= kNotificationGroups) return false;
  // The exchange takes its flags by non-const reference, so it works on a copy of the caller's.
  std::vector<bool> copy = flags;
  if (!ExchangeAlarmDefinitionFlags(copy, true, true, Membership(group), kModule)) {
    LogError("File error", __LINE__, kModule);
    return false;
  }
  AnnounceSystemAlarmsChanged();
  return true;
}

MassNotificationSaveResult SaveMassNotificationSetup(const MassNotificationSetup& setup) {
  std::unique_ptr<BaseRecord> next = CopySettingsInUse();
  if (!next || !setup.groups) return MassNotificationSaveResult::kNoSettings;
  BaseRecord& base = *next;
  std::memcpy(base.massNotificationGroups, setup.groups.get(), sizeof base.massNotificationGroups);
  platform::CopyToField(base.massNotificationUser, sizeof base.massNotificationUser, setup.user.substr(0, 255));
  if (!StoreSettingsSecret(base, SettingsSecret::kMassNotificationPassword, setup.password.substr(0, 255))) {
    // Everything so far changed only the clone, so leaving here drops the new groups and user name
    // as well.
    return MassNotificationSaveResult::kPasswordNotProtected;
  }
  base.massNotificationNoRepeat = setup.noRepeat ? 1 : 0;
  UseSettingsRecord(base);
  BaseRecord* inUse = ActiveSettings;
  // The new settings are already in use at this point; a failed write is logged and the result is
  // still kDone.
  if (write_base(&inUse) != kBaseRecordSize) LogError("base.dat could not be written", __LINE__, kModule);
  const bool offered =
      MassNotificationOffered(base.ipServerKind, platform::FieldText(base.massNotificationUser, 256));
  EnableMainMenuCommand(kComposeCommand, offered);
  // The last argument runs the other way round from the menu call: 0 when the command is offered,
  // 1 when not.
  ShowToolbarButton(MainToolbar, kComposeCommand, offered ? 0 : 1);
  return MassNotificationSaveResult::kDone;
}
