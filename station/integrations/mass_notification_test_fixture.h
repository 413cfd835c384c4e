// Test fixture of the mass-notification queue and session: the logs'
// temporary station with the station named "North", transport 1, a login
// to the Plexnote server fixture, the ring emptied, and a session runner
// that runs each session over a window of its own, handing the library's
// notifications on as they are posted and moving the fake clock one second
// (the session's tick) whenever nothing more arrives for 250 ms.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/mass_notification_request.h"
#include "station/core/notice_table.h"
#include "station/core/stored_secrets.h"
#include "station/integrations/email.h"
#include "station/integrations/mass_notification_queue.h"
#include "station/integrations/mass_notification_session.h"
#include "station/integrations/notify_settings.h"
#include "station/logs/logs_test_fixture.h"
#include "tests/support/mass_notification_server.h"
#include "tests/support/message_pump.h"
#include "tests/support/scripted_ui.h"

class PlexnoteTest : public LogsTest {
 protected:
  static inline const std::string kSep = "%c2%b1";
  static inline const char* kPassword = "Pl3x!secret";

  void SetUp() override {
    LogsTest::SetUp();
    platform::SetUiThread();
    platform::CopyToField(settings_->stationName, 50, "North");
    settings_->ipServerKind = 1;
    platform::CopyToField(settings_->massNotificationUser, 256, "station");
    platform::CopyToField(settings_->serverAddressText, 50, server_.address());
    ProtectStoredSecrets();
    ASSERT_TRUE(StoreSettingsSecret(*settings_, SettingsSecret::kMassNotificationPassword, kPassword));
    ClearMassNotificationRing();
    ForgetNotifySettings();
    current_ = this;
    SetMassNotificationSessionRunner(&PumpedSession);
    RegisterNoticeSenders();
  }
  void TearDown() override {
    SetNoticeTable(nullptr);
    SetMassNotificationSessionRunner(nullptr);
    current_ = nullptr;
    ClearMassNotificationRing();
    ForgetNotifySettings();
    LogsTest::TearDown();
  }

  // The login answered with session 42, the user and group lists, and the
  // creation of message M77.
  void ScriptServer() {
    server_.Answer("RID_REGISTER", {testing_support::PlexnoteReply("RID_REGISTER", "<SID>42</SID><UPK>UK7</UPK><E>0</E>")});
    server_.Answer("RID_GET_USER_LIST",
                   {testing_support::PlexnoteReply("RID_GET_USER_LIST", "<UN>bob" + kSep + "ann</UN><DN>" + kSep +
                                                                            "Ann</DN><UL>11" + kSep + "12" + kSep +
                                                                            "</UL>")});
    server_.Answer("RID_GET_GROUP_LIST", {testing_support::PlexnoteReply(
                                             "RID_GET_GROUP_LIST", "<GN>g1" + kSep + "g2</GN><GL>7" + kSep + "8" + kSep + "</GL>")});
    server_.Answer("RID_CREATEUSER_PLEX_NOTE",
                   {testing_support::PlexnoteReply("RID_CREATEUSER_PLEX_NOTE", "<MPK>M77</MPK>")});
  }

  // The commands the server received, in order.
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    for (const std::string& r : server_.Requests()) out.push_back(testing_support::RequestElement(r, "CMD").value_or("?"));
    return out;
  }

  static void SetRecipient(MassNotificationRecipient& r, const char* name, uint32_t kind) {
    platform::CopyToField(r.name, sizeof r.name, name);
    r.id = kind;
  }

  // The session runner of the tests.
  static int32_t PumpedSession(HWND, MassNotificationRequest* request) {
    PlexnoteTest& t = *current_;
    bool ended = false;
    int32_t result = 0;
    HWND window = platform::CreateWindowHandle(
        [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return MassNotificationSessionMessage(h, m, w, l); });
    ++t.sessions_;
    t.ticks_ = 0;
    if (!BeginMassNotificationSession(window, request, [&](int32_t value) {
          ended = true;
          result = value;
        })) {
      platform::DestroyWindowHandle(window);
      return -1;
    }
    while (!ended && t.ticks_ < 300) {
      // A tick only after 250 ms in which nothing was posted: an exchange
      // that is still going on, however slowly, never costs a tick.
      t.waiter_.PumpUntilQuiet([&] { return ended; }, 250);
      if (ended) break;
      testing_support::AdvanceAndPump(t.clock_, 1000);
      ++t.ticks_;
    }
    MassNotificationSessionMessage(window, WM_DESTROY, 0, 0);
    platform::DestroyWindowHandle(window);
    return result;
  }

  static inline PlexnoteTest* current_ = nullptr;
  testing_support::MassNotificationServer server_;
  testing_support::PostedMessageWaiter waiter_;
  testing_support::ScriptedUi ui_;
  int sessions_ = 0;
  int ticks_ = 0;
};
