/*
 * Raises and resets system alarms, sends their notices, and keeps relays and status bar in line
 * with the stored alarm states. RaiseSystemAlarm marks the caller's status record active and
 * starts a countdown; TickSystemAlarms runs the countdowns and hands an expired one to
 * ResetSystemAlarm. After resets the tick calls RefreshSystemAlarmIndicators, which works out the
 * indicators afresh from the definition and status files. ResetSystemAlarm and the refresh each
 * hold SystemAlarmLock while they use those files. Both kinds of notice take their text from
 * BuildSystemAlarmNotice, which needs the fault data still in the status record.
 */
#include "station/logs/system_alarm_actions.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/link_command.h"
#include "station/core/main_window_controls.h"
#include "station/core/site_mapping.h"
#include "station/core/smtp_request.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/text_helpers.h"
#include "station/logs/log_helpers.h"
#include "station/logs/notice_services.h"
#include "station/logs/io_board_services.h"
#include "station/logs/system_log.h"

namespace {

constexpr const char* kModule = "systemalarm";
constexpr int kSystemAlarm = 24, kFaults = 611, kNormal = 610;
constexpr int kStatusBarPart = 2;  // the system-alarm indicator
constexpr size_t kMaxSites = 2999;
constexpr uint32_t kFaultUnits = 4000;
constexpr size_t kMaxText = 3999;

bool Active(const SystemAlarmStatus& status) { return (status.stateFlags & kStateActive) != 0; }

}  // namespace

// Lists the RTUs that are both selected in the definition and in fault. Their fault bits are
// merged, so the fault text is the union over all listed sites and does not tell which site has
// which fault.
SystemAlarmNotice BuildSystemAlarmNotice(const SystemAlarmDefinition& def, const SystemAlarmStatus& status,
                                         uint32_t index, bool reset) {
  SystemAlarmNotice notice;
  uint32_t faults[2] = {0, 0};
  // RTU numbers run from 1 and the arrays from 0, hence n - 1.
  for (uint32_t n = 1; n <= 512; ++n) {
    const SystemAlarmRtuEntry& entry = status.rtuEntries[n - 1];
    if ((def.rtuSelection[n - 1][0] & 1) == 0 || (entry.entryFlags & kEntryInFault) == 0) continue;
    char actual[8];
    std::snprintf(actual, sizeof actual, "%03u", n);
    char site[4] = {};
    GetVirtualSiteNumber(actual, site);
    const std::string piece = std::string(site) + ",";
    // A site takes at most three characters and a comma, so all 512 need 2048 characters and fit.
    // A piece that did not fit would be left out whole, not cut.
    if (notice.sites.size() + piece.size() <= kMaxSites) notice.sites += piece;
    faults[0] |= entry.faults;
    faults[1] |= entry.faults2;
  }
  // Removes the comma after the last site; an empty list has none.
  if (notice.sites.size() > 1) notice.sites.pop_back();

  auto wide = std::make_unique<char16_t[]>(kFaultUnits);
  // The size is passed in bytes, two for each of the 4000 units, while WideToMb below gets the
  // size of its narrow buffer.
  FormatFaultList(status, faults, wide.get(), kFaultUnits * 2);
  auto narrow = std::make_unique<char[]>(kFaultUnits);
  WideToMb(wide.get(), narrow.get(), kFaultUnits);
  notice.faults = narrow.get();

  char16_t name[129] = {};
  platform::CopyU16(name, sizeof name, platform::FieldTextU16(def.name, 128));
  char subject[256];
  WideToMb(name, subject, sizeof subject);
  notice.subject = reset ? std::string(subject) + "-RESET" : std::string(subject);
  if (notice.subject.size() > 255) notice.subject.resize(255);

  char number[16];
  // The index counts from 0 but alarms are shown from 1: index 0 gives "SystemAlarm01", or
  // "Alarm01-RESET" for a reset.
  std::snprintf(number, sizeof number, "%02u", index + 1);
  notice.text = "Sites:\t" + notice.sites + "\r\nFaults:\t" + notice.faults + "\r\n\r\n" +
                (reset ? std::string("Alarm") + number + "-RESET" : std::string("SystemAlarm") + number);
  // The cut takes the end of the text, so with a very long fault list the alarm tag is lost first
  // and the sites remain.
  if (notice.text.size() > kMaxText) notice.text.resize(kMaxText);
  return notice;
}

void SendSystemAlarmMassNotification(const SystemAlarmDefinition& def, const SystemAlarmStatus& status,
                                     uint32_t index, uint32_t reset) {
  const BaseRecord* base = Settings();
  if (base == nullptr) return;
  for (uint32_t g = 0; g < 10; ++g) {
    // The notice is built after this check, so an alarm without groups costs no formatting.
    if (def.groupFlags[g] == 0) continue;
    const SystemAlarmNotice notice = BuildSystemAlarmNotice(def, status, index, reset != 0);
    const MassNotificationGroup& group = base->massNotificationGroups[g];
    const std::string name = platform::FieldText(group.customResponse, sizeof group.customResponse);
    // The request holds bare pointers into notice and name, which live only until the end of this
    // pass of the loop.
    const MassNotificationRequest request{0,
                                          group.priority,
                                          notice.text.c_str(),
                                          notice.subject.c_str(),
                                          group.recipients,
                                          group.lifetime,
                                          group.noSnooze,
                                          nullptr,
                                          name.c_str()};
    QueueMassNotification(&request);
  }
}

void SendSystemAlarmEmail(const SystemAlarmDefinition& def, const SystemAlarmStatus& status, uint32_t index,
                          uint32_t reset) {
  const BaseRecord* base = Settings();
  if (base == nullptr) return;
  const std::string server = platform::FieldText(base->smtpServer, sizeof base->smtpServer);
  // A server name under three characters counts as no server. Bit 0 of emailFlags turns mail on
  // for this alarm.
  if (server.size() < 3 || (def.emailFlags & 1) == 0) return;

  const SystemAlarmNotice notice = BuildSystemAlarmNotice(def, status, index, reset != 0);
  const std::string user = platform::FieldText(base->smtpUser, sizeof base->smtpUser);
  const SmtpOptions options = ReadSmtpOptions(!user.empty());
  // An unreadable stored password is sent as none (the reader has logged it).
  std::string password;
  ReadSettingsSecret(*base, SettingsSecret::kSmtpPassword, password);
  // Clears the password on every way out of the function, exceptions included. It is declared
  // after the string it refers to, so it runs before that string is freed.
  struct Wipe {
    std::string& text;
    ~Wipe() { OPENSSL_cleanse(text.data(), text.size()); }
  } wipe{password};

  // Each mail goes to the e-mail module, which copies it for a worker of its
  // own: nothing here waits for a worker or a mail server.
  const std::string from = platform::FieldText(base->emailFrom, sizeof base->emailFrom);
  // One request is filled again for each recipient. It carries the password, so it is wiped once
  // the last mail is handed over.
  auto request = std::make_unique<SmtpRequest>();
  for (const std::string& to : EmailRecipientList(*base)) {
    FillSmtpRequest(*request, server, from, to, notice.subject, notice.text, user, password, options);
    HandOverSmtpMail(*request);
  }
  WipeSmtpRequest(*request);
}

// Changes the status record in memory only; writing it to the file is left to the caller.
void RaiseSystemAlarm(const SystemAlarmDefinition& def, SystemAlarmStatus& status, uint32_t index) {
  status.stateFlags |= kStateActive;
  // Read as signed, so a stored value with the top bit set counts as negative and, like 0, means
  // no automatic reset.
  const auto minutes = static_cast<int32_t>(def.resetMinutes);
  // The countdown is in ticks, 60 to the minute: 5 minutes give 300 calls of TickSystemAlarms. An
  // index of 256 or more gets no countdown and so no automatic reset.
  if (index < 256) SystemAlarmResetCountdown[index] = minutes >= 1 ? static_cast<uint32_t>(minutes) * 60 : 0;
  if (def.options & kOptionAudible) SystemAlarmAudible = 1;
  for (int r = 0; r < 8; ++r) {
    if (def.options & OptionRelay(r)) SetIoBoardOutput(static_cast<uint32_t>(r), 1);
  }
  char16_t text[50];
  platform::FormatWTo(text, sizeof text, u"%s%02d, %s", UiText(kSystemAlarm), index + 1,
                      platform::FieldTextU16(def.name, 128));
  LogSystemEvent(36, OwnStationNumberOfSettings(), 0, text, 0, 0, nullptr);
  SendSystemAlarmMassNotification(def, status, index, 0);
  SendSystemAlarmEmail(def, status, index, 0);
}

// If either pointer is null, both records are read from the files and the status is written back.
// If both are given, the cleared status stays in the caller's record for the caller to store.
void ResetSystemAlarm(uint32_t index, const SystemAlarmDefinition* def, SystemAlarmStatus* status) {
  // Held from the read to the write, so that a refresh cannot read the status file in between.
  platform::CriticalSectionLock hold(SystemAlarmLock);
  const bool readHere = def == nullptr || status == nullptr;
  auto ownDef = std::make_unique<SystemAlarmDefinition>();
  auto ownStatus = std::make_unique<SystemAlarmStatus>();
  const std::string statusPath = SystemAlarmStatusPath();
  if (readHere) {
    if (!ReadAlarmRecord(SystemAlarmDefinitionsPath(), index, ownDef.get(), kSystemAlarmDefinitionSize) ||
        !ReadAlarmRecord(statusPath, index, ownStatus.get(), kSystemAlarmStatusSize)) {
      LogError("File error", __LINE__, kModule);
      return;
    }
    def = ownDef.get();
    status = ownStatus.get();
  }
  // Remembered here because the flag is cleared below, while the publishing at the end still
  // depends on it.
  const bool wasActive = Active(*status);
  // The notices must go out before the clearing below, since they list the sites and faults from
  // the entries that it empties.
  if (wasActive && (def->options & kOptionSuppressResetNotice) == 0) {
    SendSystemAlarmMassNotification(*def, *status, index, 1);
    SendSystemAlarmEmail(*def, *status, index, 1);
  }
  status->stateFlags &= ~kStateActive;
  // Zeroes just the part of the record before stateFlags; the other state flags keep their values.
  std::memset(status, 0, offsetof(SystemAlarmStatus, stateFlags));
  if (def->conditionMask & kConditionIoBoard) ClearIoBoardFailedLatch();
  for (SystemAlarmRtuEntry& entry : status->rtuEntries) {
    // Only the count and in-fault bits are cleared, and the other entry flags survive. The cast is
    // needed because ~ widens the value to int.
    entry.entryFlags &= static_cast<uint8_t>(~(kEntryCounts | kEntryInFault));
    entry.faults = 0;
    entry.faults2 = 0;
  }
  if (readHere && !WriteAlarmRecord(statusPath, index, status, kSystemAlarmStatusSize)) {
    LogError("File error", __LINE__, kModule);
  }
  if (wasActive) PublishSystemAlarm(index, 5, *def);
}

void TickSystemAlarms() {
  bool anyReset = false;
  const uint32_t count = SystemAlarmCount.load();
  for (uint32_t i = 0; i < count; ++i) {
    // Zero means that no countdown runs. Without this check the decrement would wrap the unsigned
    // value round to its maximum.
    if (SystemAlarmResetCountdown[i] == 0) continue;
    if (--SystemAlarmResetCountdown[i] == 0) {
      // Null pointers make the reset load the records itself and store the result, which the
      // refresh below then reads.
      ResetSystemAlarm(i, nullptr, nullptr);
      anyReset = true;
    }
  }
  // One refresh after the loop serves all alarms reset in this tick, and a tick without a reset
  // reads no files.
  if (!anyReset) return;
  RefreshSystemAlarmIndicators();
  const HWND window = SystemAlarmWindow.load();
  // Posted, not sent, so the tick does not wait for the window to handle it.
  if (window != nullptr && IsWindow(window)) PostMessage(window, WM_USER + 1, 0, 0);
}

void RefreshSystemAlarmIndicators() {
  platform::CriticalSectionLock hold(SystemAlarmLock);
  const std::string defPath = SystemAlarmDefinitionsPath();
  const std::string statusPath = SystemAlarmStatusPath();
  if (!platform::FileExists(defPath) || !platform::FileExists(statusPath)) {
    LogError("File error", __LINE__, kModule);
    return;
  }
  const bool board = IsIoBoardOpen();
  // relayUsed marks relays that some alarm names; the others are left as they are. relayOn is true
  // if any alarm using the relay is active, so of two alarms sharing a relay, resetting one leaves
  // it on until the other is reset.
  bool relayUsed[8] = {}, relayOn[8] = {};
  bool statusBarAlarm = false, statusBarActive = false;
  auto def = std::make_unique<SystemAlarmDefinition>();
  auto status = std::make_unique<SystemAlarmStatus>();
  const uint32_t count = SystemAlarmCount.load();
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadAlarmRecord(defPath, i, def.get(), kSystemAlarmDefinitionSize) ||
        !ReadAlarmRecord(statusPath, i, status.get(), kSystemAlarmStatusSize)) {
      // The first unreadable record ends the scan, and the indicators then follow the alarms read
      // before it.
      break;
    }
    const bool active = Active(*status);
    if (board) {
      for (int r = 0; r < 8; ++r) {
        if ((def->options & OptionRelay(r)) == 0) continue;
        relayUsed[r] = true;
        relayOn[r] = relayOn[r] || active;
      }
    }
    if (def->options & kOptionStatusBar) {
      statusBarAlarm = true;
      statusBarActive = statusBarActive || active;
    }
  }
  if (board) {
    for (int r = 0; r < 8; ++r) {
      if (relayUsed[r]) SetIoBoardOutput(static_cast<uint32_t>(r), relayOn[r] ? 1 : 0);
    }
  }
  // Without an alarm that uses the status bar the part is blanked, so an old text does not stay
  // after the option is turned off.
  if (!statusBarAlarm) {
    SetStatusBarText(kStatusBarPart, u"");
    SetStatusBarIcon(kStatusBarPart, 0);
  } else {
    SetStatusBarText(kStatusBarPart,
                     platform::FormatW(u"%s: %s", UiText(kSystemAlarm), UiText(statusBarActive ? kFaults : kNormal)));
    SetStatusBarIcon(kStatusBarPart, statusBarActive ? kIconFaults : kIconNormal);
  }
  // Reached after each refresh that found both files, whether or not a state changed.
  if (IsClientStation) LinkCommand(kLinkSendFile, "SystemAlarmStatus.dat");
}
