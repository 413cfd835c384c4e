/*
 * Exercises the TLS session class over real sockets, its two roles against each other and against
 * the openssl command, with certificates, keys and CRLs made on the spot. The fixture points the
 * process-wide folder globals and OpenSSL's trust variables at temporary folders, so a client
 * session can succeed only after the test has put the server's certificate or its CA in the trust
 * file. A blocking handshake needs both ends at work at once, so the other end runs in a thread or
 * a child process. A thread's result is read only after the join. The revocation tests add a small
 * HTTP server that hands out CRLs and counts the requests for each path.
 */
#include "station/ssl/ssl_socket.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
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
#include <map>
#include <mutex>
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
  // The folder globals and the environment variables belong to the whole process, which is why
  // TearDown undoes them. The data folder is only named here; a test that writes varnett.ini
  // creates it first.
  void SetUp() override {
    StationFolder = station_.path();
    DataFolder = platform::JoinPath(station_.path(), "data");
    trustFile_ = trust_.File("trusted.pem");
    // Opening for writing leaves an empty file, so the path in SSL_CERT_FILE exists even in a test
    // that trusts nothing.
    FILE* f = std::fopen(trustFile_.c_str(), "w");
    std::fclose(f);
    setenv("SSL_CERT_FILE", trustFile_.c_str(), 1);
    // OpenSSL looks in this folder only for files named by a hash of the subject. Certificates
    // that tests store there under plain names such as server4.crt therefore gain no trust from
    // lying in it.
    setenv("SSL_CERT_DIR", trust_.path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    StationFolder.clear();
    DataFolder.clear();
  }

 public:
  // Appends, so trust builds up within a test until the file is emptied. A failed ASSERT leaves
  // this method only, not the test that called it. It is public because Connect calls it from
  // outside the fixture through a member pointer.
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
  // The version field counts from zero, so 2 means X.509 version 3.
  X509_set_version(cert, 2);
  // The offsets may be negative: -60 makes the certificate valid since a minute ago, and -86400 as
  // the end makes it one that ran out yesterday.
  X509_gmtime_adj(X509_getm_notBefore(cert), notBefore);
  X509_gmtime_adj(X509_getm_notAfter(cert), notAfter);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  // Signing comes last because the signature covers the fields set above. Issuer equals subject
  // and the key is the certificate's own, so it can be verified only by being in the trust file
  // itself.
  X509_sign(cert, key, EVP_sha256());
  FILE* f = std::fopen(certPath.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(keyPath.c_str(), "w");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  // The certificate holds its own reference to the key, so both are released here.
  X509_free(cert);
  EVP_PKEY_free(key);
}

// Two connected stream sockets that need no port. A session neither owns nor closes its socket, so
// a pair is declared before the sessions that use it: they are then destroyed first and can still
// send their close notification.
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
    // The thread starts in the constructor's body, when session and result are both built. As a
    // member initialiser it could run before result, which is declared after it, has its starting
    // value.
    thread = std::thread([this] { result = session.ServerInit(0); });
  }
  // May be called more than once. The thread writes result without a lock, so result and session
  // are for the test to use only after this returns.
  void Join() {
    if (thread.joinable()) thread.join();
  }
  // Joins before the members are destroyed, since the thread works on session. It waits as long as
  // ServerInit does, so the client's end must have finished or been closed by then.
  ~ServerThread() { Join(); }
  SSL_SOCKET session;
  std::thread thread;
  // Neither 0 nor -1, so a result that was never set cannot pass for success or failure.
  int32_t result = 99;
};

// Receive may give less than was asked, one record at a time, hence the loop. Asking for at most n
// minus what is already there keeps it from taking bytes of a later message. When the session ends
// or fails early the string comes back short, and the caller's comparison shows it.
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
  // The digest is 32 raw bytes that may include zeros, so the string is built with its length.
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
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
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
  // Five calendar years normally contain one or two leap days, so 1826 and 1827 days are both
  // right, depending on the day the test runs.
  EXPECT_GE(days, 5 * 365 + 1);
  EXPECT_LE(days, 5 * 365 + 2);
  X509_free(x);
  // Taken before the second connection, so that comparing it afterwards shows whether the file was
  // replaced.
  const std::string digest = CertificateDigest(cert);

  // Trusted now: a second connection (a new session, as after a restart)
  // gets the same certificate, and the data flows both ways.
  Trust(cert);
  SocketPair again;
  ServerThread server2(again.server);
  SSL_SOCKET client(again.client, 0, 0);
  ASSERT_EQ(client.ClientInit(0, "Varnett"), 0);
  server2.Join();
  // An ASSERT, because the lines below use the server's session for data, which needs a finished
  // handshake.
  ASSERT_EQ(server2.result, 0);
  EXPECT_EQ(CertificateDigest(cert), digest);
  EXPECT_EQ(platform::ListFiles(CertificateFolder(), "*.pem").size(), 1u);

  ASSERT_EQ(client.Send("ping", 4), 4);
  EXPECT_EQ(ReadExactly(server2.session, 4), "ping");
  ASSERT_EQ(server2.session.Send("pong", 4), 4);
  EXPECT_EQ(ReadExactly(client, 4), "pong");
}

TEST_F(TlsTest, ConcurrentServerSessionsMakeOneCertificate) {
  // A SocketPair closes its sockets when destroyed. Holding each by pointer lets the vector grow
  // without copying pairs, which would close descriptors the threads are using.
  std::vector<std::unique_ptr<SocketPair>> pairs;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    pairs.push_back(std::make_unique<SocketPair>());
    const int fd = pairs.back()->server;
    threads.emplace_back([fd] {
      SSL_SOCKET s(fd, 1, 0);
      // Skipping the handshake still acquires the credentials, which is where the certificate is
      // looked for and made. No client is needed, and the four threads race on a folder with no
      // certificate in it.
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
  // The configured subject text stands in the middle of the name and in capitals, so the server
  // finds this certificate only by a search for part of the subject that ignores case.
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
  // Had the server not taken site.pem, it would have made its own certificate under this name.
  EXPECT_FALSE(platform::FileExists(platform::JoinPath(CertificateFolder(), "varnett.pem")));
}

// Makes the server's certificate first, trusts it, then connects.
std::unique_ptr<ServerThread> Connect(TlsTest* test, SocketPair& pair, SSL_SOCKET& client,
                                      void (TlsTest::*trust)(const std::string&)) {
  SelfSignedCertificate made;
  // An EXPECT, because gtest's ASSERT macros return nothing and this function must return a value.
  EXPECT_TRUE(CreateSelfSignedCertificate(made));
  (test->*trust)(made.certificatePath);
  // The certificate is on disk and trusted by now, and the server must be running before
  // ClientInit, which blocks this thread until the handshake is over. The server is returned
  // joined, so the test may use its session from its own thread.
  auto server = std::make_unique<ServerThread>(pair.server);
  // The certificate says "Varnett": host names are compared without regard to case.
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
  // Held by pointer so that the test can end the server's session while the sockets stay open.
  auto server = Connect(this, pair, client, &TlsTest::Trust);

  // A small read of a larger record: exactly size bytes, then the rest.
  ASSERT_EQ(server->session.Send("abcdefghij", 10), 10);
  char buf[64];
  ASSERT_EQ(client.Receive(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  ASSERT_EQ(client.Receive(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "efgh");
  // Of the 10 bytes, 4 and 4 are gone. This call has room for 4 but answers with the 2 left over
  // instead of waiting for another record.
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
  // A TLS record carries at most 16384 bytes, so 100,000 bytes need at least seven. 16384 is 4
  // more than a multiple of 26, so each full record would start four letters further on, and a
  // lost or swapped one would break the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  // Sent from a thread of its own: the socket buffer may not hold it all, and Send would then wait
  // for a reader that is this very thread.
  std::thread sender([&] { EXPECT_EQ(client.Send(big.data(), static_cast<int32_t>(big.size())), 100'000); });
  EXPECT_EQ(ReadExactly(server->session, big.size()), big);
  sender.join();

  // The peer's close notification ends the session: 0.
  server.reset();
  // The pair still holds the server's socket open, so this 0 comes from the close notification and
  // not from a closed connection.
  EXPECT_EQ(client.Receive(buf, sizeof buf), 0);
}

// On a non-blocking socket the server's handshake and reads go as far as
// the peer's bytes allow and say what they wait for, never waiting.
TEST_F(SessionTest, ServerHandshakeAndReadsOnANonBlockingSocketNeverWait) {
  SelfSignedCertificate made;
  ASSERT_TRUE(CreateSelfSignedCertificate(made));
  Trust(made.certificatePath);
  SocketPair pair;
  // Only the server's end stops blocking; the client on the other end keeps waiting as usual. The
  // present flags are read first so that the others survive.
  ASSERT_EQ(::fcntl(pair.server, F_SETFL, ::fcntl(pair.server, F_GETFL) | O_NONBLOCK), 0);
  SSL_SOCKET server(pair.server, 1, 0);
  // Acquires the credentials only; the handshake is left to ServerHandshakeStep.
  ASSERT_EQ(server.ServerInit(1), 0);
  EXPECT_EQ(server.ServerHandshakeStep(), SSL_SOCKET::kWantRead);  // no ClientHello yet
  auto client = std::make_unique<SSL_SOCKET>(pair.client, 0, 0);
  int32_t clientResult = 99;
  std::thread connecting([&] {
    clientResult = client->ClientInit(0, "varnett");
    // Sent right behind the handshake, so these bytes may reach the server together with its last
    // handshake message.
    if (clientResult == 0) client->Send("head", 4);
  });
  int32_t step = SSL_SOCKET::kWantRead;
  // The limits on rounds and on each poll turn a stuck handshake into a failed test instead of a
  // hang.
  for (int i = 0; i < 1000 && step != 0 && step != -1; ++i) {
    // Waits for what the last step asked for. Waiting for input while the session has output to
    // send could leave both ends waiting for each other.
    pollfd p{pair.server, static_cast<short>(step == SSL_SOCKET::kWantWrite ? POLLOUT : POLLIN), 0};
    ASSERT_EQ(::poll(&p, 1, 10'000), 1);
    step = server.ServerHandshakeStep();
  }
  ASSERT_EQ(step, 0);
  // After the join clientResult can be read without a lock, and the client object is no longer in
  // use by another thread.
  connecting.join();
  ASSERT_EQ(clientResult, 0);
  std::string got;
  char buf[16];
  for (int i = 0; i < 1000 && got.size() < 4; ++i) {
    // Reads before it polls: "head" may already have been taken from the socket along with the
    // handshake, and a poll would then wait for bytes that are not coming.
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
  // With the socket still open, 0 tells an ended session from one that is merely quiet, which
  // answered kWantRead above.
  EXPECT_EQ(server.ReceiveNow(buf, sizeof buf), 0);
}

TEST_F(SessionTest, PeerClosingDuringTheHandshakeFailsTheClient) {
  SocketPair pair;
  // Closed before the client starts, so the result does not hang on timing: the client finds no
  // peer as soon as it tries to exchange handshake messages.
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
  // Logging is switched on before the session is tried, since the failing ClientInit is what
  // should write the entry.
  ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "varnett.ini"), "[rest]\r\nloggingMode=1\r\n"));
  SocketPair pair;
  SSL_SOCKET noHost(pair.client, 0, 0);
  // An empty host name is a failure that needs neither a server nor a certificate, so it is a
  // simple way to get one log entry.
  EXPECT_EQ(noHost.ClientInit(0, ""), -1);
  LogFolder.clear();
  const std::vector<std::string> files = platform::ListFiles(logs.path(), "restAPI_*.log");
  ASSERT_EQ(files.size(), 1u);
  std::string log;
  ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(logs.path(), files[0]), log));
  const size_t entry = log.find(" ERROR] [");
  ASSERT_NE(entry, std::string::npos) << log;
  // The marker is 9 characters long, so entry + 9 is the first character after the second bracket,
  // and the length runs up to the next closing one. From " ERROR] [ssl_socket.cpp, x]" this takes
  // "ssl_socket.cpp, x".
  const std::string source = log.substr(entry + 9, log.find(']', entry + 9) - entry - 9);
  // Finding the text at position 0 means the entry starts with it, so a folder in front of the
  // file name fails the test.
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
    // Error output goes to the same pipe, so a test finds a message whichever stream the command
    // prints it on.
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    // The child gives up the parent's ends. If it kept the writing end of its own input open, it
    // would never see that input end.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the spawn call. The cast only meets
    // the signature; the call does not change the arguments.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    // The parent has just closed its copies of the child's ends. Otherwise reading here would not
    // reach the end of output after the child exits.
    out_ = ::fdopen(out[0], "r");
    in_ = in[1];
    // A child that is given nothing to read sees the end of its input at once instead of waiting
    // for some.
    if (!stdinFromPipe) CloseInput();
  }
  ~Child() {
    CloseInput();
    // The test for a positive number matters: kill with -1 would signal all processes this user
    // may signal. The wait after the signal collects the child so that no zombie is left.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ != nullptr) std::fclose(out_);
  }
  void Write(const std::string& text) { EXPECT_EQ(::write(in_, text.data(), text.size()), ssize_t(text.size())); }
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    // Marks the input as closed, so the destructor can call this again without closing a
    // descriptor number that has since been reused.
    in_ = -1;
  }
  // The next line of output that contains text (empty at its end).
  std::string LineWith(const std::string& text) {
    char line[1024];
    // Lines before the match are dropped, so texts must be asked for in the order they are
    // printed. The call waits until the child prints a match or closes its output.
    while (std::fgets(line, sizeof line, out_) != nullptr) {
      if (std::strstr(line, text.c_str()) != nullptr) return line;
    }
    return {};
  }
  // Reads until the child closes its output, so it is for a child that is about to exit; one that
  // keeps running would hold up the test.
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
  // Seconds from now, as MakeCertificate takes them. The expired case runs from two days ago to
  // one day ago.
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
    // The number goes up only here, so that the certificate and its key share it.
    const std::string key = trust_.File("server" + std::to_string(n++) + ".key");
    MakeCertificate(cert, key, c.cn, c.notBefore, c.notAfter);
    // Trust only appends; emptying the file makes each case start with nothing trusted.
    FILE* f = std::fopen(trustFile_.c_str(), "w");
    std::fclose(f);
    if (c.trusted) Trust(cert);
    // Port 0 lets the system choose a free port, which s_server then prints. It exits after one
    // connection.
    Child server({"openssl", "s_server", "-cert", cert, "-key", key, "-accept", "127.0.0.1:0", "-naccept", "1",
                  "-rev"},
                 true);
    const std::string accept = server.LineWith("ACCEPT");
    ASSERT_FALSE(accept.empty());
    const uint16_t port = static_cast<uint16_t>(std::atoi(accept.substr(accept.rfind(':') + 1).c_str()));
    int fd = ConnectLoopback(port);
    {
      // The inner scope ends the session before the socket it writes to is closed.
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
      // Can block this thread without harm, because the client is a process of its own.
      ASSERT_EQ(server.ServerInit(0), 0);
      ASSERT_EQ(server.Send("welcome\n", 8), 8);
      client.Write("hi\n");
      EXPECT_EQ(ReadExactly(server, 3), "hi\n");
      // The end of its input makes s_client finish, which closes the session for the Receive below
      // and lets Rest reach the end of output.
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
    // The text between the markers is the encoded certificate, so equal text in both rounds means
    // the same certificate.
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
    // The client offers TLS 1.1 alone. Its security level is lowered because OpenSSL may otherwise
    // refuse that version itself, and the test would not show the server's refusal.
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
  // The certificate is valid, trusted and asked for by its own name, which leaves the CRL as the
  // reason for the failure below.
  ASSERT_TRUE(CreateSelfSignedCertificate(made));
  Trust(made.certificatePath);
  ::mkdir(DataFolder.c_str(), 0700);
  ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "varnett.ini"),
                                        "[rest]\r\ncrl_file=" + trust_.File("missing.crl") + "\r\n"));
  SocketPair pair;
  ServerThread server(pair.server);
  SSL_SOCKET client(pair.client, 0, 0);
  EXPECT_EQ(client.ClientInit(0, "Varnett"), -1);  // refused before the handshake
  // The client gave up before sending anything, so the server thread still waits for its first
  // message. Closing this end makes ServerInit return; without it the join would hang.
  testing_support::CloseSocket(pair.client);
  server.Join();
}

}  // namespace

// ---- Revocation through the server certificate's CRL distribution points -------

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// An elliptic curve key is made far faster than an RSA one, and the revocation test needs several.
KeyPtr NewKey() { return KeyPtr(EVP_EC_gen("P-256"), EVP_PKEY_free); }

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  ASSERT_NE(ext, nullptr);
  // Adds a copy at the end of the list, so the extension is still this function's to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate of cn for key, valid from a minute ago for a day: the CA
// (self-signed) when issuer is null, else one the CA signs, with the CRL
// distribution point cdp when given.
CertPtr Issue(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long serial,
              const std::string& cdp = "") {
  CertPtr cert(X509_new(), X509_free);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_set_version(cert.get(), 2);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // A CA signs itself, so its issuer name is its own subject, which must be filled in by now.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  X509_set_pubkey(cert.get(), key);
  // Verification accepts the CA as issuer only with these: the first lets it issue certificates at
  // all, the second lets its key sign both certificates and CRLs.
  if (issuer == nullptr) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  if (!cdp.empty()) AddExtension(cert.get(), signer, NID_crl_distribution_points, "URI:" + cdp);
  // Last, because the signature must cover the extensions too.
  X509_sign(cert.get(), issuer != nullptr ? issuerKey : key, EVP_sha256());
  return cert;
}

template <typename Writer>
std::string Bytes(Writer write) {
  BIO* mem = BIO_new(BIO_s_mem());
  write(mem);
  char* data = nullptr;
  const long n = BIO_get_mem_data(mem, &data);
  // BIO_get_mem_data gives a pointer into the BIO, so the bytes are copied before it is freed. The
  // length is passed because DER may contain zero bytes.
  std::string out(data, static_cast<size_t>(n));
  BIO_free(mem);
  return out;
}

// A CRL of the CA's name, signed with key, current from thisUpdate to
// nextUpdate seconds from now, listing the serial numbers; DER or PEM.
std::string MakeCrl(X509* ca, EVP_PKEY* key, long thisUpdate, long nextUpdate, const std::vector<long>& serials,
                    bool pem) {
  X509_CRL* crl = X509_CRL_new();
  // Counted from zero: 1 means a version 2 CRL.
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca));
  // One time object serves three purposes in turn. The set1 calls copy it, so it can be moved on
  // to the next update and then back to thisUpdate, which becomes the revocation date of the
  // entries.
  ASN1_TIME* t = X509_gmtime_adj(nullptr, thisUpdate);
  X509_CRL_set1_lastUpdate(crl, t);
  X509_gmtime_adj(t, nextUpdate);
  X509_CRL_set1_nextUpdate(crl, t);
  X509_gmtime_adj(t, thisUpdate);
  for (const long serial : serials) {
    X509_REVOKED* entry = X509_REVOKED_new();
    ASN1_INTEGER* number = ASN1_INTEGER_new();
    ASN1_INTEGER_set(number, serial);
    X509_REVOKED_set_serialNumber(entry, number);
    X509_REVOKED_set_revocationDate(entry, t);
    ASN1_INTEGER_free(number);
    // The CRL takes over the entry, so only the serial number, which was copied into it, is freed
    // in this loop.
    X509_CRL_add0_revoked(crl, entry);
  }
  ASN1_TIME_free(t);
  X509_CRL_sort(crl);
  // The list must be complete and sorted before it is signed. The key need not be the CA's: with
  // another one the CRL names the right issuer but its signature does not verify.
  X509_CRL_sign(crl, key, EVP_sha256());
  std::string out = Bytes([&](BIO* b) { return pem ? PEM_write_bio_X509_CRL(b, crl) : i2d_X509_CRL_bio(b, crl); });
  X509_CRL_free(crl);
  return out;
}

void WritePem(const std::string& path, const std::string& text) {
  ASSERT_TRUE(platform::WriteFileAtomic(path, text));
}

// A loopback HTTP server on a thread of its own: answers each request with
// the body set for its path (404 for any other path) and counts the requests
// of each path.
class CrlServer {
 public:
  CrlServer() {
    // The listener is bound before the thread starts, so Url has its port from the outset and an
    // early connection waits in the queue.
    listener_ = testing_support::BindLoopback(SOCK_STREAM, 0, 8, 0, &port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~CrlServer() {
    // The thread polls the listener, so it is woken and joined before the listener is closed.
    wake_.Wake();
    thread_.join();
    testing_support::CloseSocket(listener_);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void Serve(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> hold(mutex_);
    bodies_[path] = body;
  }
  int Requests(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    // A path nobody asked for counts as 0. The lock is needed because the server's thread does the
    // counting.
    return requests_[path];
  }

 private:
  void Run() {
    for (;;) {
      // Built anew each round with no events set, so a poll that times out or is interrupted falls
      // through to the next round.
      pollfd p[2] = {{listener_, POLLIN, 0}, {wake_.readFd(), POLLIN, 0}};
      if (::poll(p, 2, testing_support::kFixtureWaitMs) < 0 && errno != EINTR) return;
      // Looked at before the listener, so that shutting down wins over a waiting connection.
      if (p[1].revents != 0) return;
      if (p[0].revents == 0) continue;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      Answer(fd);
      testing_support::CloseSocket(fd);
    }
  }
  void Answer(int fd) {
    // A client that connects and sends nothing would otherwise hold this thread, and with it the
    // destructor's join.
    const timeval limit{testing_support::kFixtureWaitMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string head;
    char buf[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<size_t>(n));
    }
    // In "GET /ca0.crl HTTP/1.1" the first space is at 3, so the path starts at 4; the next space
    // is at 12, which gives the 8 characters "/ca0.crl".
    const size_t start = head.find(' ') + 1;  // "GET <path> HTTP/1.1"
    const std::string path = head.substr(start, head.find(' ', start) - start);
    std::string reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    {
      // The lock covers the maps only. The reply is a copy, sent after the lock is released, so a
      // slow reader does not hold up Serve or Requests. A request that ends in 404 is counted as
      // well.
      std::lock_guard<std::mutex> hold(mutex_);
      ++requests_[path];
      if (const auto it = bodies_.find(path); it != bodies_.end()) {
        reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
                "\r\nConnection: close\r\n\r\n" + it->second;
      }
    }
    testing_support::SendAll(fd, reply.data(), reply.size());
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  testing_support::WakePipe wake_;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  std::map<std::string, int> requests_;
};

// kNone leaves the extension out of the certificate. kNotFound names a path that has no body set
// and so gives 404, while kUnreachable names a different port of the loopback address.
enum class Cdp { kNone, kClean, kListed, kOtherKey, kExpired, kNotFound, kUnreachable };
enum class CrlFile { kNone, kListed, kClean };

struct RevocationCase {
  const char* name;
  Cdp cdp;          // what the certificate's distribution point gives
  bool pem;         // the CRL served as PEM, else DER
  CrlFile crlFile;  // varnett.ini [rest] crl_file
  int sessions;     // made one after the other
  int32_t expected;
  int fetches;         // requests the distribution point got in all
  const char* logged;  // in the REST log, when not empty
};

TEST_F(TlsTest, ClientChecksTheServerCertificateAgainstTheCrlOfItsDistributionPoint) {
  constexpr long kServerSerial = 1001;
  const KeyPtr caKey = NewKey(), otherKey = NewKey(), serverKey = NewKey();
  const CertPtr ca = Issue("Harbour Test CA", caKey.get(), nullptr, nullptr, 1);
  const std::string caFile = trust_.File("ca.pem");
  WritePem(caFile, Bytes([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); }));
  Trust(caFile);
  const std::string listedCrl = trust_.File("listed.crl"), cleanCrl = trust_.File("clean.crl");
  // Serial 5 is in both lists and belongs to no certificate here. The clean list is therefore not
  // empty, and a client that refused on finding just any entry would fail the test.
  WritePem(listedCrl, MakeCrl(ca.get(), caKey.get(), -60, 86400, {5, kServerSerial}, true));
  WritePem(cleanCrl, MakeCrl(ca.get(), caKey.get(), -60, 86400, {5}, true));
  ::mkdir(CertificateFolder().c_str(), 0700);
  const std::string serverPem = platform::JoinPath(CertificateFolder(), "server.pem");
  // The key is written once and fits each case's certificate, since server.pem is issued anew for
  // the same key.
  WritePem(platform::JoinPath(CertificateFolder(), "server.key"),
           Bytes([&](BIO* b) {
             return PEM_write_bio_PrivateKey(b, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
           }));
  TempFolder logs;
  LogFolder = logs.path();
  ASSERT_TRUE(platform::CreateFolder(DataFolder));
  CrlServer http;

  const RevocationCase cases[] = {
      {"not listed, twice", Cdp::kClean, false, CrlFile::kNone, 2, 0, 1, ""},
      {"listed, twice", Cdp::kListed, true, CrlFile::kNone, 2, -1, 1, "the server certificate is revoked"},
      {"not found", Cdp::kNotFound, false, CrlFile::kNone, 1, -1, 1, "could not be checked: http://"},
      {"unreachable", Cdp::kUnreachable, false, CrlFile::kNone, 1, -1, 0, "could not be checked: http://"},
      {"signed by another key", Cdp::kOtherKey, false, CrlFile::kNone, 1, -1, 1, "signature does not verify"},
      {"expired", Cdp::kExpired, true, CrlFile::kNone, 1, -1, 1, "the CRL has expired"},
      {"no distribution point", Cdp::kNone, false, CrlFile::kNone, 1, 0, 0, ""},
      {"crl_file lists it", Cdp::kClean, false, CrlFile::kListed, 1, -1, 0, "(certificate revoked)"},
      {"crl_file does not, the point does", Cdp::kListed, false, CrlFile::kClean, 1, 0, 0, ""},
  };
  int n = 0;
  for (const RevocationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Good CRLs are kept in the process by URL, so a path used twice would bring back the CRL of
    // an earlier case.
    const std::string path = "/ca" + std::to_string(n++) + ".crl";
    std::string cdp = http.Url(path);
    if (c.cdp == Cdp::kNone) cdp.clear();
    if (c.cdp == Cdp::kUnreachable) {
      cdp = "http://127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort()) + path;
    }
    if (c.cdp == Cdp::kClean || c.cdp == Cdp::kListed || c.cdp == Cdp::kOtherKey || c.cdp == Cdp::kExpired) {
      const bool expired = c.cdp == Cdp::kExpired;
      http.Serve(path, MakeCrl(ca.get(), c.cdp == Cdp::kOtherKey ? otherKey.get() : caKey.get(),
                               expired ? -2 * 86400 : -60, expired ? -86400 : 86400,
                               c.cdp == Cdp::kListed ? std::vector<long>{kServerSerial} : std::vector<long>{5},
                               c.pem));
    }
    // The name contains the configured subject text when case is ignored, so the server presents
    // this certificate and makes none of its own.
    const CertPtr server = Issue("varnett", serverKey.get(), ca.get(), caKey.get(), kServerSerial, cdp);
    WritePem(serverPem, Bytes([&](BIO* b) { return PEM_write_bio_X509(b, server.get()); }));
    std::string ini = "[rest]\r\nloggingMode=1\r\n";
    if (c.crlFile != CrlFile::kNone) {
      ini += "crl_file=" + (c.crlFile == CrlFile::kListed ? listedCrl : cleanCrl) + "\r\n";
    }
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "varnett.ini"), ini));

    // The second session must reach the same verdict as the first from the kept CRL: two sessions,
    // yet one fetch expected, both for the listed and the unlisted certificate.
    for (int i = 0; i < c.sessions; ++i) {
      SocketPair pair;
      ServerThread serverSession(pair.server);
      SSL_SOCKET client(pair.client, 0, 0);
      EXPECT_EQ(client.ClientInit(0, "varnett"), c.expected) << "session " << i;
      // A client that refused may leave the server waiting for more; closing this end lets its
      // thread finish before the join.
      testing_support::CloseSocket(pair.client);
      serverSession.Join();
    }
    // With a crl_file the expected count is 0, because the file takes the place of the
    // distribution point, even where the point would list the certificate.
    EXPECT_EQ(http.Requests(path), c.fetches);
    if (c.logged[0] != 0) {
      std::string log;
      for (const std::string& file : platform::ListFiles(logs.path(), "restAPI_*.log")) {
        std::string text;
        ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(logs.path(), file), text));
        log += text;
      }
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
  }
  // The fixture's TearDown does not reset this global, so it is cleared here before a later test
  // can log to it.
  LogFolder.clear();
}

}  // namespace
