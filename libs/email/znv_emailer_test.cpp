// The library's exports, loaded by file name as an outside program does,
// against a real SMTP server: logins, attachments, recipients, dots, refused
// header texts and smtp.log; the station's export over STARTTLS and TLS.
#include "libs/email/znv_emailer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libs/email/core/mime_code.h"
#include "platform/dynlib.h"
#include "platform/folders.h"
#include "tests/support/fake_mail_provider.h"
#include "tests/support/smtp_server_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::SmtpServerFixture;

// The members are initialised from top to bottom, so module must stay first: the lookups below
// need it. The function pointers are valid only until the destructor frees the library.
struct Exports {
  HMODULE module = LoadLibrary("ZNV_Emailer.dll");
  ZnvSendMapiMailFn mapi = reinterpret_cast<ZnvSendMapiMailFn>(GetProcAddress(module, "ZNV_SendMAPIMail"));
  ZnvSendSmtpEmailAuthFn auth =
      reinterpret_cast<ZnvSendSmtpEmailAuthFn>(GetProcAddress(module, "ZNV_SendSMTPEmailAuth"));
  ZnvSendSmtpEmailNoAuthFn noAuth =
      reinterpret_cast<ZnvSendSmtpEmailNoAuthFn>(GetProcAddress(module, "ZNV_SendSMTPEmailNoAuth"));
  SendSmtpEmailAuthFn station = reinterpret_cast<SendSmtpEmailAuthFn>(GetProcAddress(module, "SendSMTPEmailAuth"));
  ~Exports() { FreeLibrary(module); }
};

// A file that cannot be opened gives an empty text, so a log that was never written reads as
// having no lines. Binary mode keeps CR LF as it is.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class EmailerTest : public ::testing::Test {
 protected:
  EmailerTest() : server_(SmtpServerFixture::Shared()) {
    // The server is shared by the tests, so mails and logins left by an earlier one are dropped
    // first.
    server_.Clear();
    logs_ = platform::JoinPath(platform::JoinPath(platform::JoinPath(station_.path(), "Calvorn"), "Varnett"), "logs");
    // The library makes no folder for its log, so the fixture has to.
    platform::CreateFolder(logs_);
    log_ = platform::JoinPath(logs_, "smtp.log");
  }

  // These checks stand here and not in the constructor because ASSERT macros return from the
  // function, which a constructor does not allow. A failure in SetUp also keeps the test body from
  // running.
  void SetUp() override {
    ASSERT_NE(lib_.module, nullptr) << platform::LastLoadError();
    ASSERT_TRUE(lib_.mapi && lib_.auth && lib_.noAuth && lib_.station);
  }

  // The messages of the smtp.log lines, each line checked for its form.
  std::vector<std::string> LogMessages() {
    std::vector<std::string> out;
    const std::string text = ReadFile(log_);
    // The first group is the date, time and code line, the second the message, the third the
    // source path. The path may hold no blank, which is how the end of the message is found.
    static const std::regex line(R"((\d\d/\d\d/\d{4} \d\d:\d\d:\d\d \d+ )(.*) (\S*znv_emailer\.cpp))");
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
      std::smatch m;
      const std::string one = text.substr(at, end - at);
      EXPECT_TRUE(std::regex_match(one, m, line)) << one;
      // After a failed match m is empty, and the whole line is returned so that it shows up in the
      // caller's comparison.
      out.push_back(m.size() > 2 ? m[2].str() : one);
    }
    // After the last CR LF nothing may be left; a line written only in part would show here.
    EXPECT_EQ(at, text.size()) << text;
    return out;
  }

  // The order differs from the export's: the recipients come first and the sender last, so that a
  // test names only what it varies.
  int32_t NoAuth(const char* to, const char* subject = "Subject", const char* body = "Body",
                 const char* attachment = nullptr, const char* from = "station@x.org") {
    return lib_.noAuth(server_.plainAddress().c_str(), from, to, subject, body, attachment);
  }

  // Declared before lib_, so the library is unloaded before the temporary station goes away.
  testing_support::TempStation station_;
  SmtpServerFixture& server_;
  Exports lib_;
  std::string logs_;
  std::string log_;
};

TEST_F(EmailerTest, WithLoginTheServerSeesUserAndPasswordAndTheLogNeither) {
  EXPECT_EQ(lib_.auth(server_.authRequiredAddress().c_str(), "station@x.org", "ops@x.org", "S", "B", nullptr,
                      SmtpServerFixture::kUser, SmtpServerFixture::kPassword),
            1);
  ASSERT_TRUE(server_.WaitForMails(1));
  EXPECT_EQ(server_.Mails()[0].recipients, std::vector<std::string>{"ops@x.org"});
  ASSERT_EQ(server_.Logins().size(), 1u);
  EXPECT_EQ(server_.Logins()[0].user, SmtpServerFixture::kUser);
  EXPECT_EQ(server_.Logins()[0].password, SmtpServerFixture::kPassword);

  // The plain address accepts mail without a login but still checks one that is offered, so the
  // wrong password gets a 535.
  EXPECT_EQ(lib_.auth(server_.plainAddress().c_str(), "station@x.org", "ops@x.org", "S", "B", nullptr,
                      SmtpServerFixture::kUser, "wrong-Pa55"),
            0);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"ERROR: 535:Authentication failed."});
  const std::string log = ReadFile(log_);
  EXPECT_EQ(log.find("Pa55"), std::string::npos);
  // AUTH LOGIN carries the password in Base64, so the log is searched for that form as well as for
  // the clear text.
  EXPECT_EQ(log.find(CBase64().Encode("wrong-Pa55")), std::string::npos);
  EXPECT_EQ(log.find(CBase64().Encode(SmtpServerFixture::kPassword)), std::string::npos);
}

TEST_F(EmailerTest, WithoutLoginNoAuthIsSentAndAServerThatRequiresOneRefuses) {
  EXPECT_EQ(NoAuth("ops@x.org"), 1);
  ASSERT_TRUE(server_.WaitForMails(1));
  EXPECT_EQ(server_.Mails()[0].from, "station@x.org");
  EXPECT_EQ(lib_.noAuth(server_.authRequiredAddress().c_str(), "station@x.org", "ops@x.org", "S", "B", nullptr), 0);
  // WaitForMails can wait only for something that arrives. Where a test claims that nothing did,
  // it calls Sync before looking.
  ASSERT_TRUE(server_.Sync());
  EXPECT_TRUE(server_.Logins().empty());
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"ERROR: 530:SMTP server error"});
}

TEST_F(EmailerTest, AttachmentArrivesAsTheFilesBytes) {
  testing_support::TempFolder folder;
  const std::string path = folder.File("field report.bin");
  std::string bytes;
  // Since 7 and 256 share no factor, the first 256 steps give every byte value once, NUL, CR and
  // LF included. The 300 bytes make 400 Base64 characters, more than fit on one 76-character MIME
  // line.
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>((i * 7 + 0x80) & 0xFF));
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is sent.
  std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_EQ(NoAuth("ops@x.org", "S", "See attached", path.c_str()), 1);
  // An empty path means no attachment, just as null does; this mail arrives with its text part
  // alone.
  EXPECT_EQ(NoAuth("ops@x.org", "S", "No attachment", ""), 1);
  ASSERT_TRUE(server_.WaitForMails(2));
  const std::vector<SmtpServerFixture::Part> parts = server_.Mails()[0].parts;
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].contentType, "text/plain");
  EXPECT_EQ(parts[0].payload, "See attached");  // the line end before a boundary is the boundary's
  EXPECT_EQ(parts[1].contentType, "application/octet-stream");
  EXPECT_EQ(parts[1].fileName, "field report.bin");
  EXPECT_EQ(parts[1].payload, bytes);
  EXPECT_EQ(server_.Mails()[1].parts.size(), 1u);
}

// One accepted recipient is enough for a result of 1, and the refused one is then found only in
// the log. An address with no closing ">" gives no recipient at all, and the call fails.
TEST_F(EmailerTest, RecipientLists) {
  struct Case {
    const char* list;
    int32_t result;
    std::vector<std::string> delivered;
    std::vector<std::string> log;
  } cases[] = {
      {"a@x.org;b@y.org", 1, {"a@x.org", "b@y.org"}, {}},
      {"Ann Lee <ann@x.org>", 1, {"ann@x.org"}, {}},
      {"ok@x.org;refused@x.org", 1, {"ok@x.org"}, {"ERROR: 550:Recipient refused <refused@x.org>"}},
      {"Ann <ann@x.org", 0, {}, {"ERROR: No Recipients"}},
  };
  for (const Case& c : cases) {
    server_.Clear();
    // Each case starts without a log, so the comparison below sees only its own lines.
    std::remove(log_.c_str());
    EXPECT_EQ(NoAuth(c.list), c.result) << c.list;
    ASSERT_TRUE(server_.Sync());
    if (c.result == 1) {
      ASSERT_EQ(server_.Mails().size(), 1u) << c.list;
      EXPECT_EQ(server_.Mails()[0].recipients, c.delivered) << c.list;
    } else {
      EXPECT_TRUE(server_.Mails().empty()) << c.list;
    }
    EXPECT_EQ(LogMessages(), c.log) << c.list;
  }
}

TEST_F(EmailerTest, DotLinesArriveAsSent) {
  // Sent undoubled, the lone dot would end the mail after "first". The client doubles each leading
  // dot and the server takes one off again, so the lines ".", ".x" and ".." must come back
  // unchanged.
  EXPECT_EQ(NoAuth("ops@x.org", "S", "first\r\n.\r\n.x\r\n..\r\nlast"), 1);
  ASSERT_TRUE(server_.WaitForMails(1));
  ASSERT_FALSE(server_.Mails()[0].parts.empty());
  EXPECT_EQ(server_.Mails()[0].parts[0].payload, "first\r\n.\r\n.x\r\n..\r\nlast");
}

TEST_F(EmailerTest, HeaderTextWithLineBreaksIsRefusedBeforeAnyConnection) {
  testing_support::TempFolder folder;
  // Each row puts a line break into one text: sender, address, display name, subject or file name.
  // CR LF, a bare LF and a bare CR all occur.
  struct Case {
    const char* from;
    const char* to;
    const char* subject;
    std::string attachment;
  } cases[] = {
      {"a@x.org\r\nBcc: evil@y.org", "ops@x.org", "S", ""},
      {"a@x.org", "ops@x.org\nBcc: evil@y.org", "S", ""},
      {"a@x.org", "Ops\r <ops@x.org>", "S", ""},
      {"a@x.org", "ops@x.org", "S\r\nBcc: evil@y.org", ""},
      {"a@x.org", "ops@x.org", "S", folder.File("a\nb.txt")},
  };
  // The attachment is created so that its name, and not a missing file, is the reason for the
  // refusal. Rows without one just write a spare file.
  for (const Case& c : cases) std::ofstream(c.attachment.empty() ? folder.File("x") : c.attachment) << "x";
  for (const Case& c : cases) {
    std::remove(log_.c_str());
    EXPECT_EQ(NoAuth(c.to, c.subject, "Body", c.attachment.c_str(), c.from), 0) << c.from << c.to << c.subject;
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"ERROR: Invalid header text"});
  }
  ASSERT_TRUE(server_.Sync());
  EXPECT_TRUE(server_.Mails().empty());
}

TEST_F(EmailerTest, MissingArgumentsFailWithoutALogLine) {
  const char* s = server_.plainAddress().c_str();
  EXPECT_EQ(lib_.noAuth(s, "a@x.org", "ops@x.org", "", "Body", nullptr), 0);
  EXPECT_EQ(lib_.noAuth(s, "a@x.org", "ops@x.org", "S", "", nullptr), 0);
  EXPECT_EQ(lib_.noAuth(nullptr, "a@x.org", "ops@x.org", "S", "B", nullptr), 0);
  EXPECT_EQ(lib_.auth(s, "a@x.org", "ops@x.org", "S", "B", nullptr, "user", ""), 0);
  EXPECT_EQ(lib_.auth(s, "a@x.org", "ops@x.org", "S", "B", nullptr, nullptr, "pw"), 0);
  ASSERT_TRUE(server_.Sync());
  EXPECT_TRUE(server_.Mails().empty());
  // The first log line creates the file, so a file that cannot be opened shows that none was
  // written.
  EXPECT_FALSE(std::ifstream(log_).good());
}

TEST_F(EmailerTest, RefusedConnectionAndTheLogLimit) {
  // Nothing listens on this address of the program's own range.
  std::string closed = server_.plainAddress();
  closed.replace(0, 6, "127.27");
  // The two sizes lie on either side of the limit: one byte above it the old text is cut away, at
  // the limit all of it stays.
  struct Case {
    size_t before;
    size_t kept;
  } cases[] = {{1'000'001, 0}, {1'000'000, 1'000'000}};
  for (const Case& c : cases) {
    { std::ofstream(log_, std::ios::binary) << std::string(c.before, 'z'); }
    EXPECT_EQ(lib_.noAuth(closed.c_str(), "a@x.org", "ops@x.org", "S", "B", nullptr), 0);
    const std::string text = ReadFile(log_);
    ASSERT_GT(text.size(), c.kept);
    // The first character that is not 'z' is where the new line begins: at 0 after a cut, at
    // 1,000,000 behind the kept text.
    EXPECT_EQ(text.find_first_not_of('z'), c.kept) << c.before;
    EXPECT_NE(text.find(" ERROR: Unable to connect to server "), std::string::npos);
    // The first CR LF is also the end of the file, so exactly one line was added.
    EXPECT_EQ(text.find("\r\n"), text.size() - 2);
  }
}

TEST_F(EmailerTest, CallsAtOnceLoseNoLogLine) {
  std::string closed = server_.plainAddress();
  closed.replace(0, 6, "127.27");
  constexpr int kCalls = 20;
  auto send = [&] {
    for (int i = 0; i < kCalls; ++i) lib_.noAuth(closed.c_str(), "a@x.org", "ops@x.org", "S", "B", nullptr);
  };
  // Two threads make 20 calls each through the same loaded library, so 40 lines are expected.
  // LogMessages checks the form of each, which would also show lines written into one another.
  std::thread other(send);
  send();
  other.join();
  EXPECT_EQ(LogMessages(), std::vector<std::string>(2 * kCalls, "ERROR: Unable to connect to server"));
}

TEST_F(EmailerTest, WithoutTheLogsFolderNothingIsLogged) {
  // rmdir removes only an empty folder, so a log file has to go first; it is no matter if there is
  // none.
  std::remove(log_.c_str());
  ASSERT_EQ(::rmdir(logs_.c_str()), 0);
  // The unclosed address makes the call fail at a point where it does try to log.
  EXPECT_EQ(NoAuth("Ann <ann@x.org"), 0);
  EXPECT_FALSE(std::ifstream(log_).good());
  struct stat st{};
  EXPECT_NE(::stat(logs_.c_str(), &st), 0);
}

TEST_F(EmailerTest, MapiExport) {
  // No mail provider is set up yet, so the logon fails; the fake one below serves the calls after
  // it.
  EXPECT_EQ(lib_.mapi("", "ops@x.org", "S", "B"), 0);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"ERROR: MAPI Error Logging Onto Server."});
  testing_support::FakeMailProvider provider;
  EXPECT_EQ(lib_.mapi("Station", "a@x.org;b@y.org", "S", "B"), 1);
  ASSERT_EQ(provider.sent.size(), 1u);
  ASSERT_EQ(provider.sent[0].recipients.size(), 1u);
  // The MAPI export passes the list on as one recipient, where the SMTP exports would split it at
  // the semicolon.
  EXPECT_EQ(provider.sent[0].recipients[0].name, "a@x.org;b@y.org");
  EXPECT_EQ(provider.logoffs, 1);
  provider.sendResult = 2;
  EXPECT_EQ(lib_.mapi("Station", "a@x.org", "S", "B"), 0);
  // The log still holds the logon failure from the start of the test, so only the last line is
  // compared.
  EXPECT_EQ(LogMessages().back(), "ERROR: MAPI Error Sending Mail.");
}

// Points SSL_CERT_FILE, which OpenSSL reads for its default trusted certificates, at the test
// server's authority for the length of each test. The old value is copied before setenv, which may
// overwrite what getenv returned, and hadCertFile_ tells an unset variable from an empty one when
// it is put back.
class StationExportTest : public EmailerTest {
 protected:
  StationExportTest() {
    const char* old = std::getenv("SSL_CERT_FILE");
    if (old != nullptr) oldCertFile_ = old;
    hadCertFile_ = old != nullptr;
    setenv("SSL_CERT_FILE", server_.CaFile().c_str(), 1);
  }
  ~StationExportTest() override {
    if (hadCertFile_) setenv("SSL_CERT_FILE", oldCertFile_.c_str(), 1);
    else unsetenv("SSL_CERT_FILE");
  }

  int32_t Send(int32_t port, int32_t security, int32_t authentication = 1) {
    // A non-empty mark, so that an empty text afterwards proves that the export wrote it.
    error_[0] = 'x';
    return lib_.station(server_.plainAddress().c_str(), "station@x.org", "ops@x.org", "Station: Unit 005 Alarm ",
                        "Unit Number:  005\r\n", nullptr, SmtpServerFixture::kUser, SmtpServerFixture::kPassword,
                        port, authentication, security, error_);
  }

  char error_[256] = {};
  std::string oldCertFile_;
  bool hadCertFile_ = false;
};

TEST_F(StationExportTest, StartTlsAndTlsFromTheConnect) {
  EXPECT_EQ(Send(SmtpServerFixture::kStartTlsPort, 1), 0) << error_;
  EXPECT_STREQ(error_, "");
  EXPECT_EQ(Send(SmtpServerFixture::kTlsPort, 2), 0) << error_;
  EXPECT_EQ(Send(SmtpServerFixture::kPlainPort, 0, 0), 0) << error_;
  ASSERT_TRUE(server_.WaitForMails(3));
  EXPECT_EQ(server_.Mails()[0].recipients, std::vector<std::string>{"ops@x.org"});
  // Three mails but two logins: the plain one was sent with authentication 0, so its user and
  // password were not used.
  ASSERT_EQ(server_.Logins().size(), 2u);
  EXPECT_TRUE(server_.Logins()[0].accepted);
  EXPECT_TRUE(server_.Logins()[1].accepted);
  // This export reports through error_ alone and writes no smtp.log.
  EXPECT_FALSE(std::ifstream(log_).good());
}

TEST_F(StationExportTest, UncheckedServersGetNoLogin) {
  // The first two servers are checked against an authority that did not sign them; the third has a
  // trusted one but the wrong host name. In the last, STARTTLS is asked of a server without it,
  // and the call fails instead of going on in the clear.
  struct Case {
    const char* name;
    const char* caFile;
    int32_t port;
    int32_t security;
    const char* error;
  } cases[] = {
      {"untrusted", "other", SmtpServerFixture::kStartTlsPort, 1, "TLS negotiation failed"},
      {"untrusted TLS", "other", SmtpServerFixture::kTlsPort, 2, "TLS negotiation failed"},
      {"wrong host", "ca", SmtpServerFixture::kWrongHostTlsPort, 2, "TLS negotiation failed"},
      {"no STARTTLS", "ca", SmtpServerFixture::kPlainPort, 1, "STARTTLS not offered"},
  };
  for (const Case& c : cases) {
    const std::string ca = std::string(c.caFile) == "ca" ? server_.CaFile() : server_.OtherCaFile();
    // Set anew for each case; the fixture's destructor puts back the value from before the test.
    setenv("SSL_CERT_FILE", ca.c_str(), 1);
    EXPECT_NE(Send(c.port, c.security), 0) << c.name;
    EXPECT_STREQ(error_, c.error) << c.name;
  }
  ASSERT_TRUE(server_.Sync());
  // Send asks for a login by default, so each case had one to give, and the server must have seen
  // none of them.
  EXPECT_TRUE(server_.Logins().empty());
  EXPECT_TRUE(server_.Mails().empty());
}

// The values lie just outside the ranges: 0 and 65536 for the port, 3 for the security.
TEST_F(StationExportTest, ArgumentsAreChecked) {
  EXPECT_NE(Send(0, 0), 0);
  EXPECT_STREQ(error_, "Invalid port");
  EXPECT_NE(Send(65536, 0), 0);
  EXPECT_NE(Send(25, 3), 0);
  EXPECT_STREQ(error_, "Invalid security");
  EXPECT_NE(lib_.station(server_.plainAddress().c_str(), "a@x.org", "ops@x.org", "S\nBcc: x@y.org", "B", nullptr, "",
                         "", 25, 0, 0, error_),
            0);
  EXPECT_STREQ(error_, "Invalid header text");
  EXPECT_NE(lib_.station(server_.plainAddress().c_str(), "a@x.org", "refused@x.org", "S", "B", nullptr, "", "", 25,
                         0, 0, error_),
            0);
  // The refused recipient does not end the dialogue: DATA still follows, and the server's 503 to
  // it is the text returned. The refusal itself is not reported by this export.
  EXPECT_STREQ(error_, "503:SMTP server not ready for data");
}

}  // namespace
