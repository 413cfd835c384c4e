/*
 * Calls the publishers, many of them through the lower folders' functions and the registered
 * table, and checks the calls the two transports recorded. The fixture registers the table, resets
 * Demo Mode and the pending identifier, and supplies a zeroed activation record for a test to fill
 * in. Taking the recorded calls also empties the list, so each check sees what happened since the
 * last one.
 */
#include "station/api/publishers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "station/activation/activation_record.h"
#include "station/activation/side_output_services.h"
#include "station/api/api_state.h"
#include "station/api/api_documents_test_station.h"
#include "station/core/api_publisher_table.h"
#include "station/link/neighbour_services.h"
#include "tests/support/call_recorder.h"
#include "station/logs/notice_services.h"
#include "station/logs/system_alarm_records.h"

namespace {

class PublishersTest : public ApiStationTest {
 protected:
  void SetUp() override {
    ApiStationTest::SetUp();
    // Without this the table functions would publish nothing. TearDown sets the table back to
    // null, since it is global and would otherwise reach into later tests.
    RegisterApiPublishers();
    DemoMode.store(0);
    ClearPendingEventId();
    record_ = std::make_unique<ActivationRecord>();
    // Leaves hot key 0 and an empty marker, which PublishTemplateActivation refuses; a test has to
    // set one of them to get an event.
    std::memset(record_.get(), 0, sizeof(ActivationRecord));
    // Recording starts after the rest of the set-up, to keep the list for the test's own calls.
    SetCallRecording(true);
  }
  void TearDown() override {
    SetCallRecording(false);
    SetApiPublishers(nullptr);
    DemoMode.store(0);
    ClearPendingEventId();
    ApiStationTest::TearDown();
  }
  static std::vector<std::string> Calls() { return TakeTestCalls(); }

 public:
  std::unique_ptr<ActivationRecord> record_;
};

TEST_F(PublishersTest, EachPublisherHandsItsTypeToBothTransports) {
  MakeMapping({});
  static constexpr uint32_t block[512] = {3, 4};
  struct Case {
    // A plain function pointer: the lambdas capture nothing and get the fixture as an argument,
    // and block is static so they can name it.
    void (*publish)(PublishersTest&);
    const char* call;  // what the REST client got
  };
  const Case cases[] = {
      {[](PublishersTest&) { PublishRtuStatus(7); }, "NotifyRestClient(type 2, number 7)"},
      {[](PublishersTest&) { PublishResetRtus(block); }, "NotifyRestClient(type 17)"},
      {[](PublishersTest&) { PublishAppVersion(0); }, "NotifyRestClient(type 18)"},
      {[](PublishersTest&) { PublishAppVersion(1); }, "NotifyRestClient(type 20)"},
      {[](PublishersTest&) { PublishSystemConfig(); }, "NotifyRestClient(type 8)"},
      {[](PublishersTest&) { PublishAlertAssistConfig(); }, "NotifyRestClient(type 13)"},
      {[](PublishersTest&) { PublishAlertAssistEvent("Fire", "Leave now"); }, "NotifyRestClient(type 14)"},
      {[](PublishersTest&) { PublishIpServerStatus(); }, "NotifyRestClient(type 19)"},
      {[](PublishersTest& t) { t.record_->hotKey = 4; PublishHotkeyChange(*t.record_, 2); },
       "NotifyRestClient(type 7, number 4)"},
      {[](PublishersTest& t) { PublishTemplateChange(6, 1, t.record_.get()); }, "NotifyRestClient(type 11, number 6)"},
  };
  for (const Case& c : cases) {
    c.publish(*this);
    const auto calls = Calls();
    // Two calls in this order are what Hand makes. The second is compared by its beginning alone.
    ASSERT_EQ(calls.size(), 2u) << c.call;
    EXPECT_EQ(calls[0], c.call);
    EXPECT_EQ(calls[1].rfind("QueueCloudPush(", 0), 0u) << calls[1];
  }
  // A null block returns before Hand, so neither transport is called.
  PublishResetRtus(nullptr);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(PublishersTest, RtuWithoutVirtualNumberPublishesNothing) {
  std::vector<uint32_t> virtuals(512);
  for (uint32_t a = 1; a <= 512; ++a) virtuals[a - 1] = a;
  MakeMapping(virtuals);
  std::string bytes;
  platform::ReadWholeFile(File("mapping.dat"), bytes);
  // An entry takes three bytes, so RTU 9 begins at 3 * 8 = 24. The length 3 is given because the
  // literal starts with a NUL.
  bytes.replace(3 * 8, 3, "\0\0\0", 3);  // RTU 9 unmapped
  ASSERT_TRUE(platform::WriteFileAtomic(File("mapping.dat"), bytes));
  EXPECT_EQ(PublishRtuStatus(9), 0);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(PublishRtuStatus(10), -1);  // the cloud link takes no pushes here
}

TEST_F(PublishersTest, HotKeysOutsideTheirRangeAndDemoModePublishNothing) {
  // The values just outside the range 1 to 50. The marker is empty, so the hot-key branch is the
  // one taken.
  for (uint8_t key : {0, 51}) {
    record_->hotKey = key;
    PublishTemplateActivation(*record_);
    EXPECT_TRUE(Calls().empty()) << int(key);
  }
  // Hot key 51 is still set, but a template does not look at it, so Demo Mode is the one thing
  // left to stop the event.
  platform::CopyToField(record_->marker, sizeof record_->marker, "template");
  DemoMode.store(1);
  PublishTemplateActivation(*record_);
  PublishActivation(*record_);
  PublishAlertAssistEvent("a", "b");
  EXPECT_TRUE(Calls().empty());
  // RTU status has no Demo Mode check and still reaches both transports.
  PublishRtuStatus(2);
  EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(PublishersTest, ARequestsEventIdCarriesToTheTemplateAndItsActivation) {
  platform::CopyToField(record_->marker, sizeof record_->marker, "template");
  record_->number = 12;
  SetPendingEventId("req-77");
  // The start reads "req-77" without clearing it; PublishActivation then uses the same identifier
  // and clears it.
  PublishTemplateActivation(*record_);
  EXPECT_EQ(Calls()[0], "NotifyRestClient(type 4, number 12)");
  EXPECT_EQ(LastTemplateEventId(), "");  // the request's identifier is not kept there
  EXPECT_EQ(PendingEventId(), "req-77");
  PublishActivation(*record_);
  EXPECT_EQ(PendingEventId(), "");
  // Drops the recorded calls.
  Calls();

  // Without a request: a new GUID, kept for the activation, then cleared.
  std::memset(record_->marker, 0, sizeof record_->marker);
  // The highest hot key accepted; the cleared marker leads to the hot-key branch.
  record_->hotKey = 50;
  PublishTemplateActivation(*record_);
  const std::string id = LastTemplateEventId();
  // 32 hexadecimal digits and 4 hyphens, without braces.
  EXPECT_EQ(id.size(), 36u);
  for (char c : id) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << id;
  PublishActivation(*record_);
  EXPECT_EQ(LastTemplateEventId(), "");
}

TEST_F(PublishersTest, SystemAlarmStatesChooseTheType) {
  SystemAlarmDefinition def{};
  platform::CopyToField(def.eventId, sizeof def.eventId, "E-1");
  // The same alarm number with two states shows that the state alone picks the type.
  PublishSystemAlarm(3, 5, def);
  EXPECT_EQ(Calls()[0], "NotifyRestClient(type 0, number 3)");
  PublishSystemAlarm(3, 2, def);
  EXPECT_EQ(Calls()[0], "NotifyRestClient(type 12, number 3)");
}

TEST_F(PublishersTest, WithoutTheTableNothingIsPublished) {
  SetApiPublishers(nullptr);
  // 0 comes from the lower folder's own function when no table is set.
  EXPECT_EQ(PublishRtuStatus(5), 0);
  uint8_t flags[200] = {};
  // One flag is set, so the event would have had a change to report.
  flags[60] = 1;
  PublishCodeNames(flags);
  EXPECT_TRUE(Calls().empty());  // neither transport was handed an event
}

}  // namespace
