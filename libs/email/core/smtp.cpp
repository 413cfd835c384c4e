/*
 * Speaks SMTP over one socket, with or without TLS. SendText and Receive hide which of the two
 * carries the bytes; ReadLine cuts lines out of replyBuffer_, and ReadReply gathers them into a
 * reply and leaves its code and lines for the steps that look closer. The steps do not look at
 * SendText's result: the reply read afterwards decides. Server, login and security have to be set
 * before Connect, and SendMail needs a Connect that succeeded. The state has no lock, so one
 * object serves one thread at a time.
 */
#include "libs/email/core/smtp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "libs/email/core/mime_code.h"

// Indexed by SmtpReplyRow, so the rows must keep the order of that enum. Each pairs the code a
// step expects with the text reported when another code comes.
const SmtpReply SmtpReplyTable[8] = {
    {250, "SMTP server error"},
    {220, "SMTP server not available"},
    {354, "SMTP server not ready for data"},
    {221, "Service closing transmission channel"},
    {334, "AUTH Failed."},
    {235, "Authentication failed."},
    {550, "Unable to relay"},
    {501, "Invalid Address"},
};

namespace {

uint64_t NowMs() {
  // The steady clock does not jump when the system time is set, so deadlines built on it keep
  // their length.
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Milliseconds left until deadline, at least 1 while it has not passed; 0 once it has.
int RemainingMs(uint64_t deadlineMs) {
  const uint64_t now = NowMs();
  if (now >= deadlineMs) return 0;
  const uint64_t left = deadlineMs - now;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// Tells a literal address from a name, because StartTls checks the two against different entries
// of the certificate.
bool IsIpAddress(const std::string& host) {
  in6_addr a6{};
  in_addr a4{};
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// Holds SIGPIPE back on this thread while TLS writes to a socket the peer may
// have closed, and drops one that arrived meanwhile.
class SigPipeGuard {
 public:
  SigPipeGuard() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pending_ = false;
    sigset_t waiting;
    sigpending(&waiting);
    // A SIGPIPE already pending here was not caused by the guarded write, so the destructor leaves
    // it for whoever waits for it.
    pending_ = sigismember(&waiting, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  }
  ~SigPipeGuard() {
    if (!pending_) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const timespec zero{};
      // Takes the signal off without waiting. This has to come before the old mask returns, as an
      // unblocked SIGPIPE would then be delivered and by default end the process.
      while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigPipeGuard(const SigPipeGuard&) = delete;
  SigPipeGuard& operator=(const SigPipeGuard&) = delete;

 private:
  sigset_t old_{};
  bool pending_ = false;
};

// The code of a reply line: its first three characters as a number, 0 when
// they are not three digits.
int32_t ReplyCode(const std::string& line) {
  if (line.size() < 3) return 0;
  int32_t code = 0;
  for (int i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

}  // namespace

// The OpenSSL objects of one connection. The destructor writes a close notification, so it has to
// run while the socket is still open.
struct CSMTP::Tls {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  ~Tls() {
    if (ssl != nullptr) {
      SigPipeGuard guard;
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    if (ctx != nullptr) SSL_CTX_free(ctx);
  }
};

CSMTP::CSMTP(const char* host, uint32_t port, uint32_t connectTimeoutMs, uint32_t replyTimeoutMs)
    : port_(port), host_(host != nullptr ? host : ""), connectTimeoutMs_(connectTimeoutMs),
      replyTimeoutMs_(replyTimeoutMs) {}

// Ends an open session with QUIT, so destroying a connected object can wait for the server's
// reply.
CSMTP::~CSMTP() { Disconnect(); }

void CSMTP::SetServer(const char* host, uint32_t port) {
  if (host == nullptr) return;
  host_ = host;
  port_ = port;
}

// Connect logs in only when both strings are non-empty, so null for either one turns the login
// off. A change takes effect at the next Connect that opens a connection.
void CSMTP::SetLogin(const char* user, const char* password) {
  user_ = user != nullptr ? user : "";
  password_ = password != nullptr ? password : "";
}

// The socket's receive and send time-outs; set again only when they change
// (a send sets the reply time-out, every one of a dozen commands).
void CSMTP::SetSocketTimeouts(int ms) {
  if (timeoutsSet_ && ms == timeoutsMs_) return;
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  const bool set = setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
  // If either option could not be set, timeoutsSet_ stays false and the next call tries again.
  timeoutsSet_ = setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 && set;
  timeoutsMs_ = ms;
}

bool CSMTP::SendText(std::string_view text) {
  if (socket_ < 0) return false;
  // Receive may have set a shorter time-out for a TLS read, so each send puts the full one back.
  SetSocketTimeouts(static_cast<int>(replyTimeoutMs_));
  if (tls_ != nullptr) {
    SigPipeGuard guard;
    size_t written = 0;
    return text.empty() || (SSL_write_ex(tls_->ssl, text.data(), text.size(), &written) == 1 && written == text.size());
  }
  size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; the TLS path cannot pass that flag,
    // hence its guard. send may take only part of the text, so the loop goes on from sent.
    const ssize_t n = ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Bytes from the server, at most size; 0 or less when it closed, failed or
// said nothing before the deadline.
int CSMTP::Receive(char* buffer, size_t size, uint64_t deadlineMs) {
  if (socket_ < 0) return -1;
  // Bytes OpenSSL has already decrypted do not make the socket readable, so polling for them could
  // wait until the deadline in vain.
  if (tls_ == nullptr || SSL_pending(tls_->ssl) == 0) {
    pollfd p{socket_, POLLIN, 0};
    for (;;) {
      const int left = RemainingMs(deadlineMs);
      if (left == 0) return -1;
      const int ready = ::poll(&p, 1, left);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return -1;
      break;
    }
  }
  if (tls_ != nullptr) {
    // A readable socket may hold only part of a TLS record, so the read needs a limit of its own.
    // A time-out of 0 would mean no limit, hence the extra millisecond in case the deadline has
    // just passed.
    SetSocketTimeouts(RemainingMs(deadlineMs) + 1);
    size_t got = 0;
    if (SSL_read_ex(tls_->ssl, buffer, size, &got) != 1) return -1;
    return static_cast<int>(got);
  }
  for (;;) {
    const ssize_t n = ::recv(socket_, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<int>(n);
  }
}

bool CSMTP::ReadLine(std::string& line, uint64_t deadlineMs) {
  // The buffer exists only from Connect to CloseConnection, so a read without a connection fails
  // here.
  if (replyBuffer_ == nullptr) return false;
  // The unread bytes begin at replyRead_: a line read moves it on, and the
  // read lines are dropped from the front only before more bytes come.
  std::string& buf = *replyBuffer_;
  for (;;) {
    const size_t end = buf.find("\r\n", replyRead_);
    if (end != std::string::npos) {
      // The longest line accepted is 1022 characters plus CR LF.
      if (end - replyRead_ + 2 > kMaxReplyLine) return false;
      line.assign(buf, replyRead_, end - replyRead_);
      replyRead_ = end + 2;
      return true;
    }
    // No line end within the limit: stopping here keeps the buffer from growing with a server that
    // never sends one.
    if (buf.size() - replyRead_ >= kMaxReplyLine) return false;
    char chunk[kMaxReplyLine];
    const int n = Receive(chunk, sizeof chunk, deadlineMs);
    if (n <= 0) return false;
    buf.erase(0, replyRead_);
    replyRead_ = 0;
    buf.append(chunk, static_cast<size_t>(n));
  }
}

// Stores the code of the reply's last line in lastCode_ and compares it with the row's. A 550 read
// for ReplyOk puts "550:SMTP server error" in lastError_; a failed read sets the code to 0. A
// match leaves lastError_ as it was, so that text has meaning only after a failure.
bool CSMTP::ReadReply(int32_t row) {
  if (row < 0 || row > 7) return false;
  lastReplyLines_.clear();
  // One deadline for the whole reply, so a server sending line after line cannot stretch the wait.
  const uint64_t deadline = NowMs() + replyTimeoutMs_;
  std::string line;
  for (;;) {
    if (lastReplyLines_.size() >= kMaxReplyLines || !ReadLine(line, deadline)) {
      lastError_ = "Socket Error";
      lastCode_ = 0;
      return false;
    }
    lastReplyLines_.push_back(line);
    // "NNN-" continues the reply; its last line decides.
    if (line.size() >= 4 && ReplyCode(line) != 0 && line[3] == '-') continue;
    break;
  }
  lastCode_ = ReplyCode(line);
  if (lastCode_ == SmtpReplyTable[row].code) return true;
  lastError_ = std::to_string(lastCode_) + ":" + SmtpReplyTable[row].text;
  return false;
}

bool CSMTP::OpenSocket() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port_);
  if (host_.empty() || getaddrinfo(host_.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    lastError_ = "Unable to connect to server";
    return false;
  }
  // Shared by all addresses and started after the name look-up, whose time is not counted.
  const uint64_t deadline = NowMs() + connectTimeoutMs_;
  bool created = false;
  for (addrinfo* a = found; a != nullptr && socket_ < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    created = true;
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int ready;
      do {
        // The time left is worked out again after each interruption. Once the deadline has passed
        // it is 0, and poll returns at once.
        ready = ::poll(&p, 1, RemainingMs(deadline));
      } while (ready < 0 && errno == EINTR);
      int error = 0;
      socklen_t len = sizeof error;
      // poll also reports a socket whose connect has failed; SO_ERROR tells success from failure.
      ok = ready > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
    if (!ok) {
      ::close(fd);
      continue;
    }
    // Non-blocking mode was needed only to bound the connect; later reads and writes count on a
    // blocking socket with time-outs.
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    socket_ = fd;
    // timeoutsMs_ may still hold the value of an earlier socket, while this one has none set.
    timeoutsSet_ = false;
  }
  freeaddrinfo(found);
  if (socket_ < 0) {
    lastError_ = created ? "Unable to connect to server" : "Unable to create the socket.";
    return false;
  }
  return true;
}

// Runs the handshake on the connected socket, with the host check set up first so that a
// certificate for another host makes it fail. On success SendText and Receive go through tls_ from
// then on; on failure tls_ is empty again and the caller closes the socket.
bool CSMTP::StartTls() {
  tls_ = std::make_unique<Tls>();
  Tls& t = *tls_;
  t.ctx = SSL_CTX_new(TLS_client_method());
  bool ok = t.ctx != nullptr && SSL_CTX_set_min_proto_version(t.ctx, TLS1_2_VERSION) == 1 &&
            SSL_CTX_set_default_verify_paths(t.ctx) == 1;
  if (ok) {
    SSL_CTX_set_verify(t.ctx, SSL_VERIFY_PEER, nullptr);
    t.ssl = SSL_new(t.ctx);
    ok = t.ssl != nullptr && SSL_set_fd(t.ssl, socket_) == 1;
  }
  if (ok) {
    X509_VERIFY_PARAM* param = SSL_get0_param(t.ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address is compared with the certificate's IP entries and not sent as a server name,
    // since that TLS extension takes host names only.
    ok = IsIpAddress(host_) ? X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str()) == 1
                            : SSL_set1_host(t.ssl, host_.c_str()) == 1 &&
                                  SSL_set_tlsext_host_name(t.ssl, host_.c_str()) == 1;
  }
  if (ok) {
    SetSocketTimeouts(static_cast<int>(replyTimeoutMs_));
    SigPipeGuard guard;
    ok = SSL_connect(t.ssl) == 1;
  }
  if (ok) {
    X509* peer = SSL_get1_peer_certificate(t.ssl);
    ok = peer != nullptr && SSL_get_verify_result(t.ssl) == X509_V_OK;
    X509_free(peer);
  }
  ERR_clear_error();
  if (!ok) {
    lastError_ = "TLS negotiation failed";
    // The session never carried a byte: close it without a close notification.
    if (t.ssl != nullptr) {
      SSL_free(t.ssl);
      t.ssl = nullptr;
    }
    // ssl is null by now, so the destructor skips SSL_shutdown and frees just the context.
    tls_.reset();
    return false;
  }
  return true;
}

// EHLO, or HELO when the server refuses EHLO as a command it does not know.
bool CSMTP::Introduce() {
  char name[80] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == 0) std::strcpy(name, "localhost");
  SendText(std::string("EHLO ") + name + "\r\n");
  if (ReadReply(ReplyOk)) return true;
  // Only a 5xx reply leads on to HELO; a failed read leaves lastCode_ at 0 and ends here.
  if (lastCode_ < 500 || lastCode_ > 599) return false;
  SendText(std::string("HELO ") + name + "\r\n");
  return ReadReply(ReplyOk);
}

// The TLS object goes first, since its destructor still writes to the socket. connected_ is not
// touched here; Disconnect clears it.
void CSMTP::CloseConnection() {
  tls_.reset();
  if (socket_ >= 0) {
    ::close(socket_);
    socket_ = -1;
    timeoutsSet_ = false;
  }
  replyBuffer_.reset();
  replyRead_ = 0;
}

// connected_ becomes true only after every step has succeeded. A failure on the way drops what was
// built so far, so Connect can be called again.
bool CSMTP::Connect() {
  if (connected_) return true;
  replyBuffer_ = std::make_unique<std::string>();
  replyBuffer_->reserve(kMaxReplyLine);
  replyRead_ = 0;
  if (!OpenSocket()) {
    replyBuffer_.reset();
    return false;
  }
  if (security_ == SmtpSecurity::kImplicitTls && !StartTls()) {
    CloseConnection();
    return false;
  }
  if (!ReadReply(ReplyGreeting)) {
    lastError_ = "Server didn't respond.";
    CloseConnection();
    return false;
  }
  if (!Introduce()) {
    CloseConnection();
    return false;
  }
  if (security_ == SmtpSecurity::kStartTls) {
    bool offered = false;
    // The first line of an EHLO reply is a greeting, so extensions start at the second;
    // "250-STARTTLS" gives "STARTTLS" from position 4.
    for (size_t i = 1; i < lastReplyLines_.size(); ++i) {
      // A line of the code alone ("250") names no extension.
      if (lastReplyLines_[i].size() < 4) continue;
      std::string keyword = lastReplyLines_[i].substr(4);
      for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (keyword == "STARTTLS") offered = true;
    }
    if (!offered) {
      lastError_ = "STARTTLS not offered";
      CloseConnection();
      return false;
    }
    // The go-ahead for STARTTLS has the greeting's code, 220, hence that row. EHLO is repeated
    // after the handshake because the server forgets what was said before it.
    SendText("STARTTLS\r\n");
    // Bytes sent ahead of the TLS handshake are not taken as the server's.
    if (!ReadReply(ReplyGreeting) || replyBuffer_->size() != replyRead_ || !StartTls() || !Introduce()) {
      CloseConnection();
      return false;
    }
  }
  if (!user_.empty() && !password_.empty() && !Login()) {
    CloseConnection();
    return false;
  }
  connected_ = true;
  return true;
}

// AUTH LOGIN; a server that does not offer it leaves the connection without a login.
bool CSMTP::Login() {
  SendText("AUTH LOGIN\r\n");
  if (!ReadReply(ReplyAuthContinue)) return true;
  CBase64 encoder;
  SendText(encoder.Encode(user_) + "\r\n");
  if (!ReadReply(ReplyAuthContinue)) return false;
  std::string secret = encoder.Encode(password_) + "\r\n";
  SendText(secret);
  std::fill(secret.begin(), secret.end(), '\0');
  return ReadReply(ReplyAuthAccepted);
}

bool CSMTP::SendMail(CMailMessage& message) {
  if (!connected_) {
    lastError_ = "Must be connected";
    return false;
  }
  if (!PrepareMail(message)) return false;
  return TransmitMail(message);
}

bool CSMTP::PrepareMail(CMailMessage& message) {
  if (message.GetRecipientCount() == 0) {
    lastError_ = "No Recipients";
    return false;
  }
  // Rewrites the message's Header and Body, which is why SendMail takes it by non-const reference.
  message.BuildMail();
  return true;
}

bool CSMTP::TransmitMail(CMailMessage& message) {
  // Checked here as well, since a derived class can call this without SendMail.
  if (!connected_) {
    lastError_ = "Must be connected";
    return false;
  }
  refused_.clear();
  SendText("MAIL From: <" + message.From + ">\r\n");
  if (!ReadReply(ReplyOk)) return false;
  for (const CMailMessage::CRecipient& r : message.Recipients) {
    SendText("RCPT TO: <" + r.Address + ">\r\n");
    // A refused address does not stop the mail: its code is noted and the next one is tried. If
    // none is accepted, the reply to DATA decides.
    if (!ReadReply(ReplyOk)) refused_.push_back({lastCode_, r.Address});
  }
  SendText("DATA\r\n");
  if (!ReadReply(ReplyStartData)) return false;
  SendText(message.Header);
  SendText(EscapeLoneDots(message.Body));
  // A line with a single period ends the mail; the CR LF in front puts it at a line start even
  // when the body does not end in a line break.
  SendText("\r\n.\r\n");
  return ReadReply(ReplyOk);
}

bool CSMTP::Disconnect() {
  if (!connected_) return true;
  SendText("QUIT\r\n");
  const bool result = ReadReply(ReplyClosing);
  // The connection is closed whatever the reply; a false result tells only that 221 did not come.
  CloseConnection();
  connected_ = false;
  return result;
}

// Copies the body while tracking whether it stands at a line start: "a\n.b" becomes "a\r\n..b".
// The server takes the added period off again, and no line of the body can be read as the end of
// the mail.
std::string CSMTP::EscapeLoneDots(std::string_view body) {
  std::string out;
  out.reserve(body.size() + body.size() / 16 + 4);
  bool lineStart = true;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      // The LF of a CR LF pair is skipped, or the pair would give two line breaks.
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      lineStart = true;
      continue;
    }
    if (lineStart && c == '.') out.push_back('.');
    out.push_back(c);
    lineStart = false;
  }
  return out;
}
