/*
 * Loads the e-mail settings from three places into one form and writes the form back to them. Both
 * directions begin with FreshSettings, a private copy of the settings record brought up to date
 * from base.dat, so a save keeps the fields the form does not hold. Loading makes that copy the
 * record in use, then reads the alarms' flags and [smtp]. Saving seals the password while nothing
 * is changed yet, then writes the alarms' flags, [smtp] and last base.dat. The two address
 * functions check a new recipient and find its place in the sorted list.
 */
#include "station/integrations/email_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/link_clients.h"
#include "station/core/link_command.h"
#include "station/core/record_files.h"
#include "station/core/smtp_request.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/integrations/alarm_definition_flags.h"
#include "station/logs/system_alarm_records.h"

namespace {

constexpr const char* kModule = "email";

// The record in use, read again from base.dat into a copy (a failed read
// keeps what the record in use holds); null when there is none.
std::unique_ptr<BaseRecord> FreshSettings() {
  std::unique_ptr<BaseRecord> next = CopySettingsInUse();
  if (!next) return nullptr;
  BaseRecord* target = next.get();
  // read_base takes the pointer by address, and it can come back aimed at another record; that one
  // is copied over, so that the caller owns the result.
  if (read_base(&target) == kBaseRecordSize && target != next.get()) *next = *target;
  return next;
}

// Reads (set false) or writes (set true) the e-mail flag of every system
// alarm. False when the file can neither be opened nor created.
bool ExchangeAlarmFlags(std::vector<bool>& flags, bool write) {
  const AlarmDefinitionFlag email{[](const SystemAlarmDefinition& d) { return (d.emailFlags & 1u) != 0; },
                                  [](SystemAlarmDefinition& d, bool on) {
                                    d.emailFlags = on ? (d.emailFlags | 1u) : (d.emailFlags & ~1u);
                                  }};
  return ExchangeAlarmDefinitionFlags(flags, write, true, email, kModule);
}

}  // namespace

EmailSetupResult LoadEmailSetup(EmailSetupForm& form) {
  form = EmailSetupForm{};
  if (IsClientStation) LinkCommand(kLinkGetFile, "SystemAlarm.dat");
  CountSystemAlarms();
  std::unique_ptr<BaseRecord> next = FreshSettings();
  if (next) {
    UseSettingsRecord(*next);
    const BaseRecord& base = *next;
    // Inserts one by one at the sorted place, whatever the stored order: b, A, c gives b, then A
    // b, then A b c.
    for (const std::string& to : EmailRecipientList(base)) {
      form.recipients.insert(form.recipients.begin() + static_cast<ptrdiff_t>(EmailListPosition(form.recipients, to)),
                             to);
    }
    form.from = platform::FieldText(base.emailFrom, sizeof base.emailFrom);
    form.server = platform::FieldText(base.smtpServer, sizeof base.smtpServer);
    form.user = platform::FieldText(base.smtpUser, sizeof base.smtpUser);
    ReadSettingsSecret(base, SettingsSecret::kSmtpPassword, form.password);
    for (size_t i = 0; i < kEventFilterItemCount; ++i) {
      form.filter[i] = EventFilterItemSet(base.emailEventMask1, base.emailEventMask2, i);
    }
    form.noRepeat = base.emailNoRepeat == 1;
  }
  // On failure the form already holds the record's values, while port, authentication, security
  // and mode stay at the defaults set at the top.
  if (!ExchangeAlarmFlags(form.alarms, false)) {
    LogError("File error", __LINE__, kModule);
    return EmailSetupResult::kFileError;
  }
  const std::string ini = MainIniPath();
  form.port = platform::IniString("smtp", "port", "25", ini);
  form.authentication = platform::ParseInt(platform::IniString("smtp", "authentication", "1", ini)) != 0;
  form.security = static_cast<uint32_t>(platform::ParseInt(platform::IniString("smtp", "security", "0", ini)));
  // The cast turns -1 into 4294967295, so this one test resets -1 as well as 3 to 0.
  if (form.security > 2) form.security = 0;
  form.mapi = platform::EqualsNoCase(platform::IniString("smtp", "mode", "smtp", ini), "mapi");
  return EmailSetupResult::kDone;
}

EmailSetupResult SaveEmailSetup(const EmailSetupForm& form) {
  std::unique_ptr<BaseRecord> next = FreshSettings();
  if (!next) return EmailSetupResult::kFileError;
  BaseRecord& base = *next;
  // 1, 2: the sender, the recipients and the mask bits.
  platform::CopyToField(base.emailFrom, sizeof base.emailFrom, form.from.substr(0, 255));
  // Clears the whole table first: going from five recipients to three would otherwise leave the
  // last two in place.
  std::memset(base.emailRecipients, 0, sizeof base.emailRecipients);
  for (size_t i = 0; i < form.recipients.size() && i < kMaxEmailRecipients; ++i) {
    platform::CopyToField(base.emailRecipients[i], sizeof base.emailRecipients[i], form.recipients[i]);
  }
  for (size_t i = 0; i < kEventFilterItemCount; ++i) {
    SetEventFilterItem(base.emailEventMask1, base.emailEventMask2, i, form.filter[i]);
  }
  // The password is sealed first: what cannot be protected is not saved at all.
  auto sealed = std::make_unique<BaseRecord>(base);
  // Works on a copy taken after steps 1 and 2, so it carries them; returning here drops both
  // copies and leaves the record in use as it was.
  if (!StoreSettingsSecret(*sealed, SettingsSecret::kSmtpPassword, form.password)) {
    return EmailSetupResult::kPasswordNotProtected;
  }
  // 3: each alarm's flag.
  std::vector<bool> alarms = form.alarms;
  if (!ExchangeAlarmFlags(alarms, true)) {
    LogError("File error", __LINE__, kModule);
    // Takes base, not the sealed copy, so the new password stays out of the record in use,
    // together with the new server and user.
    UseSettingsRecord(base);
    return EmailSetupResult::kFileError;
  }
  AnnounceSystemAlarmsChanged();
  // 4: server, user, password and the repeat choice.
  BaseRecord& out = *sealed;
  platform::CopyToField(out.smtpServer, sizeof out.smtpServer, form.server.substr(0, 255));
  platform::CopyToField(out.smtpUser, sizeof out.smtpUser, form.user.substr(0, 49));
  out.emailNoRepeat = form.noRepeat ? 1 : 0;
  // 5: [smtp].
  platform::IniEdit edit;
  edit.Set(u"smtp", u"port", platform::Cp1252ToU16(form.port));
  edit.Set(u"smtp", u"authentication", form.authentication ? u"1" : u"0");
  edit.Set(u"smtp", u"security", platform::Cp1252ToU16(std::to_string(form.security)));
  edit.Set(u"smtp", u"mode", form.mapi ? u"mapi" : u"smtp");
  if (!platform::WriteIniEdit(edit, MainIniPath())) LogError("varnett.ini could not be written", __LINE__, kModule);
  // 6: the settings record.
  UseSettingsRecord(out);
  // write_base gets the address of a local pointer, so the call cannot redirect ActiveSettings
  // itself. The new record must be in use before this line, since that is what is written.
  BaseRecord* inUse = ActiveSettings;
  if (write_base(&inUse) != kBaseRecordSize) LogError("base.dat could not be written", __LINE__, kModule);
  return EmailSetupResult::kDone;
}

AddressCheck CheckNewEmailAddress(size_t listed, std::string_view address) {
  if (listed >= kMaxEmailRecipients) return AddressCheck::kMaximumExceeded;
  if (address.empty() || address.size() > kMaxEmailAddressLength || !IsListedEmailAddress(address)) {
    return AddressCheck::kInvalid;
  }
  // An address goes into a mail header: no control character, blank or angle bracket.
  for (const char c : address) {
    // Where char is signed, a byte such as 0xE9 would be negative and count as a control
    // character; as unsigned it is 233.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ' ' || c == '<' || c == '>') return AddressCheck::kInvalid;
  }
  return AddressCheck::kAccepted;
}

size_t EmailListPosition(const std::vector<std::string>& list, std::string_view address) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string key = lower(address);
  size_t at = 0;
  while (at < list.size() && lower(list[at]) <= key) ++at;
  return at;
}
