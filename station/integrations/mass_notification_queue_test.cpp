/*
 * Drives the ring, the timer procedure and the alarm notices through their public functions.
 * QueueTest can replace the session runner with one that records each request, so a test can
 * compare what would have reached a session; two tests run the real session against the scripted
 * server instead. AlarmNoticeTest adds saved groups and made-up log records. Ticks are direct
 * calls except where the timer's interval itself is tested.
 */
#include "station/integrations/mass_notification_queue.h"

#include <memory>
#include <string>
#include <vector>

#include "station/integrations/mass_notification_test_fixture.h"
#include "station/logs/system_alarm_actions.h"

namespace {

// What the recording runner keeps of a request. The strings are copies, because the request's
// pointers lead into an entry that is gone after the tick.
struct Sent {
  uint8_t op;
  std::string text, subject, firstRecipient, response;
  uint32_t lifetime;
};

class QueueTest : public PlexnoteTest {
 protected:
  void SetUp() override {
    PlexnoteTest::SetUp();
    sent_.clear();
    result_ = 1;
    // Full size although one name is set, because queuing copies the whole array.
    list_ = std::make_unique<MassNotificationRecipient[]>(kMassNotificationRecipients);
    std::memset(list_.get(), 0, kMassNotificationRecipients * sizeof(MassNotificationRecipient));
    SetRecipient(list_[0], "bob", kRecipientUser);
    main_ = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    MainWindow = main_;
  }
  void TearDown() override {
    MainWindow = nullptr;
    platform::DestroyWindowHandle(main_);
    PlexnoteTest::TearDown();
  }

  // A runner that only records what it was given.
  void RecordSessions() {
    // The lambda captures nothing, so it reaches its results through the static members sent_ and
    // result_; SetUp resets both so that no test sees the one before.
    SetMassNotificationSessionRunner([](HWND, MassNotificationRequest* r) -> int32_t {
      sent_.push_back({r->op, r->text, r->subject, r->recipients[0].name, r->customResponse, r->lifetime});
      return result_;
    });
  }
  void Queue(const char* subject, const char* text = "Body") {
    // The lifetime of 300 is chosen to exceed a byte.
    const MassNotificationRequest request{0, 'H', text, subject, list_.get(), 300, 0, nullptr, "Yes"};
    QueueMassNotification(&request);
  }
  // Calls the procedure directly, so no clock has to advance.
  void Tick() { MassNotificationTimerProc(main_, WM_TIMER, kMassNotificationTimer, 0); }

  static inline std::vector<Sent> sent_;
  static inline int32_t result_ = 1;
  std::unique_ptr<MassNotificationRecipient[]> list_;
  HWND main_ = nullptr;
};

TEST_F(QueueTest, TwoHundredFiftyFiveWaitInOrderAndTheNextIsRefusedAndLogged) {
  RecordSessions();
  // Subjects "0" to "254" fill the ring; the 256th call, with "255", is the refused one.
  for (int i = 0; i < 256; ++i) Queue(std::to_string(i).c_str());
  EXPECT_EQ(MassNotificationsWaiting(), 255u);
  EXPECT_NE(ErrorLog().find("Plexnote queue full, message dropped"), std::string::npos);
  // Five ticks more than there are entries, to show that an empty ring sends nothing.
  for (int i = 0; i < 260; ++i) Tick();
  ASSERT_EQ(sent_.size(), 255u);
  for (int i = 0; i < 255; ++i) EXPECT_EQ(sent_[i].subject, "North " + std::to_string(i));
  EXPECT_EQ(MassNotificationsWaiting(), 0u);
}

TEST_F(QueueTest, TheTimerJoinsTheStationNameWithABlankTheShutdownWithAColon) {
  RecordSessions();
  Queue("Test");
  Queue("Test");
  Queue("~");
  Tick();
  // Takes the second entry between two ticks, so both senders are seen to share one read index.
  SendNextMassNotification();
  Tick();
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_EQ(sent_[0].subject, "North Test");
  EXPECT_EQ(sent_[1].subject, "North: Test");
  EXPECT_EQ(sent_[2].subject, "");
  EXPECT_EQ(sent_[0].op, 0);
  EXPECT_EQ(sent_[0].text, "Body");
  EXPECT_EQ(sent_[0].response, "Yes");
  // 300 less 256 leaves 44.
  EXPECT_EQ(sent_[0].lifetime, 300u % 256u);  // kept as an unsigned byte
  EXPECT_TRUE(ui_.Questions().empty());
}

TEST_F(QueueTest, NothingIsQueuedWithoutTheServerTransportOrAFirstName) {
  // Each half breaks one condition while the other holds: first the transport, then the
  // recipient's name.
  settings_->ipServerKind = 0;
  Queue("Test");
  settings_->ipServerKind = 1;
  list_[0].name[0] = '\0';
  Queue("Test");
  EXPECT_EQ(MassNotificationsWaiting(), 0u);
}

TEST_F(QueueTest, NothingIsSentWithoutAUserName) {
  RecordSessions();
  Queue("Test");
  // Cleared after queuing, since the user name matters to sending and not to queuing. The entry
  // must stay in the ring for a later tick.
  settings_->massNotificationUser[0] = '\0';
  Tick();
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(MassNotificationsWaiting(), 1u);
}

TEST_F(QueueTest, WhileAnotherSessionRunsTheEntryWaitsForTheNextTick) {
  RecordSessions();
  Queue("Test");
  // Any window here counts as a running session; none is really started.
  MassNotificationSessionWindow = main_;
  Tick();
  MassNotificationSessionWindow = nullptr;
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(MassNotificationsWaiting(), 1u);
  Tick();
  EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(QueueTest, AFailedSendIsDroppedWarnedOnceAndTheTimerRunsAtAQuarterSecond) {
  RecordSessions();
  // 0 is what a session gives for a refused call, and the timer procedure warns on anything below
  // 1.
  result_ = 0;
  Queue("One");
  Queue("Two");
  // Starts at one second, so the second send after just 250 ms proves that the procedure set its
  // own interval.
  SetTimer(main_, kMassNotificationTimer, 1000, &MassNotificationTimerProc);
  testing_support::AdvanceAndPump(clock_, 1000);  // the first at 1 s
  ASSERT_EQ(sent_.size(), 1u);
  testing_support::AdvanceAndPump(clock_, 250);  // the next 250 ms later
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(MassNotificationsWaiting(), 0u);
  // Two warnings, because the first box was closed before the second send failed; the
  // one-at-a-time rule only holds back a warning while another is open.
  ASSERT_EQ(ui_.Questions().size(), 2u);
  EXPECT_EQ(ui_.Questions()[0].text, u"No response from server");
  EXPECT_EQ(ui_.Questions()[0].caption, u"Plexnote");
  KillTimer(main_, kMassNotificationTimer);
}

TEST_F(QueueTest, ASilentServerGivesOneWarningAndOneLogLine) {
  server_.Answer("RID_REGISTER", {testing_support::PlexnoteReply("RID_REGISTER", "<SID>42</SID><UPK>UK7</UPK><E>0</E>")});
  Queue("Test");
  Tick();
  // The countdown starts at 5: five ticks bring it to 0 and the sixth closes the session.
  EXPECT_EQ(ticks_, 6);
  EXPECT_EQ(ui_.Questions().size(), 1u);
  const std::string log = ErrorLog();
  const size_t first = log.find("Plexnote no response from server");
  ASSERT_NE(first, std::string::npos);
  // Searching on from just past the first hit shows that the line was logged once.
  EXPECT_EQ(log.find("Plexnote no response from server", first + 1), std::string::npos);
  EXPECT_NE(log.find("plexnote"), std::string::npos);
}

// The groups saved in base.dat, the one given with the recipient "crew".
class AlarmNoticeTest : public QueueTest {
 protected:
  // Changes one group of the settings in memory and writes the whole record, because alarm notices
  // read the settings last saved. Groups set by earlier calls stay, so several can be saved in
  // turn. A failed assertion leaves this helper alone, not the test that called it.
  void SaveGroup(uint32_t g, uint32_t maskA, uint32_t maskB, const char* first = "crew") {
    MassNotificationGroup& group = settings_->massNotificationGroups[g];
    group.filterMaskA = maskA;
    group.filterMaskB = maskB;
    SetRecipient(group.recipients[0], first, kRecipientGroup);
    group.priority = 'L';
    group.lifetime = 12;
    group.noSnooze = 1;
    platform::CopyToField(group.customResponse, sizeof group.customResponse, "Ack");
    ASSERT_TRUE(platform::WriteFileAtomic(
        DataFile("base.dat"), std::string_view(reinterpret_cast<const char*>(settings_.get()), sizeof(BaseRecord))));
  }
  static SystemLogRecord Record(uint8_t code, uint8_t subCode = 0, uint8_t outOfSync = 0) {
    SystemLogRecord rec{};
    // Nine bytes are the eight characters and the closing null.
    std::memcpy(rec.date, "03/15/26", 9);
    std::memcpy(rec.time, "12:34:56", 9);
    platform::CopyToField(rec.source, 4, "905");
    rec.eventCode = code;
    rec.subCode = subCode;
    rec.outOfSync = outOfSync;
    platform::CopyU16(rec.text, sizeof rec.text, u"Input alarm");
    return rec;
  }
};

TEST_F(AlarmNoticeTest, TheGroupsFilterChoosesTheEvents) {
  struct Case {
    const char* what;
    uint32_t maskA, maskB;
    SystemLogRecord rec;
    const char* first;
    bool queued;
  };
  // Neighbouring cases change one thing at a time, such as the mask bit or the out-of-sync flag,
  // so a failure points at that rule. Codes 97 and 11 stay out even with every mask bit set.
  const Case cases[] = {
      {"input 7 with A31", 1u << 31, 0, Record(82, 7), "crew", true},
      {"input 7 without A31", 1u << 21, 0, Record(82, 7), "crew", false},
      {"input 8 with B0", 0, 1u, Record(82, 8), "crew", true},
      {"16 out of sync with the flag", 1u << 5, 0, Record(16, 0, 1), "crew", true},
      {"16 out of sync without the flag", 1u << 5, 0, Record(16, 0, 0), "crew", false},
      {"an empty first recipient", 0xFFFFFFFFu, 0xFFFFFFFFu, Record(16), "", false},
      {"code 97", 0xFFFFFFFFu, 0xFFFFFFFFu, Record(97), "crew", false},
      {"code 11", 0xFFFFFFFFu, 0xFFFFFFFFu, Record(11), "crew", false},
      {"system message", 1u << 16, 0, Record(0), "crew", true},
  };
  for (const Case& c : cases) {
    // Without this, entries of earlier cases would add to the count.
    ClearMassNotificationRing();
    SaveGroup(4, c.maskA, c.maskB, c.first);
    plexnote::QueueAlarmMassNotification(c.rec);
    EXPECT_EQ(MassNotificationsWaiting(), c.queued ? 1u : 0u) << c.what;
  }
}

TEST_F(AlarmNoticeTest, TheNoticeTellsTheUnitAndCarriesTheGroupsSettings) {
  RecordSessions();
  // Two groups with the same filter must each get a notice of their own.
  SaveGroup(2, 1u << 16, 0);
  SaveGroup(7, 1u << 16, 0);
  ::QueueAlarmMassNotification(Record(0));  // through the notice table
  EXPECT_EQ(MassNotificationsWaiting(), 2u);
  Tick();
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].text,
            "Unit Number: 905\r\nName: North\r\nAddress: \r\nDescription: Input alarm\r\nDate: 03/15/26\r\nTime: "
            "12:34:56\r\n");
  // The station's name and a blank come from the timer's send, the rest from the notice, whose
  // format ends in a blank.
  EXPECT_EQ(sent_[0].subject, "North Unit 905 Input alarm ");
  EXPECT_EQ(sent_[0].firstRecipient, "crew");
  EXPECT_EQ(sent_[0].response, "Ack");
  EXPECT_EQ(sent_[0].lifetime, 12u);
}

TEST_F(AlarmNoticeTest, ARaisedSystemAlarmReachesTheServerForItsGroups) {
  ScriptServer();
  // Both masks are 0, so the group is reached through the alarm's groupFlags[3] and not through an
  // event filter.
  SaveGroup(3, 0, 0);
  SetRecipient(settings_->massNotificationGroups[3].recipients[0], "g2", kRecipientGroup);
  auto def = std::make_unique<SystemAlarmDefinition>();
  std::memset(def.get(), 0, sizeof(SystemAlarmDefinition));
  platform::CopyU16(def->name, 256, u"Flood");
  def->groupFlags[3] = 1;
  auto status = std::make_unique<SystemAlarmStatus>();
  std::memset(status.get(), 0, sizeof(SystemAlarmStatus));
  SendSystemAlarmMassNotification(*def, *status, 6, 0);
  // Checked before the tick, so a failure to queue is told apart from a failure to send.
  ASSERT_EQ(MassNotificationsWaiting(), 1u);
  Tick();
  const auto cm = server_.WaitForRequest("RID_CREATEUSER_PLEX_NOTE");
  ASSERT_TRUE(cm);
  EXPECT_EQ(testing_support::RequestElement(*cm, "T"), "G 8" + kSep);
  EXPECT_TRUE(server_.WaitForRequest("RID_SEND_PLEX_NOTE"));  // sent as the session ends, maybe not read yet
  EXPECT_EQ(server_.CountRequests("RID_SEND_PLEX_NOTE"), 1u);
  EXPECT_TRUE(ui_.Questions().empty());
  EXPECT_EQ(ErrorLog().find("Pl3x"), std::string::npos);
}

}  // namespace
