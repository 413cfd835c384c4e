// E-mail notices (module "email"): logged events that pass the e-mail filter
// and the system-alarm notices, mailed over SMTP through the e-mail library
// (libZNV_Emailer.so, loaded by file name), one mail per recipient, or
// through the platform's Simple MAPI table, one mail to all.
//
// Every mail runs on a worker thread of its own that owns its copy of the
// request: no sender waits on a worker or a mail server. At most 511 workers
// hold a permit at once, and EmailLock lets one conversation with a mail
// server run at a time. A failed mail is written to the error log and shown
// as a system message (not mailed again); nothing is retried.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct SmtpRequest;
struct SystemLogRecord;

// 1: creates the hand-over event, EmailLock and the worker semaphore (511
// permits; "error CreateSemaphore" when it cannot be made), loads the e-mail
// library and resolves its SendSMTPEmailAuth. 0: no worker starts sending
// any more (each drops its mail with a log line), every worker is joined
// (the one in flight within its time-outs), then lock, event, semaphore and
// library go.
void EmailInit(uint8_t start);
// Whether EmailInit(1) started the module and no EmailInit(0) has stopped it.
bool EmailRunning();

// A logged record: mailed when the e-mail filter of the notify settings lets
// it through. Returns once its workers are started.
void SendEventEmail(const SystemLogRecord* rec);

// One mail handed in by a sender: a worker of its own copies it and runs
// smtpThread on its copy. Dropped with a log line while the module is stopped.
void StartSmtpWorker(const SmtpRequest& request);

// Thread routine of one SMTP mail.
void smtpThread(SmtpRequest* request);

// One MAPI mail to all recipients; the texts stay valid until the worker
// has set the hand-over event.
struct MapiRequest {
  const char* subject;
  const char* body;
  const char* recipients[20];
  int32_t count;
};
// Thread routine of one MAPI mail.
void mapiThread(MapiRequest* request);

// Fills the notice table (station/core/notice_table.h) with the e-mail
// module's senders: the system log and the system alarms reach it there.
void RegisterNoticeSenders();

// The subject and body of a logged record's mail.
struct EventEmailTexts {
  std::string subject;
  std::string body;
};
EventEmailTexts ComposeEventEmail(const SystemLogRecord& rec, std::string_view stationName);

// Waits until every worker started so far has ended (tests, and the stop).
void JoinEmailWorkers();
