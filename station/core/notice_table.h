// The table through which the system log and the system alarms hand their
// notices to the integrations (the e-mail module and the mass-notification
// queue) without including them. The integrations fill it at start-up
// (RegisterNoticeSenders); an entry left empty means that sender is not part
// of this program (tests of a lower folder): the caller then only records the
// notice (station/logs/notice_services.h).
#pragma once

struct MassNotificationRequest;
struct SmtpRequest;
struct SystemLogRecord;

struct NoticeTable {
  // A logged record the e-mail filter may pass. Returns without waiting for a mail server.
  void (*sendEventEmail)(const SystemLogRecord* rec);
  // One filled mail: the e-mail module copies it and a worker of its own sends it.
  void (*sendSmtpMail)(const SmtpRequest& request);
  // The mass-notification queue's entries.
  void (*queueAlarmMassNotification)(const SystemLogRecord& rec);
  void (*queueMassNotification)(const MassNotificationRequest* request);
};

// Sets the table (start-up; null empties it). The table must outlive its use.
void SetNoticeTable(const NoticeTable* table);
// The table in use, null when none is set. Any thread.
const NoticeTable* Notices();
