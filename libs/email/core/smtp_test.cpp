// The SMTP client's dialogue against a scripted peer: how replies are read,
// time-outs, refusals, EHLO and HELO, and the body's dot transparency.
#include "libs/email/core/smtp.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/scripted_socket_peer.h"

namespace {

using Peer = testing_support::ScriptedSocketPeer;

// Used as the client's third constructor argument throughout, and also as the fourth, the reply
// time-out, where a peer may fall silent, so such a case costs about 200 ms. Tests that need a
// reply to arrive pass 5000 instead.
constexpr uint32_t kShortMs = 200;

// With a start position of 0, rfind can match only at the beginning of s and does not scan the
// rest.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

TEST(SmtpClientTest, SplitAndMultiLineRepliesAreReadWhole) {
  // The greeting's last line is cut inside its code, "22" and then "0 ready", and the first line's
  // "220-" announces more to come. EHLO may go out only after "220 ready" is complete. The EHLO
  // reply is split as well, there between whole lines.
  Peer peer({Peer::Send("220-mail.test ESMTP\r\n"), Peer::Send("22"), Peer::Send("0 ready\r\n"), Peer::ReadLine(),
             Peer::Send("250-mail.test\r\n250-SIZE 100\r\n"), Peer::Send("250 HELP\r\n"), Peer::ReadLine(),
             Peer::Send("221 bye\r\n")});
  CSMTP smtp("127.0.0.1", peer.port(), kShortMs, 5000);
  ASSERT_TRUE(smtp.Connect()) << smtp.GetLastErrorText();
  EXPECT_TRUE(smtp.Disconnect());
  // The recorded lines are read after the script has run to its end, so that QUIT is among them.
  ASSERT_TRUE(peer.WaitDone());
  const std::vector<std::string> lines = peer.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(StartsWith(lines[0], "EHLO ")) << lines[0];
  EXPECT_EQ(lines[1], "QUIT");
}

TEST(SmtpClientTest, FailedReplies) {
  const std::string endless(3000, 'x');
  std::string hundredOne;
  // Each of the 101 lines has the "250-" of a reply that goes on, and no closing "250 " line
  // follows.
  for (int i = 0; i < 101; ++i) hundredOne += "250-line\r\n";
  // The first two cases fail at the greeting. The others get past "220 hi", so what fails is the
  // reply to the client's first line. "25" is too short to hold a three-digit code and is reported
  // with code 0.
  struct Case {
    const char* name;
    std::vector<Peer::Step> script;
    const char* error;
  } cases[] = {
      {"554 greeting", {Peer::Send("554 go away\r\n"), Peer::Hold()}, "Server didn't respond."},
      {"silent server", {Peer::Hold()}, "Server didn't respond."},
      {"endless line", {Peer::Send("220 hi\r\n"), Peer::ReadLine(), Peer::Send(endless), Peer::Hold()},
       "Socket Error"},
      {"too many lines", {Peer::Send("220 hi\r\n"), Peer::ReadLine(), Peer::Send(hundredOne), Peer::Hold()},
       "Socket Error"},
      {"short reply", {Peer::Send("220 hi\r\n"), Peer::ReadLine(), Peer::Send("25\r\n"), Peer::Hold()},
       "0:SMTP server error"},
      {"closed", {Peer::Send("220 hi\r\n"), Peer::ReadLine(), Peer::Close()}, "Socket Error"},
  };
  for (Case& c : cases) {
    // The script is moved out of the case, which is why the loop takes cases by non-const
    // reference and can run each one once.
    Peer peer(std::move(c.script));
    CSMTP smtp("127.0.0.1", peer.port(), kShortMs, kShortMs);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(smtp.Connect()) << c.name;
    EXPECT_EQ(smtp.GetLastErrorText(), c.error) << c.name;
    // With both time-outs at 200 ms, three seconds leaves room for a slow machine and still
    // catches a client that waits without end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.name;
    EXPECT_TRUE(peer.WaitDone()) << c.name;
  }
}

// The longest line (1,022 characters and CR LF) is read, one more character
// refused; a line's length counts from its own start, also after others that
// came in the same 1,024-byte read and while it is still unended.
TEST(SmtpClientTest, TheLongestLineCountsFromItsOwnStart) {
  // The length counts the four characters of "250-" but not CR LF, so line(1022) is 1,024 bytes.
  // It must be at least 4, or the unsigned subtraction wraps.
  auto line = [](size_t length) { return "250-" + std::string(length - 4, 'x') + "\r\n"; };
  // In the third reply the first line takes 7 bytes, so a 1,024-byte read ends after 1,017 of the
  // second line's 1,018 characters. Counted from the start of the reply, that line would reach
  // 1,025 and be refused; counted from its own start it is well within 1,022.
  const struct {
    std::string reply;
    bool read;
  } cases[] = {
      {line(1022) + "250 HELP\r\n", true},
      {line(1023) + "250 HELP\r\n", false},
      {"250-a\r\n" + line(1018) + line(100) + "250 HELP\r\n", true},
  };
  for (const auto& c : cases) {
    // The last step waits for what the client does after the reply. No answer to QUIT is scripted,
    // so the result of Disconnect is not checked below.
    Peer peer({Peer::Send("220 ready\r\n"), Peer::ReadLine(), Peer::Send(c.reply), Peer::ReadLine()});
    CSMTP smtp("127.0.0.1", peer.port(), kShortMs, kShortMs);
    EXPECT_EQ(smtp.Connect(), c.read) << c.reply.size() << " " << smtp.GetLastErrorText();
    if (!c.read) EXPECT_EQ(smtp.GetLastErrorText(), "Socket Error") << c.reply.size();
    smtp.Disconnect();
    EXPECT_TRUE(peer.WaitDone()) << c.reply.size();
  }
}

// The client's own socket in this process: the one whose peer is port.
int ClientSocketTo(uint16_t port) {
  // Descriptors that are closed, are no sockets or have no peer make getpeername fail and are
  // passed over. A socket accepted on that port cannot match, since its peer is the client's port.
  // Only descriptors below 1024 are tried.
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port)
      return fd;
  }
  return -1;
}

// Both time-outs of a socket in microseconds, as the system keeps them.
std::pair<long, long> TimeoutsUs(int fd) {
  timeval receive{};
  timeval send{};
  socklen_t length = sizeof receive;
  getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, &length);
  // getsockopt overwrites length with the size it returned, so it is set again before the second
  // call.
  length = sizeof send;
  getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, &length);
  // Seconds and microseconds are joined into one number: 4 s and 500,000 us give 4,500,000. A
  // failed getsockopt leaves the zeros from above.
  return {receive.tv_sec * 1000000L + receive.tv_usec, send.tv_sec * 1000000L + send.tv_usec};
}

// Every connection's socket, the second on the same client as well, has the
// reply time-out as its receive and send time-outs once the client has sent.
TEST(SmtpClientTest, EveryConnectionSendsUnderTheReplyTimeout) {
  // Not a whole number of seconds, so that losing the milliseconds would show: 4500 splits into 4
  // s and 500,000 us.
  constexpr uint32_t kReplyMs = 4500;
  // The system may round a time-out to its own clock tick. The expected pair is therefore read
  // back from a socket given the same value, not computed.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(probe, 0);
  const timeval tv{kReplyMs / 1000, (kReplyMs % 1000) * 1000};
  ASSERT_EQ(setsockopt(probe, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv), 0);
  ASSERT_EQ(setsockopt(probe, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv), 0);
  const std::pair<long, long> expected = TimeoutsUs(probe);
  close(probe);
  // Without this a probe that kept no time-out would read as zero and match a client socket that
  // has none either.
  EXPECT_GT(expected.first, 4000000L);

  // Port 0 only fills the argument; SetServer gives the real port before each Connect. The client
  // lives outside the loop so that the second turn tests a reconnect.
  CSMTP smtp("127.0.0.1", 0, kShortMs, kReplyMs);
  for (int connection = 0; connection < 2; ++connection) {
    Peer peer({Peer::Send("220 ready\r\n"), Peer::ReadLine(), Peer::Send("250 mail.test\r\n"), Peer::ReadLine(),
               Peer::Send("250 ok\r\n"), Peer::ReadLine(), Peer::Send("221 bye\r\n")});
    smtp.SetServer("127.0.0.1", peer.port());
    ASSERT_TRUE(smtp.Connect()) << smtp.GetLastErrorText();
    const int fd = ClientSocketTo(peer.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(TimeoutsUs(fd), expected) << connection;
    CMailMessage message;
    message.From = "a@x.org";
    message.AddRecipient("b@y.org", "");
    EXPECT_FALSE(smtp.SendMail(message));  // the peer ends the mail at its recipient
    // Looked at before Disconnect, while fd still belongs to this connection.
    EXPECT_EQ(TimeoutsUs(fd), expected) << connection;
    smtp.Disconnect();
    ASSERT_TRUE(peer.WaitDone());
  }
}

TEST(SmtpClientTest, RefusedConnectionAndUseWithoutConnection) {
  // Binding a port and closing it again yields a number on which nothing should be listening when
  // Connect runs.
  uint16_t port = 0;
  int fd = testing_support::BindLoopback(SOCK_STREAM, 0, 1, 0, &port);
  testing_support::CloseSocket(fd);
  CSMTP smtp("127.0.0.1", port, kShortMs, kShortMs);
  EXPECT_EQ(smtp.GetLastErrorText(), "OK");
  EXPECT_FALSE(smtp.Connect());
  EXPECT_EQ(smtp.GetLastErrorText(), "Unable to connect to server");
  CMailMessage message;
  // With a recipient in place, the failure below can only come from the missing connection and not
  // from an empty list.
  message.AddRecipient("a@x.org", "");
  EXPECT_FALSE(smtp.SendMail(message));
  EXPECT_EQ(smtp.GetLastErrorText(), "Must be connected");
  EXPECT_TRUE(smtp.Disconnect());
  // A null host leaves the whole setting as it was: port 1 is not taken over either.
  smtp.SetServer(nullptr, 1);
  EXPECT_EQ(smtp.GetServerHost(), "127.0.0.1");
  EXPECT_EQ(smtp.GetPort(), port);
}

TEST(SmtpClientTest, HeloAfterRefusedEhloAndMailWithoutAuthWhenAuthIsNotImplemented) {
  // The replies answer, in order, EHLO, HELO, AUTH LOGIN, MAIL, RCPT, DATA and QUIT.
  Peer peer({Peer::Send("220 hi\r\n"), Peer::ReadLine(), Peer::Send("500 what\r\n"), Peer::ReadLine(),
             Peer::Send("250 ok\r\n"), Peer::ReadLine(), Peer::Send("502 not here\r\n"), Peer::ReadLine(),
             Peer::Send("250 ok\r\n"), Peer::ReadLine(), Peer::Send("550 no such user\r\n"), Peer::ReadLine(),
             Peer::Send("554 no valid recipients\r\n"), Peer::ReadLine(), Peer::Send("221 bye\r\n")});
  CSMTP smtp("127.0.0.1", peer.port(), kShortMs, 5000);
  smtp.SetLogin("user", "secret");
  ASSERT_TRUE(smtp.Connect()) << smtp.GetLastErrorText();
  // Connect succeeds although 502 turned AUTH down; the error text is the only trace of it. A 535
  // to the password, by contrast, fails the Connect in WrongPasswordFailsTheConnect.
  EXPECT_EQ(smtp.GetLastErrorText(), "502:AUTH Failed.");
  CMailMessage message;
  message.From = "a@x.org";
  message.AddRecipient("b@y.org", "");
  EXPECT_FALSE(smtp.SendMail(message));
  // DATA is sent even though the only recipient was refused, so the error text comes from the 554
  // to DATA, while the 550 is kept in RefusedRecipients.
  EXPECT_EQ(smtp.GetLastErrorText(), "554:SMTP server not ready for data");
  ASSERT_EQ(smtp.RefusedRecipients().size(), 1u);
  EXPECT_EQ(smtp.RefusedRecipients()[0].code, 550);
  EXPECT_EQ(smtp.RefusedRecipients()[0].address, "b@y.org");
  EXPECT_TRUE(smtp.Disconnect());
  ASSERT_TRUE(peer.WaitDone());
  const std::vector<std::string> lines = peer.Lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_TRUE(StartsWith(lines[0], "EHLO "));
  EXPECT_TRUE(StartsWith(lines[1], "HELO "));
  EXPECT_EQ(lines[2], "AUTH LOGIN");
  EXPECT_EQ(lines[3], "MAIL From: <a@x.org>");
  EXPECT_EQ(lines[4], "RCPT TO: <b@y.org>");
  EXPECT_EQ(lines[5], "DATA");
  EXPECT_EQ(lines[6], "QUIT");
}

TEST(SmtpClientTest, StartTlsNotOfferedEndsBeforeAnyLogin) {
  Peer peer({Peer::Send("220 hi\r\n"), Peer::ReadLine(), Peer::Send("250-hi\r\n250 AUTH LOGIN\r\n"), Peer::Hold()});
  CSMTP smtp("127.0.0.1", peer.port(), kShortMs, 5000);
  smtp.SetLogin("user", "secret");
  smtp.SetSecurity(SmtpSecurity::kStartTls);
  EXPECT_FALSE(smtp.Connect());
  EXPECT_EQ(smtp.GetLastErrorText(), "STARTTLS not offered");
  ASSERT_TRUE(peer.WaitDone());
  // The one line is the EHLO. The server did offer AUTH LOGIN, yet neither that command nor the
  // login was sent.
  EXPECT_EQ(peer.Lines().size(), 1u);
}

TEST(SmtpClientTest, StartTlsLookedForOnlyInLinesLongEnoughToHoldAKeyword) {
  // A bare "250" line among the EHLO reply's lines names no extension.
  for (const char* reply : {"250-hi\r\n250\r\n", "250-hi\r\n250-\r\n250\r\n", "250-hi\r\n250 \r\n"}) {
    // A keyword would start at offset 4, after the code and its separator. "250" has only 3
    // characters, and "250-" and "250 " end exactly there.
    Peer peer({Peer::Send("220 hi\r\n"), Peer::ReadLine(), Peer::Send(reply), Peer::Hold()});
    CSMTP smtp("127.0.0.1", peer.port(), kShortMs, 5000);
    smtp.SetSecurity(SmtpSecurity::kStartTls);
    EXPECT_FALSE(smtp.Connect()) << reply;
    EXPECT_EQ(smtp.GetLastErrorText(), "STARTTLS not offered") << reply;
    ASSERT_TRUE(peer.WaitDone());
  }
}

TEST(SmtpClientTest, WrongPasswordFailsTheConnect) {
  Peer peer({Peer::Send("220 hi\r\n"), Peer::ReadLine(), Peer::Send("250 ok\r\n"), Peer::ReadLine(),
             Peer::Send("334 VXNlcm5hbWU6\r\n"), Peer::ReadLine(), Peer::Send("334 UGFzc3dvcmQ6\r\n"),
             Peer::ReadLine(), Peer::Send("535 no\r\n"), Peer::Hold()});
  CSMTP smtp("127.0.0.1", peer.port(), kShortMs, 5000);
  smtp.SetLogin("user", "secret");
  EXPECT_FALSE(smtp.Connect());
  EXPECT_EQ(smtp.GetLastErrorText(), "535:Authentication failed.");
  ASSERT_TRUE(peer.WaitDone());
  const std::vector<std::string> lines = peer.Lines();
  ASSERT_EQ(lines.size(), 4u);
  // The answers to the two 334 prompts: first the user name, then the password, each in the Base64
  // form AUTH LOGIN uses.
  EXPECT_EQ(lines[2], "dXNlcg==");
  EXPECT_EQ(lines[3], "c2VjcmV0");
}

TEST(SmtpClientTest, DotTransparency) {
  // A dot is doubled at the start of a line whether or not it stands alone, so ".x" becomes "..x".
  // A bare LF or CR becomes CR LF, which makes the dot in "a\n.\rb" the start of a line too. A dot
  // inside a line stays, and no line end is added to a body without one.
  struct Case {
    const char* body;
    const char* sent;
  } cases[] = {
      {".\r\n", "..\r\n"},
      {"a\r\n.\r\nb", "a\r\n..\r\nb"},
      {"a\r\n.x\r\n..\r\n", "a\r\n..x\r\n...\r\n"},
      {"a\n.\rb\r\n", "a\r\n..\r\nb\r\n"},
      {"x.y", "x.y"},
  };
  for (const Case& c : cases) EXPECT_EQ(CSMTP::EscapeLoneDots(c.body), c.sent) << c.body;
}

}  // namespace
