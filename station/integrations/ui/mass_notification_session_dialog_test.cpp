/*
 * Runs mass-notification sessions against a scripted server and checks their result codes, the
 * recipient list and the session dialog. The library's dialogs are modal and would block the test,
 * so a timer helper answers them from inside their own event loop. The fixture scripts the
 * server's replies and lends its recipient array to the requests. The last test withdraws the
 * replies to hold the login back until the session dialog is on screen.
 */
#include "station/integrations/ui/mass_notification_session_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

#include "station/core/ui/widget_test_fixture.h"
#include "station/integrations/mass_notification_test_fixture.h"

namespace {

using testing_support::PlexnoteReply;

// The library's own dialogs, answered as soon as they are up.
class LibraryDialogAnswer {
 public:
  // Looks every 5 ms for the active modal dialog. The timer keeps firing inside that dialog's
  // nested loop, which is what lets a blocked test go on. Dialog 175 is the session's own box and
  // is passed over.
  explicit LibraryDialogAnswer(std::function<void(QDialog&)> answer) : answer_(std::move(answer)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (d == nullptr || d->objectName() == "175") return;
      answered_ = true;
      answer_(*d);
    });
    timer_.start();
  }
  bool answered() const { return answered_; }

 private:
  std::function<void(QDialog&)> answer_;
  QTimer timer_;
  bool answered_ = false;
};

// ASSERT_NE leaves only this helper: a missing button fails the test without a click through a
// null pointer.
void Click(QDialog& d, const char* id) {
  auto* b = d.findChild<QPushButton*>(id);
  ASSERT_NE(b, nullptr) << id;
  b->click();
}

class SessionDialogTest : public PlexnoteTest {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    PlexnoteTest::SetUp();
    ScriptServer();
    server_.Answer("RID_GET_TEMPLATES",
                   {PlexnoteReply("RID_GET_TEMPLATES", "<N>Evac" + kSep + "Fire</N><TL>1" + kSep + "2" + kSep + "</TL>")});
    server_.Answer("RID_GET_CUSTOM_RESPONSE_LIST",
                   {PlexnoteReply("RID_GET_CUSTOM_RESPONSE_LIST", "<CRN>Yes" + kSep + "No</CRN>")});
    list_ = std::make_unique<MassNotificationRecipient[]>(kMassNotificationRecipients);
    // An empty name ends the list, so zeroed memory is a list without recipients.
    std::memset(list_.get(), 0, kMassNotificationRecipients * sizeof(MassNotificationRecipient));
  }
  void TearDown() override {
    SetMassNotificationSessionFocuser(nullptr);
    PlexnoteTest::TearDown();
  }
  // The request points at the fixture's array, so a session that changes the recipients changes
  // list_ itself.
  MassNotificationRequest Request(uint8_t op) const {
    return MassNotificationRequest{op, 'M', "", "", list_.get(), 0, 0, nullptr, ""};
  }

  std::unique_ptr<MassNotificationRecipient[]> list_;
};

TEST_F(SessionDialogTest, ComposingCancelledEndsAtOnceWithZeroAndNoWarning) {
  LibraryDialogAnswer cancel([](QDialog& d) { Click(d, "2"); });
  EXPECT_EQ(FetchMassNotificationRecipients(), 0);
  EXPECT_TRUE(cancel.answered());
  EXPECT_TRUE(ui_.Questions().empty());
  EXPECT_EQ(ticks_, 0);
  EXPECT_EQ(ErrorLog().find("no response"), std::string::npos);
}

// The server is given no reply that confirms the creation, so the session gives up after six ticks
// with the unconfirmed result, though the request did reach the server.
TEST_F(SessionDialogTest, AComposedMessageWhoseCreationNeverComesEndsWithEightyFive) {
  LibraryDialogAnswer send([](QDialog& d) {
    // The template box is found by its content: only a combo box that offers "Evac" is changed.
    for (QComboBox* box : d.findChildren<QComboBox*>()) {
      const int evac = box->findText("Evac");
      if (evac >= 0) box->setCurrentIndex(evac);
    }
    Click(d, "1");
  });
  MassNotificationRequest request = Request(kSessionCompose);
  EXPECT_EQ(RunMassNotificationSession(nullptr, &request), kSessionComposedUnconfirmed);
  EXPECT_EQ(ticks_, 6);
  EXPECT_TRUE(server_.WaitForRequest("RID_SEND_TEMPLATE:"));
}

// The group is put in before the user. After OK the user must stand first, each name must keep its
// kind, and an empty third name must end the list.
TEST_F(SessionDialogTest, ChoosingRefillsTheCallersListUsersFirst) {
  SetRecipient(list_[0], "g1", kRecipientGroup);
  SetRecipient(list_[1], "bob", kRecipientUser);
  LibraryDialogAnswer ok([](QDialog& d) { Click(d, "1019"); });
  MassNotificationRequest request = Request(kSessionChoose);
  EXPECT_GT(RunMassNotificationSession(nullptr, &request), 0);
  EXPECT_TRUE(ok.answered());
  EXPECT_STREQ(list_[0].name, "bob");
  EXPECT_EQ(list_[0].id, kRecipientUser);
  EXPECT_STREQ(list_[1].name, "g1");
  EXPECT_EQ(list_[1].id, kRecipientGroup);
  EXPECT_EQ(list_[2].name[0], '\0');
}

TEST_F(SessionDialogTest, TheDialogRunsTheSessionModallyWhileTheStationsMessagesFlow) {
  // The station's loop hands the library's notifications on in the shell;
  // here a timer does it.
  QTimer pump;
  pump.setInterval(2);
  QObject::connect(&pump, &QTimer::timeout, [] { platform::PumpMessages(); });
  pump.start();
  // The login is answered only once the dialog shows.
  server_.ClearAnswers();
  QString caption;
  QTimer look;
  look.setInterval(1);
  QObject::connect(&look, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    // Replies once only: dialog 175 must be active and the login request must have arrived, and a
    // caption already taken stops any later tick.
    if (!caption.isEmpty() || w == nullptr || w->objectName() != "175" || server_.CountRequests("RID_REGISTER") == 0) {
      return;
    }
    caption = w->windowTitle();
    // Sent from the timer while the dialog's modal loop runs, so the session can only finish if
    // that loop lets the library's notifications through.
    server_.SendRaw(PlexnoteReply("RID_REGISTER", "<SID>42</SID><UPK>UK7</UPK><E>0</E>"));
  });
  look.start();
  MassNotificationRequest test = Request(kSessionTestLogin);
  EXPECT_GT(MassNotificationSessionDialogProc(nullptr, &test), 0);
  EXPECT_EQ(caption, "Communicating with Plexnote");
  MassNotificationRequest silence = Request(kSessionSilence);
  EXPECT_EQ(MassNotificationSessionDialogProc(nullptr, &silence), 0);
  // Both dialogs are gone by now, and no session window may be left registered.
  EXPECT_EQ(MassNotificationSessionWindow, nullptr);
}

}  // namespace
