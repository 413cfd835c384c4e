// Mass-notification notices of the whole program, headless: a server station
// on transport 1 whose first notification group chooses "System Message"
// sends the line that a REST "activatehotkey" request logs (event 0) to the
// Plexnote server fixture through the real XML client library: timer 6 takes
// the notice from the queue and one session logs in, creates and releases it.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "tests/e2e/notice_station.h"
#include "tests/support/mass_notification_server.h"

namespace {

using testing_support::PlexnoteReply;
using testing_support::RequestElement;

const std::string kSep = "%c2%b1";

// The text of a URL-coded field (ASCII only).
std::string Decoded(const std::string& coded) {
  std::string out;
  for (size_t i = 0; i < coded.size(); ++i) {
    if (coded[i] == '%' && i + 2 < coded.size()) {
      out += static_cast<char>(std::stoi(coded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += coded[i];
    }
  }
  return out;
}

class PlexnoteE2eTest : public e2e::NoticeStationTest {
 protected:
  void Prepare() {
    NoticeStationTest::Prepare([&](BaseRecord& b) {
      b.ipServerKind = 1;
      platform::CopyToField(b.serverAddressText, sizeof b.serverAddressText, server_.address());
      platform::CopyToField(b.massNotificationUser, sizeof b.massNotificationUser, "station");
      platform::CopyToField(b.massNotificationPassword, sizeof b.massNotificationPassword, "Pl3x-secret");
      MassNotificationGroup& g = b.massNotificationGroups[0];
      g.filterMaskA = e2e::kSystemMessageBit;
      g.filterMaskB = 0;
      platform::CopyToField(g.recipients[0].name, sizeof g.recipients[0].name, "g2");
      g.recipients[0].id = 189;
      g.priority = 'H';
      g.lifetime = 2;
    });
    server_.Answer("RID_REGISTER", {PlexnoteReply("RID_REGISTER", "<SID>42</SID><UPK>UK7</UPK><E>0</E>")});
    server_.Answer("RID_GET_USER_LIST",
                   {PlexnoteReply("RID_GET_USER_LIST", "<UN>bob</UN><DN>Bob</DN><UL>11" + kSep + "</UL>")});
    server_.Answer("RID_GET_GROUP_LIST",
                   {PlexnoteReply("RID_GET_GROUP_LIST", "<GN>g1" + kSep + "g2</GN><GL>7" + kSep + "8" + kSep + "</GL>")});
    server_.Answer("RID_CREATEUSER_PLEX_NOTE", {PlexnoteReply("RID_CREATEUSER_PLEX_NOTE", "<MPK>M77</MPK>")});
  }

  // The station's error log, for a failure's message.
  std::string ErrorLogText() const {
    std::string all;
    const std::string folder = platform::JoinPath(root_.path(), "Calvorn/Varnett/logs");
    for (const std::string& name : platform::ListFiles(folder, "*")) {
      all += e2e::ReadText(platform::JoinPath(folder, name));
    }
    return all;
  }

  testing_support::MassNotificationServer server_;
};

TEST_F(PlexnoteE2eTest, TheLineARestHotKeyRequestLogsReachesTheServerForTheGroup) {
  Prepare();
  Start();
  const std::string reply = ActivateHotKeyOverRest();
  ASSERT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
  const auto cm = server_.WaitForRequest("RID_CREATEUSER_PLEX_NOTE", 0, e2e::kWaitMs);
  ASSERT_TRUE(cm) << station_.Output() << server_.Requests().size() << " requests; errors: " << ErrorLogText();
  EXPECT_EQ(RequestElement(*cm, "T"), "G 8" + kSep);
  // The body travels URL-coded.
  const std::string body = Decoded(RequestElement(*cm, "B").value_or(""));
  EXPECT_EQ(body.rfind("Unit Number: 901\r\nName: North\r\n", 0), 0u) << body;
  EXPECT_TRUE(server_.WaitForRequest("RID_SEND_PLEX_NOTE", 0, e2e::kWaitMs)) << station_.Output();
  station_.StopAndCheck();
}

}  // namespace
