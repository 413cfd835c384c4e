#include "station/logs/notice_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/text.h"

namespace {

SystemLogRecord Numbered(size_t n) {
  SystemLogRecord rec{};
  std::snprintf(rec.sequence, sizeof rec.sequence, "%07zu", n);
  return rec;
}

std::string SequenceText(const SystemLogRecord& rec) { return platform::FieldText(rec.sequence, sizeof rec.sequence); }

// Without a module's table every notice is recorded, but a list keeps only the
// newest calls: a station logging events for ever must not grow with them.
TEST(NoticeStandIns, RecordedNoticesKeepTheNewestAndDropTheOldest) {
  struct Case {
    const char* name;
    void (*forward)(const SystemLogRecord&);
    std::vector<SystemLogRecord> NoticeCalls::*list;
  };
  const Case cases[] = {
      {"event e-mail", ForwardEventEmail, &NoticeCalls::eventEmails},
      {"alarm mass notification", QueueAlarmMassNotification, &NoticeCalls::alarmMassNotifications},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TakeNoticeCalls();
    for (size_t n = 1; n <= kMaxRecordedNotices + 5; ++n) c.forward(Numbered(n));
    const NoticeCalls calls = TakeNoticeCalls();
    const std::vector<SystemLogRecord>& kept = calls.*c.list;
    ASSERT_EQ(kept.size(), kMaxRecordedNotices);
    EXPECT_EQ(SequenceText(kept.front()), "0000006");
    EXPECT_EQ(SequenceText(kept.back()), "0001005");
    EXPECT_TRUE(TakeNoticeCalls().eventEmails.empty());
  }
}

}  // namespace
