#include "station/ssl/ssl_socket.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/core/station_globals.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

using testing_support::TempFolder;

// A station folder for the certificates, and a trust store of the test's own
// (the system's is left out, so that only what a test trusts is trusted).
class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StationFolder = station_.path();
    DataFolder = platform::JoinPath(station_.path(), "data");
    trustFile_ = trust_.File("trusted.pem");
    FILE* f = std::fopen(trustFile_.c_str(), "w");
    std::fclose(f);
    setenv("SSL_CERT_FILE", trustFile_.c_str(), 1);
    setenv("SSL_CERT_DIR", trust_.path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    StationFolder.clear();
    DataFolder.clear();
  }

 public:
  void Trust(const std::string& pemFile) {
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(pemFile, text));
    FILE* f = std::fopen(trustFile_.c_str(), "a");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

 protected:
  TempFolder station_;
  TempFolder trust_;
  std::string trustFile_;
};

// A self-signed certificate with its key, valid from notBefore to notAfter
// seconds from now.
void MakeCertificate(const std::string& certPath, const std::string& keyPath, const char* cn, long notBefore,
                     long notAfter) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
  X509_set_version(cert, 2);
  X509_gmtime_adj(X509_getm_notBefore(cert), notBefore);
  X509_gmtime_adj(X509_getm_notAfter(cert), notAfter);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  FILE* f = std::fopen(certPath.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(keyPath.c_str(), "w");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
}

struct SocketPair {
  int server = -1;
  int client = -1;
  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    server = fds[0];
    client = fds[1];
  }
  ~SocketPair() {
    testing_support::CloseSocket(server);
    testing_support::CloseSocket(client);
  }
};

// Runs a server session on one end of a socket pair in a thread while the
// test drives a client session on the other.
struct ServerThread {
  explicit ServerThread(int fd) : session(fd, 1, 0) {
    thread = std::thread([this] { result = session.ServerInit(0); });
  }
  void Join() {
    if (thread.joinable()) thread.join();
  }
  ~ServerThread() { Join(); }
  SSL_SOCKET session;
  std::thread thread;
  int32_t result = 99;
};

std::string ReadExactly(SSL_SOCKET& s, size_t n) {
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    const int32_t got = s.Receive(buf, static_cast<int32_t>(std::min(sizeof buf, n - out.size())));
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

std::string CertificateDigest(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return {};
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  X509_digest(cert, EVP_sha256(), md, &n);
  X509_free(cert);
  return std::string(reinterpret_cast<char*>(md), n);
}

TEST_F(TlsTest, ServerMakesOneVarnettCertificateThatAClientTrustingItAccepts) {
  SocketPair pair;
  ServerThread server(pair.server);
  // The client cannot trust what does not exist yet: it fails, the server
  // has made its certificate meanwhile.
  SSL_SOCKET first(pair.client, 0, 0);
  EXPECT_EQ(first.ClientInit(0, "Varnett"), -1);
  server.Join();

  const std::string cert = platform::JoinPath(CertificateFolder(), "varnett.pem");
  const std::string key = platform::JoinPath(CertificateFolder(), "varnett.key");
  ASSERT_TRUE(platform::FileExists(cert));
  struct stat st{};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  FILE* f = std::fopen(cert.c_str(), "r");
  X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  ASSERT_NE(x, nullptr);
  char subject[128];
  X509_NAME_oneline(X509_get_subject_name(x), subject, sizeof subject);
  EXPECT_STREQ(subject, "/CN=Varnett");
  EXPECT_EQ(X509_get_signature_nid(x), NID_sha256WithRSAEncryption);
  EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(x)), 2048);
  int days = 0, seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(x), X509_get0_notAfter(x)), 1);
  EXPECT_GE(days, 5 * 365 + 1);
  EXPECT_LE(days, 5 * 365 + 2);
  X509_free(x);
  const std::string digest = CertificateDigest(cert);

  // Trusted now: a second connection (a new session, as after a restart)
  // gets the same certificate, and the data flows both ways.
  Trust(cert);
  SocketPair again;
  ServerThread server2(again.server);
  SSL_SOCKET client(again.client, 0, 0);
  ASSERT_EQ(client.ClientInit(0, "Varnett"), 0);
  server2.Join();
  ASSERT_EQ(server2.result, 0);
  EXPECT_EQ(CertificateDigest(cert), digest);
  EXPECT_EQ(platform::ListFiles(CertificateFolder(), "*.pem").size(), 1u);

  ASSERT_EQ(client.Send("ping", 4), 4);
  EXPECT_EQ(ReadExactly(server2.session, 4), "ping");
  ASSERT_EQ(server2.session.Send("pong", 4), 4);
  EXPECT_EQ(ReadExactly(client, 4), "pong");
}

TEST_F(TlsTest, ConcurrentServerSessionsMakeOneCertificate) {
  std::vector<std::unique_ptr<SocketPair>> pairs;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    pairs.push_back(std::make_unique<SocketPair>());
    const int fd = pairs.back()->server;
    threads.emplace_back([fd] {
      SSL_SOCKET s(fd, 1, 0);
      s.ServerInit(1);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(platform::ListFiles(CertificateFolder(), "*.pem").size(), 1u);
  EXPECT_EQ(platform::ListFiles(CertificateFolder(), "*.key").size(), 1u);
}

TEST_F(TlsTest, ServerUsesAMatchingCertificateOfTheFolder) {
  ::mkdir(CertificateFolder().c_str(), 0700);
  const std::string cert = platform::JoinPath(CertificateFolder(), "site.pem");
  MakeCertificate(cert, platform::JoinPath(CertificateFolder(), "site.key"), "harbour VARNETT gateway", -60,
                  86400);
  Trust(cert);
  SocketPair pair;
  ServerThread server(pair.server);
  SSL_SOCKET client(pair.client, 0, 0);
  // The host check of the client shows which certificate the server gave.
  EXPECT_EQ(client.ClientInit(0, "harbour VARNETT gateway"), 0);
  server.Join();
  EXPECT_EQ(server.result, 0);
  EXPECT_FALSE(platform::FileExists(platform::JoinPath(CertificateFolder(), "varnett.pem")));
}

// Makes the server's certificate first, trusts it, then connects.
std::unique_ptr<ServerThread> Connect(TlsTest* test, SocketPair& pair, SSL_SOCKET& client,
                                      void (TlsTest::*trust)(const std::string&)) {
  SelfSignedCertificate made;
  EXPECT_TRUE(CreateSelfSignedCertificate(made));
  (test->*trust)(made.certificatePath);
  auto server = std::make_unique<ServerThread>(pair.server);
  EXPECT_EQ(client.ClientInit(0, "varnett"), 0);
  server->Join();
  EXPECT_EQ(server->result, 0);
  return server;
}

class SessionTest : public TlsTest {
 public:
  void TrustFile(const std::string& f) { Trust(f); }
};

TEST_F(SessionTest, ReceiveKeepsWhatDoesNotFitAndReturnsRecordsOneAtATime) {
  ::mkdir(CertificateFolder().c_str(), 0700);
  SocketPair pair;
  SSL_SOCKET client(pair.client, 0, 0);
  auto server = Connect(this, pair, client, &TlsTest::Trust);

  // A small read of a larger record: exactly size bytes, then the rest.
  ASSERT_EQ(server->session.Send("abcdefghij", 10), 10);
  char buf[64];
  ASSERT_EQ(client.Receive(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  ASSERT_EQ(client.Receive(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "efgh");
  ASSERT_EQ(client.Receive(buf, 4), 2);
  EXPECT_EQ(std::string(buf, 2), "ij");

  // Two records sent before the read: one record per Receive.
  ASSERT_EQ(server->session.Send("first", 5), 5);
  ASSERT_EQ(server->session.Send("second", 6), 6);
  ASSERT_EQ(client.Receive(buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "first");
  ASSERT_EQ(client.Receive(buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf, 6), "second");

  // Nothing for an empty send; a large one arrives whole in several records.
  EXPECT_EQ(client.Send("", 0), 0);
  std::string big(100'000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  std::thread sender([&] { EXPECT_EQ(client.Send(big.data(), static_cast<int32_t>(big.size())), 100'000); });
  EXPECT_EQ(ReadExactly(server->session, big.size()), big);
  sender.join();

  // The peer's close notification ends the session: 0.
  server.reset();
  EXPECT_EQ(client.Receive(buf, sizeof buf), 0);
}

// On a non-blocking socket the server's handshake and reads go as far as
// the peer's bytes allow and say what they wait for, never waiting.
TEST_F(SessionTest, ServerHandshakeAndReadsOnANonBlockingSocketNeverWait) {
  SelfSignedCertificate made;
  ASSERT_TRUE(CreateSelfSignedCertificate(made));
  Trust(made.certificatePath);
  SocketPair pair;
  ASSERT_EQ(::fcntl(pair.server, F_SETFL, ::fcntl(pair.server, F_GETFL) | O_NONBLOCK), 0);
  SSL_SOCKET server(pair.server, 1, 0);
  ASSERT_EQ(server.ServerInit(1), 0);
  EXPECT_EQ(server.ServerHandshakeStep(), SSL_SOCKET::kWantRead);  // no ClientHello yet
  auto client = std::make_unique<SSL_SOCKET>(pair.client, 0, 0);
  int32_t clientResult = 99;
  std::thread connecting([&] {
    clientResult = client->ClientInit(0, "varnett");
    if (clientResult == 0) client->Send("head", 4);
  });
  int32_t step = SSL_SOCKET::kWantRead;
  for (int i = 0; i < 1000 && step != 0 && step != -1; ++i) {
    pollfd p{pair.server, static_cast<short>(step == SSL_SOCKET::kWantWrite ? POLLOUT : POLLIN), 0};
    ASSERT_EQ(::poll(&p, 1, 10'000), 1);
    step = server.ServerHandshakeStep();
  }
  ASSERT_EQ(step, 0);
  connecting.join();
  ASSERT_EQ(clientResult, 0);
  std::string got;
  char buf[16];
  for (int i = 0; i < 1000 && got.size() < 4; ++i) {
    const int32_t n = server.ReceiveNow(buf, sizeof buf);
    if (n == SSL_SOCKET::kWantRead) {
      pollfd p{pair.server, POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 10'000), 1);
      continue;
    }
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "head");
  EXPECT_EQ(server.ReceiveNow(buf, sizeof buf), SSL_SOCKET::kWantRead);  // nothing more has come
  client.reset();  // its close notification
  pollfd p{pair.server, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10'000), 1);
  EXPECT_EQ(server.ReceiveNow(buf, sizeof buf), 0);
}

TEST_F(SessionTest, PeerClosingDuringTheHandshakeFailsTheClient) {
  SocketPair pair;
  testing_support::CloseSocket(pair.server);
  SSL_SOCKET client(pair.client, 0, 0);
  EXPECT_EQ(client.ClientInit(0, "varnett"), -1);
  SSL_SOCKET noHost(pair.client, 0, 0);
  EXPECT_EQ(noHost.ClientInit(0, ""), -1);
}

// A TLS entry of the REST log names its source file without the folders it
// was built in, as every other entry does.
TEST_F(TlsTest, LogEntriesNameTheSourceFileAlone) {
  TempFolder logs;
  LogFolder = logs.path();
  ASSERT_TRUE(platform::CreateFolder(DataFolder));
  ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "varnett.ini"), "[rest]\r\nloggingMode=1\r\n"));
  SocketPair pair;
  SSL_SOCKET noHost(pair.client, 0, 0);
  EXPECT_EQ(noHost.ClientInit(0, ""), -1);
  LogFolder.clear();
  const std::vector<std::string> files = platform::ListFiles(logs.path(), "restAPI_*.log");
  ASSERT_EQ(files.size(), 1u);
  std::string log;
  ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(logs.path(), files[0]), log));
  const size_t entry = log.find(" ERROR] [");
  ASSERT_NE(entry, std::string::npos) << log;
  const std::string source = log.substr(entry + 9, log.find(']', entry + 9) - entry - 9);
  EXPECT_EQ(source.rfind("ssl_socket.cpp, ", 0), 0u) << log;
  EXPECT_NE(log.find("SSL ClientInit: no server host name to check"), std::string::npos) << log;
}

// ---- Against the openssl command's server and client ---------------------------

// A child process with its standard output on a pipe.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args, bool stdinFromPipe = false) {
    int out[2];
    int in[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(in), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    out_ = ::fdopen(out[0], "r");
    in_ = in[1];
    if (!stdinFromPipe) CloseInput();
  }
  ~Child() {
    CloseInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ != nullptr) std::fclose(out_);
  }
  void Write(const std::string& text) { EXPECT_EQ(::write(in_, text.data(), text.size()), ssize_t(text.size())); }
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // The next line of output that contains text (empty at its end).
  std::string LineWith(const std::string& text) {
    char line[1024];
    while (std::fgets(line, sizeof line, out_) != nullptr) {
      if (std::strstr(line, text.c_str()) != nullptr) return line;
    }
    return {};
  }
  std::string Rest() {
    std::string all;
    char line[1024];
    while (std::fgets(line, sizeof line, out_) != nullptr) all += line;
    return all;
  }
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int in_ = -1;
};

int ConnectLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = testing_support::LoopbackAddress(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

struct ClientCase {
  const char* name;
  const char* cn;
  long notBefore, notAfter;
  bool trusted;
  const char* host;
  int32_t expected;
};

TEST_F(TlsTest, ClientRoleAgainstOpensslServerRefusesBadCertificates) {
  const ClientCase cases[] = {
      {"valid", "localhost", -60, 86400, true, "localhost", 0},
      {"valid by address", "127.0.0.1", -60, 86400, true, "127.0.0.1", -1},  // a CN is no IP address entry
      {"expired", "localhost", -2 * 86400, -86400, true, "localhost", -1},
      {"not yet valid", "localhost", 86400, 2 * 86400, true, "localhost", -1},
      {"untrusted", "localhost", -60, 86400, false, "localhost", -1},
      {"wrong host", "localhost", -60, 86400, true, "otherhost", -1},
  };
  int n = 0;
  for (const ClientCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cert = trust_.File("server" + std::to_string(n) + ".crt");
    const std::string key = trust_.File("server" + std::to_string(n++) + ".key");
    MakeCertificate(cert, key, c.cn, c.notBefore, c.notAfter);
    FILE* f = std::fopen(trustFile_.c_str(), "w");
    std::fclose(f);
    if (c.trusted) Trust(cert);
    Child server({"openssl", "s_server", "-cert", cert, "-key", key, "-accept", "127.0.0.1:0", "-naccept", "1",
                  "-rev"},
                 true);
    const std::string accept = server.LineWith("ACCEPT");
    ASSERT_FALSE(accept.empty());
    const uint16_t port = static_cast<uint16_t>(std::atoi(accept.substr(accept.rfind(':') + 1).c_str()));
    int fd = ConnectLoopback(port);
    {
      SSL_SOCKET client(fd, 0, 0);
      EXPECT_EQ(client.ClientInit(0, c.host), c.expected);
      if (c.expected == 0) {
        ASSERT_EQ(client.Send("hello\n", 6), 6);
        EXPECT_EQ(ReadExactly(client, 6), "olleh\n");  // s_server -rev answers each line reversed
      }
    }
    testing_support::CloseSocket(fd);
  }
}

TEST_F(TlsTest, OpensslClientSeesVarnettAndTheSameCertificateEachTime) {
  uint16_t port = 0;
  int listener = testing_support::BindLoopback(SOCK_STREAM, 0, 4, 0, &port);
  ASSERT_GE(listener, 0);
  std::string fingerprints[2];
  for (std::string& fingerprint : fingerprints) {
    Child client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-showcerts"}, true);
    const int fd = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    {
      SSL_SOCKET server(fd, 1, 0);
      ASSERT_EQ(server.ServerInit(0), 0);
      ASSERT_EQ(server.Send("welcome\n", 8), 8);
      client.Write("hi\n");
      EXPECT_EQ(ReadExactly(server, 3), "hi\n");
      client.CloseInput();
      char buf[16];
      EXPECT_EQ(server.Receive(buf, sizeof buf), 0);  // the client's close
    }
    int closing = fd;
    testing_support::CloseSocket(closing);
    const std::string out = client.Rest();
    EXPECT_NE(out.find("CN = Varnett"), std::string::npos) << out;
    const size_t begin = out.find("-----BEGIN CERTIFICATE-----");
    ASSERT_NE(begin, std::string::npos);
    fingerprint = out.substr(begin, out.find("-----END CERTIFICATE-----") - begin);
  }
  EXPECT_EQ(fingerprints[0], fingerprints[1]);
  testing_support::CloseSocket(listener);
}

}  // namespace

namespace {

TEST_F(TlsTest, ServerRefusesTlsBelow12AndClientFailsClosedOnAnUnreadableCrl) {
  uint16_t port = 0;
  int listener = testing_support::BindLoopback(SOCK_STREAM, 0, 4, 0, &port);
  ASSERT_GE(listener, 0);
  {
    Child client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-tls1_1", "-cipher",
                  "DEFAULT@SECLEVEL=0"});
    int fd = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    {
      SSL_SOCKET server(fd, 1, 0);
      EXPECT_EQ(server.ServerInit(0), -1);
    }
    testing_support::CloseSocket(fd);
  }
  testing_support::CloseSocket(listener);

  // A trusted server, but a CRL that cannot be read: no session.
  SelfSignedCertificate made;
  ASSERT_TRUE(CreateSelfSignedCertificate(made));
  Trust(made.certificatePath);
  ::mkdir(DataFolder.c_str(), 0700);
  ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "varnett.ini"),
                                        "[rest]\r\ncrl_file=" + trust_.File("missing.crl") + "\r\n"));
  SocketPair pair;
  ServerThread server(pair.server);
  SSL_SOCKET client(pair.client, 0, 0);
  EXPECT_EQ(client.ClientInit(0, "Varnett"), -1);  // refused before the handshake
  testing_support::CloseSocket(pair.client);
  server.Join();
}

}  // namespace
