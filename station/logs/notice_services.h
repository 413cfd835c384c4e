// The notices the system log and the system alarms hand on: event e-mail,
// mass notification (station/core/mass_notification_request.h), the alarm
// e-mail sender and the push events of the remote API. Each goes to its owner through the table the owner fills at
// start-up (station/core/notice_table.h, api_publisher_table.h); without the
// table (tests of a lower folder) the call is only recorded for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "station/core/base_record.h"
#include "station/core/mass_notification_request.h"
#include "station/core/smtp_request.h"
#include "station/core/system_log_record.h"

struct SystemAlarmDefinition;

// A forwarded record, to the e-mail module's event filter.
void ForwardEventEmail(const SystemLogRecord& rec);
// A forwarded record, to the mass-notification queue's event notices.
void QueueAlarmMassNotification(const SystemLogRecord& rec);
// One message, to the mass-notification queue, which copies it.
void QueueMassNotification(const MassNotificationRequest* request);

// One filled mail, to the e-mail module, which copies it for a worker of its
// own: the caller neither waits nor keeps the request.
void HandOverSmtpMail(const SmtpRequest& request);

// The remote API's publisher of system-alarm events, reached through the table
// it fills at start-up (station/core/api_publisher_table.h); without it the
// call is only recorded (publishes below).
// change: 1 add, 2 modify, 3 delete, 4 delete all, 5 post.
void PublishSystemAlarm(uint32_t index, uint32_t change, const SystemAlarmDefinition& def);

// ---- what was recorded while no table was set ----
// Each list keeps the newest kMaxRecordedNotices calls and drops the oldest
// beyond them, so that a station whose notice has no owner (its module not
// started) does not grow with every event it logs.
inline constexpr size_t kMaxRecordedNotices = 1000;
struct RecordedMassNotification {
  uint8_t op;
  uint8_t priority;
  std::string text;
  std::string subject;
  const MassNotificationRecipient* recipients;
  uint32_t lifetime;
  uint8_t noSnooze;
  std::string customResponse;
  // The first recipient as it was at the call (the list may be the caller's).
  std::string firstRecipient;
  uint32_t firstRecipientKind;
};
struct RecordedSmtpRequest {
  std::string server, from, to, subject, body, user;
  std::string passwordDigest;  // SHA-256 of the password handed over, in hex
  uint32_t authentication;
  uint16_t port;
  uint32_t security;
};
struct RecordedPublish {
  uint32_t index;
  uint32_t change;
  std::u16string name;
  std::string eventId;
};
struct NoticeCalls {
  std::vector<SystemLogRecord> eventEmails;
  std::vector<SystemLogRecord> alarmMassNotifications;
  std::vector<RecordedMassNotification> massNotifications;
  std::vector<RecordedSmtpRequest> smtpRequests;
  std::vector<RecordedPublish> publishes;
};
// Hands over everything recorded so far and clears the record.
NoticeCalls TakeNoticeCalls();
// The digest that passwordDigest records for a password (SHA-256, in hex).
std::string SmtpPasswordDigest(std::string_view text);
