// The mass-notification queue of the IP speaker units' tests: each request's
// first recipient and its kind are recorded (tests/support/call_recorder.h) as
// "QueueMassNotification(name,kind)".
#pragma once

#include <string>

#include "platform/text.h"
#include "station/core/notice_table.h"
#include "tests/support/call_recorder.h"
#include "station/logs/notice_services.h"

namespace speakers_test {

// The mass-notification queue of these tests: each request's first recipient
// and its kind, recorded as "QueueMassNotification(name,kind)".
inline void RecordQueuedMassNotification(const MassNotificationRequest* request) {
  const MassNotificationRecipient& first = request->recipients[0];
  RecordTestCall("QueueMassNotification(" + platform::FieldText(first.name, sizeof first.name) + "," +
                    std::to_string(first.id) + ")");
}
inline const NoticeTable kRecordingNotices{nullptr, nullptr, nullptr, &RecordQueuedMassNotification};

}  // namespace speakers_test
