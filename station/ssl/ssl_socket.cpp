/*
 * Runs one TLS session, as server or client, over a socket the caller has opened, with OpenSSL
 * doing its input and output through a small socket BIO. ServerInit or ClientInit comes first and
 * either completes the handshake or leaves it to ServerHandshakeStep or the first transfer; Send,
 * Receive and ReceiveNow then carry the data. The server takes its certificate from the
 * certificate folder and makes a self-signed one when none fits. The client verifies chain and
 * host name, and a handshake run inside ClientInit also checks revocation, against a configured
 * CRL file or CRLs fetched by URL and cached for the whole process.
 */
#include "station/ssl/ssl_socket.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/checked_curl.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/random.h"
#include "platform/text.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/ssl/rest_log.h"

namespace {

constexpr char kSelfSignedName[] = "varnett";
constexpr int kRsaBits = 2048;
constexpr int kValidYears = 5;

// The caller passes its own __LINE__, because the macro used here would give this line for each
// entry.
void LogTls(const std::string& text, int line) { WriteRestLog(text.c_str(), kRestLogError, line, __FILE_NAME__); }

// The OpenSSL error queue as one text (emptied).
std::string OpenSslErrors() {
  std::string text;
  unsigned long code;
  // ERR_get_error removes the oldest entry of the calling thread's queue, so the text runs from
  // first cause to last. Emptying the queue also keeps old errors from being blamed on a later
  // call.
  while ((code = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text;
}

// ---- Socket BIO: send() with MSG_NOSIGNAL, so that a peer gone away gives an
// error instead of SIGPIPE. A socket that has nothing to give or no room now
// (a non-blocking one, or a blocking one whose time-out passed) asks for the
// call again; the calls that wait count that as a failure.

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

int SocketBioWrite(BIO* bio, const char* data, int length) {
  // The BIO's data pointer holds the descriptor number itself, not an address; NewSessionSsl
  // stores it that way.
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  // A retry flag left from an earlier call would make a hard error look like a request to call
  // again.
  BIO_clear_retry_flags(bio);
  for (;;) {
    const ssize_t n = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    // With the flag set, SSL_get_error reports SSL_ERROR_WANT_WRITE; without it the -1 would count
    // as a fatal input/output error.
    if (WouldBlock(errno)) BIO_set_retry_write(bio);
    return -1;
  }
}

int SocketBioRead(BIO* bio, char* data, int length) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  BIO_clear_retry_flags(bio);
  for (;;) {
    const ssize_t n = ::recv(fd, data, static_cast<size_t>(length), 0);
    // Zero means the peer has closed its sending side. It is passed on without a retry flag, so
    // OpenSSL sees the end of the stream.
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (WouldBlock(errno)) BIO_set_retry_read(bio);
    return -1;
  }
}

// OpenSSL flushes its BIO during the handshake and needs success there. Nothing is buffered here,
// so there is nothing to do; other commands are answered with 0, not supported.
long SocketBioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int SocketBioCreate(BIO* bio) {
  // OpenSSL refuses reads and writes on a BIO that is not marked initialised. No destroy callback
  // is set, so freeing the BIO leaves the socket open.
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* SocketBioMethod() {
  // Built once, on first use, and shared by the sessions of all threads; C++ makes the
  // initialisation of a local static thread-safe. It is kept until the process ends.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ossary socket");
    BIO_meth_set_write(m, SocketBioWrite);
    BIO_meth_set_read(m, SocketBioRead);
    BIO_meth_set_ctrl(m, SocketBioCtrl);
    BIO_meth_set_create(m, SocketBioCreate);
    return m;
  }();
  return method;
}

// ---- The certificate folder ---------------------------------------------------

struct ServerIdentity {
  // Both pointers are owned and may be null. Pass the struct by reference only: a copy would free
  // the same objects twice.
  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
  ~ServerIdentity() {
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
};

bool ContainsNoCase(std::string_view text, std::string_view pattern) {
  // Needed for an empty text: std::search would return its end, which below reads as not found.
  if (pattern.empty()) return true;
  auto it = std::search(text.begin(), text.end(), pattern.begin(), pattern.end(), [](char a, char b) {
    // The casts matter for bytes above 127: std::tolower is undefined for negative values other
    // than EOF.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

// The subject as a simple name string: its values joined by ", ".
std::string SimpleSubject(X509* cert) {
  std::string out;
  X509_NAME* name = X509_get_subject_name(cert);
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, value);
    // A value that cannot be converted is left out. A subject with CN=Varnett and O=Ops gives
    // "Varnett, Ops", without the attribute names.
    if (n < 0) continue;
    if (!out.empty()) out += ", ";
    out.append(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
    OPENSSL_free(utf8);
  }
  return out;
}

X509* ReadCertificate(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  // Only the first certificate of the file is read. Null stands for an unreadable file as well as
  // for one without a certificate; otherwise the caller owns the result.
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return cert;
}

EVP_PKEY* ReadKey(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return key;
}

// The first certificate of the folder (files in name order) whose subject
// contains the subject text and whose key is at hand and matches it.
bool FindServerIdentity(const std::string& subject, ServerIdentity& out) {
  const std::string folder = CertificateFolder();
  std::vector<std::string> files = platform::ListFiles(folder, "*.pem");
  // Sorting makes the choice repeatable when several certificates match the subject.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    const std::string path = platform::JoinPath(folder, file);
    X509* cert = ReadCertificate(path);
    if (cert == nullptr) continue;
    if (!ContainsNoCase(SimpleSubject(cert), subject)) {
      X509_free(cert);
      continue;
    }
    EVP_PKEY* key = ReadKey(path);
    // The key may stand in the .pem itself, which was tried first. The pattern guarantees a
    // four-character ending, so varnett.pem leads to varnett.key.
    if (key == nullptr) key = ReadKey(path.substr(0, path.size() - 4) + ".key");
    if (key == nullptr || X509_check_private_key(cert, key) != 1) {
      LogTls("No matching private key for certificate " + file + "\n", __LINE__);
      ERR_clear_error();
      X509_free(cert);
      EVP_PKEY_free(key);
      continue;
    }
    // Ownership passes to out, whose old pointers are overwritten without being freed. ServerInit
    // may reuse its identity for a second search because a failed one leaves it untouched.
    out.certificate = cert;
    out.key = key;
    return true;
  }
  // Files that did not parse have left errors in the queue; they must not appear in the log text
  // of a later failure.
  ERR_clear_error();
  return false;
}

// One maker at a time, in this process (mutex) and across processes (a lock
// file in the folder), so that concurrent sessions make one certificate.
std::mutex CertificateMutex;

// The constructor takes the mutex first and then waits for the file lock, so at most one thread of
// this process waits on the file. The lock is held for the object's lifetime.
class CertificateFolderLock {
 public:
  CertificateFolderLock() : guard_(CertificateMutex) {
    const std::string folder = CertificateFolder();
    ::mkdir(folder.c_str(), 0700);
    // O_CLOEXEC keeps a started program from inheriting the descriptor, which would hold the lock
    // after this process has closed its own. If the open fails, only the mutex protects the
    // making.
    fd_ = ::open(platform::JoinPath(folder, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~CertificateFolderLock() {
    // Closing the descriptor gives up the file lock; guard_ is released after this body. The .lock
    // file itself stays in the folder.
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

// Writes data to path through a temporary file of the given mode, replacing
// path only once everything is on disk.
bool WritePrivateFile(const std::string& path, const std::string& data, mode_t mode) {
  // The temporary file lies in the same folder as path, so the rename stays within one file system
  // and replaces path in one step.
  const std::string temp = path + ".tmp";
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // The mode given to open is reduced by the process's umask; fchmod sets it exactly.
  bool ok = ::fchmod(fd, mode) == 0;
  size_t done = 0;
  while (ok && done < data.size()) {
    // A write may take only part of the data. Of 1700 bytes, a first call that takes 1000 leaves
    // done at 1000, and the next asks for 700.
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // Synchronising before the rename keeps a crash from leaving path pointing at a file whose
  // contents never reached the disk.
  ok = ok && ::fsync(fd) == 0;
  // close stands first in the expression so that the descriptor is closed even when an earlier
  // step failed.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// Runs write on a memory BIO and copies out what it produced, since the bytes belong to the BIO
// and go with it. A failed write gives an empty text, which the caller must test for.
template <typename Writer>
std::string PemText(Writer write) {
  BIO* mem = BIO_new(BIO_s_mem());
  std::string text;
  if (mem != nullptr && write(mem) == 1) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(mem, &data);
    text.assign(data, static_cast<size_t>(n));
  }
  BIO_free(mem);
  return text;
}

// "YYYYMMDDHHMMSSZ" of a UTC time, the year moved by addYears (29 February
// becomes 28 February in a year that has none).
std::string GeneralizedTime(int64_t seconds, int addYears) {
  const SYSTEMTIME st = platform::SystemTimeFromUnix(seconds);
  const int year = st.wYear + addYears;
  int day = st.wDay;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Five years after 29 February 2028 is a date in 2033, which has no such day, so the text begins
  // with 20330228.
  if (st.wMonth == 2 && day == 29 && !leap) day = 28;
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02d%02u%02u%02uZ", year, st.wMonth, day, st.wHour, st.wMinute,
                st.wSecond);
  return text;
}

bool ServerUsable(SSL_CTX* ctx, const ServerIdentity& id) {
  // The certificate is set before the key so that OpenSSL can match the two. The context takes its
  // own references, so the ServerIdentity may be freed afterwards.
  return SSL_CTX_use_certificate(ctx, id.certificate) == 1 && SSL_CTX_use_PrivateKey(ctx, id.key) == 1 &&
         SSL_CTX_check_private_key(ctx) == 1;
}

bool IsIpAddress(const char* host) {
  // Sixteen bytes hold either form: inet_pton writes 4 for IPv4 and 16 for IPv6.
  unsigned char buf[16];
  return inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1;
}

// ---- Revocation through the certificate's CRL distribution points -------------

constexpr long kCrlFetchSeconds = 5;
constexpr size_t kCrlMaxBytes = 1 << 20;
constexpr int64_t kCrlKeepSeconds = 3600;  // a CRL that names no next update
constexpr size_t kCrlCacheEntries = 32;

using CrlPtr = std::shared_ptr<X509_CRL>;

struct DistributionPoints {
  bool named = false;             // the certificate has the extension
  bool readable = true;           // and it could be decoded
  std::vector<std::string> uris;  // its http:// and https:// full-name URIs, in order
};

bool IsHttpUri(std::string_view uri) {
  const size_t end = uri.find("://");
  // The URI is later handed to curl as a C string, which would end at an embedded NUL and name a
  // different address from the one in the certificate.
  if (end == std::string_view::npos || uri.find('\0') != std::string_view::npos) return false;
  const std::string_view scheme = uri.substr(0, end);
  return platform::EqualsNoCase(scheme, "http") || platform::EqualsNoCase(scheme, "https");
}

DistributionPoints CrlDistributionPoints(X509* cert) {
  DistributionPoints out;
  int found = -1;
  auto* points =
      static_cast<STACK_OF(DIST_POINT)*>(X509_get_ext_d2i(cert, NID_crl_distribution_points, &found, nullptr));
  if (points == nullptr) {
    // X509_get_ext_d2i gives null both for a missing extension and for one it cannot use; only
    // found tells them apart, being -1 when there is none. The second case yields named but not
    // readable, which the caller treats as a failed check.
    out.named = found != -1;
    out.readable = !out.named;
    ERR_clear_error();
    return out;
  }
  out.named = true;
  for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
    const DIST_POINT* point = sk_DIST_POINT_value(points, i);
    // Type 0 is the full name; the other form is a name relative to the issuer and holds no URI.
    if (point->distpoint == nullptr || point->distpoint->type != 0) continue;  // not a full name
    const GENERAL_NAMES* names = point->distpoint->name.fullname;
    for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
      if (name->type != GEN_URI) continue;
      const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
      // Built from the stored length, so that an embedded NUL survives into the text and IsHttpUri
      // can refuse it.
      std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                       static_cast<size_t>(ASN1_STRING_length(uri)));
      if (IsHttpUri(text)) out.uris.push_back(std::move(text));
    }
  }
  sk_DIST_POINT_pop_free(points, DIST_POINT_free);
  return out;
}

size_t CollectCrlBytes(char* data, size_t size, size_t count, void* user) {
  auto* bytes = static_cast<std::string*>(user);
  const size_t n = size * count;
  // The subtraction cannot wrap, because the collected size never passes the limit. With 1048000
  // bytes held, a block of 576 still fits and one of 577 is refused; returning less than was
  // offered makes curl stop with CURLE_WRITE_ERROR.
  if (n > kCrlMaxBytes - bytes->size()) return 0;  // over the limit: the transfer fails
  bytes->append(data, n);
  return n;
}

// The CRL at uri (DER, or PEM when it starts so), or null with why.
CrlPtr FetchCrl(const std::string& uri, std::string& why) {
  CURL* curl = platform::NewCheckedCurlHandle();
  if (curl == nullptr) {
    why = "no transfer handle";
    return nullptr;
  }
  std::string bytes;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, uri.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // Keeps curl from using signals for its time-outs, which does not suit a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Applies to the transfer itself, in addition to the scheme test IsHttpUri has made on the URI.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kCrlFetchSeconds);
  // Refuses a reply whose announced length is too big before it is read; CollectCrlBytes covers
  // replies that announce none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kCrlMaxBytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectCrlBytes);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (code == CURLE_WRITE_ERROR || code == CURLE_FILESIZE_EXCEEDED) {
    why = "the CRL is larger than 1 MB";
    return nullptr;
  }
  if (code != CURLE_OK) {
    why = error[0] != 0 ? error : curl_easy_strerror(code);
    return nullptr;
  }
  if (status != 200) {
    why = "HTTP " + std::to_string(status);
    return nullptr;
  }
  // The BIO reads bytes in place, so the string must outlive it. The 1 MB limit keeps the size
  // within int.
  BIO* mem = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  X509_CRL* crl = nullptr;
  if (mem != nullptr) {
    crl = bytes.rfind("-----BEGIN", 0) == 0 ? PEM_read_bio_X509_CRL(mem, nullptr, nullptr, nullptr)
                                            : d2i_X509_CRL_bio(mem, nullptr);
  }
  BIO_free(mem);
  ERR_clear_error();
  if (crl == nullptr) {
    why = "not a CRL";
    return nullptr;
  }
  // Shared ownership lets one thread go on using a CRL while another drops or replaces its cache
  // entry.
  return CrlPtr(crl, X509_CRL_free);
}

// Why the CRL cannot decide for a certificate of issuer at now; empty when it can.
std::string CrlFault(X509_CRL* crl, X509* issuer, time_t now) {
  // Cheap name comparison first, then the signature, then the dates. The signature must hold
  // before anything else in the CRL can be relied on.
  if (X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer)) != 0) {
    return "the CRL is of another issuer";
  }
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  const bool signedByIssuer = key != nullptr && X509_CRL_verify(crl, key) == 1;
  ERR_clear_error();
  if (!signedByIssuer) return "the CRL's signature does not verify";
  // X509_cmp_time gives -1 for a time up to now, 1 for a later one and 0 for a time it cannot
  // read. Testing against the one wanted value makes an unreadable date a fault too.
  if (X509_cmp_time(X509_CRL_get0_lastUpdate(crl), &now) != -1) return "the CRL is not yet valid";
  const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl);
  if (next != nullptr && X509_cmp_time(next, &now) != 1) return "the CRL has expired";
  // A critical extension this check does not know (a delta CRL's among them) makes the CRL unusable.
  for (int i = 0; i < X509_CRL_get_ext_count(crl); ++i) {
    // The issuing distribution point is the one critical extension let through; non-critical ones
    // are ignored.
    X509_EXTENSION* ext = X509_CRL_get_ext(crl, i);
    if (X509_EXTENSION_get_critical(ext) == 1 &&
        OBJ_obj2nid(X509_EXTENSION_get_object(ext)) != NID_issuing_distribution_point) {
      return "the CRL has an unknown critical extension";
    }
  }
  return {};
}

// Good CRLs by URL until their next update (or kCrlKeepSeconds), for the
// sessions of every thread. Never destroyed, so that no CRL is freed after
// OpenSSL's own clean-up at exit.
struct CachedCrl {
  CrlPtr crl;
  int64_t until = 0;
};
std::mutex CrlCacheMutex;
// Returns a reference to shared data: the caller must hold CrlCacheMutex for as long as it uses
// it.
std::map<std::string, CachedCrl>& CrlCache() {
  static auto* cache = new std::map<std::string, CachedCrl>;
  return *cache;
}

CrlPtr CachedCrlAt(const std::string& uri, int64_t now) {
  std::lock_guard<std::mutex> hold(CrlCacheMutex);
  auto& cache = CrlCache();
  const auto it = cache.find(uri);
  if (it == cache.end()) return nullptr;
  // An entry whose time equals now already counts as stale, as it does in KeepCrl.
  if (it->second.until > now) return it->second.crl;
  cache.erase(it);
  return nullptr;
}

void KeepCrl(const std::string& uri, const CrlPtr& crl, int64_t now) {
  // Without a next update, a CRL fetched at 1000 is kept until 4600.
  int64_t until = now + kCrlKeepSeconds;
  std::tm next{};
  if (const ASN1_TIME* t = X509_CRL_get0_nextUpdate(crl.get()); t != nullptr && ASN1_TIME_to_tm(t, &next) == 1) {
    // The decoded fields are in UTC; mktime would read them as local time and shift the limit by
    // the zone offset.
    until = static_cast<int64_t>(timegm(&next));
  }
  std::lock_guard<std::mutex> hold(CrlCacheMutex);
  auto& cache = CrlCache();
  // Only a new URL needs room, since replacing an entry does not make the map grow.
  if (cache.size() >= kCrlCacheEntries && cache.find(uri) == cache.end()) {
    // Room first from the stale entries, else from the one that goes stale soonest.
    std::erase_if(cache, [now](const auto& entry) { return entry.second.until <= now; });
    if (cache.size() >= kCrlCacheEntries) {
      // The map is not empty here, so min_element gives a real entry. From 32 entries one goes,
      // and the insertion below brings the count back to 32.
      cache.erase(std::min_element(cache.begin(), cache.end(), [](const auto& a, const auto& b) {
        return a.second.until < b.second.until;
      }));
    }
  }
  // FetchCrl runs without the lock, so two sessions may fetch the same URL at once; the one that
  // stores last replaces the other's entry.
  cache[uri] = CachedCrl{crl, until};
}

// After a verified handshake: false (logged) when the server's certificate is
// listed in the CRL of its distribution points, or when none of them gave a
// good one. The first that does decides; a certificate that names none is kept.
bool ServerCertificateNotRevoked(SSL* ssl) {
  // Borrowed from the session and not freed here. ClientInit has already made sure that it is not
  // null.
  X509* cert = SSL_get0_peer_certificate(ssl);
  const DistributionPoints points = CrlDistributionPoints(cert);
  if (!points.named) return true;
  std::string why;
  if (!points.readable) why = "its CRL distribution points cannot be read";
  else if (points.uris.empty()) why = "it names no http or https CRL distribution point";
  // The issuer is the next certificate of the verified chain; a trusted self-signed one is its own.
  STACK_OF(X509)* chain = SSL_get0_verified_chain(ssl);
  // The verified chain starts with the server's certificate at index 0, so its issuer is at index
  // 1.
  X509* issuer = chain == nullptr || sk_X509_num(chain) == 0 ? nullptr
                 : sk_X509_num(chain) > 1                  ? sk_X509_value(chain, 1)
                                                           : cert;
  if (issuer == nullptr) {
    LogTls("SSL ClientInit: the server certificate's revocation could not be checked: no verified chain\n",
           __LINE__);
    return false;
  }
  const int64_t now = UnixTimeNow();
  for (const std::string& uri : points.uris) {
    CrlPtr crl = CachedCrlAt(uri, now);
    // A cached CRL is judged again because it is stored by URL alone: the issuer of this session
    // may be another one. If it does not pass, a fresh copy is fetched.
    if (crl == nullptr || !CrlFault(crl.get(), issuer, now).empty()) {
      std::string fault;
      crl = FetchCrl(uri, fault);
      if (crl != nullptr) fault = CrlFault(crl.get(), issuer, now);
      if (!fault.empty()) {
        why += (why.empty() ? "" : "; ") + uri + ": " + fault;
        // The next URI is tried. The reasons collect in why, joined by "; ", and are logged only
        // if none of them gives a usable CRL.
        continue;
      }
      KeepCrl(uri, crl, now);
    }
    X509_REVOKED* entry = nullptr;
    // Only 1 means revoked: 0 is not listed, and 2 is an entry that takes the certificate off the
    // list again. entry points into the CRL and is not freed.
    if (X509_CRL_get0_by_cert(crl.get(), &entry, cert) == 1) {
      LogTls("SSL ClientInit: the server certificate is revoked\n", __LINE__);
      return false;
    }
    return true;
  }
  LogTls("SSL ClientInit: the server certificate's revocation could not be checked: " + why + "\n", __LINE__);
  return false;
}

}  // namespace

std::string ServerCertificateSubject() {
  // The default matches the "Varnett" common name CreateSelfSignedCertificate writes, so later
  // sessions find the made certificate again.
  return platform::IniString("rest", "certificate_subject", "Varnett", MainIniPath());
}

std::string CertificateFolder() { return platform::JoinPath(StationFolder, "certificates"); }

// Builds key and certificate in memory and writes files only once both exist as PEM text. The
// paths in out are set before anything can fail, so they alone do not prove success; the result
// does.
bool CreateSelfSignedCertificate(SelfSignedCertificate& out) {
  const std::string folder = CertificateFolder();
  out.certificatePath = platform::JoinPath(folder, std::string(kSelfSignedName) + ".pem");
  out.keyPath = platform::JoinPath(folder, std::string(kSelfSignedName) + ".key");
  EVP_PKEY* key = EVP_RSA_gen(kRsaBits);
  X509* cert = X509_new();
  bool ok = key != nullptr && cert != nullptr;
  if (ok) {
    uint8_t serial[8];
    platform::RandomBytes(serial, sizeof serial);
    serial[0] &= 0x7F;  // a positive serial number
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    ok = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
    BN_free(bn);
  }
  if (ok) {
    const int64_t now = UnixTimeNow();
    // The version field counts from zero, so 2 stands for X.509 version 3.
    ok = X509_set_version(cert, 2) == 1 &&
         ASN1_TIME_set_string_X509(X509_getm_notBefore(cert), GeneralizedTime(now, 0).c_str()) == 1 &&
         ASN1_TIME_set_string_X509(X509_getm_notAfter(cert), GeneralizedTime(now, kValidYears).c_str()) == 1;
  }
  if (ok) {
    X509_NAME* name = X509_get_subject_name(cert);
    // Using one name as subject and issuer makes the certificate self-signed. Signing comes last
    // because the signature covers the fields set before it.
    ok = X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Varnett"),
                                    -1, -1, 0) == 1 &&
         X509_set_issuer_name(cert, name) == 1 && X509_set_pubkey(cert, key) == 1 &&
         X509_sign(cert, key, EVP_sha256()) > 0;
  }
  std::string keyPem, certPem;
  if (ok) {
    keyPem = PemText([&](BIO* b) { return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
    certPem = PemText([&](BIO* b) { return PEM_write_bio_X509(b, cert); });
    ok = !keyPem.empty() && !certPem.empty();
  }
  const int err = errno;
  if (!ok) {
    char text[64];
    // The code is peeked at before OpenSslErrors empties the queue.
    std::snprintf(text, sizeof text, "Error 0x%x\n", static_cast<unsigned>(ERR_peek_last_error()));
    LogTls(std::string(text) + OpenSslErrors() + "\n", __LINE__);
  } else {
    ::mkdir(folder.c_str(), 0700);
    // The key first: a certificate file is only ever there with its key.
    ok = WritePrivateFile(out.keyPath, keyPem, 0600) && WritePrivateFile(out.certificatePath, certPem, 0644);
    if (!ok) {
      char text[64];
      std::snprintf(text, sizeof text, "Error 0x%x\n", static_cast<unsigned>(errno != 0 ? errno : err));
      LogTls(std::string(text) + "Cannot write the certificate to " + folder + "\n", __LINE__);
      ::unlink(out.certificatePath.c_str());
    }
  }
  // Overwrites the private key's text, which would otherwise stay in freed memory.
  OPENSSL_cleanse(keyPem.data(), keyPem.size());
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

// Owns the OpenSSL objects of one session. established tells whether the handshake is known to be
// complete, which decides whether the destructor sends a close notification.
struct SSL_SOCKET::Session {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  bool established = false;
  ~Session() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  }
};

// Stores only the descriptor number, and neither the destructor nor the BIO closes it. The owner
// should close the socket after this object is gone, because the destructor may still write to it.
SSL_SOCKET::SSL_SOCKET(int socket, int32_t role, int32_t)
    : session_(std::make_unique<Session>()), socket_(socket), role_(role) {}

SSL_SOCKET::~SSL_SOCKET() {
  // The close notification; its result does not matter.
  if (session_->ssl != nullptr && session_->established) SSL_shutdown(session_->ssl);
  // Errors left by the shutdown would otherwise be seen by the next session on this thread.
  ERR_clear_error();
}

namespace {

SSL* NewSessionSsl(SSL_CTX* ctx, int socket) {
  SSL* ssl = SSL_new(ctx);
  if (ssl == nullptr) return nullptr;
  BIO* bio = BIO_new(SocketBioMethod());
  if (bio == nullptr) {
    SSL_free(ssl);
    return nullptr;
  }
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(socket)));
  // The SSL object takes over the one BIO for both directions, so SSL_free releases it as well.
  SSL_set_bio(ssl, bio, bio);
  return ssl;
}

SSL_CTX* NewContext(const SSL_METHOD* method) {
  SSL_CTX* ctx = SSL_CTX_new(method);
  if (ctx == nullptr) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // A peer's close without close notification counts as the end of the
  // session; renegotiation is refused.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  // Lets a read on a blocking socket continue after records that carry no application data,
  // instead of returning with a request to call again.
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
  return ctx;
}

}  // namespace

// Gives 0 on success and -1 on failure. With skipHandshake set, 0 means only that the session is
// ready to start its handshake.
int32_t SSL_SOCKET::ServerInit(uint8_t skipHandshake) {
  Session& s = *session_;
  if (s.ssl != nullptr) return -1;
  s.ctx = NewContext(TLS_server_method());
  if (s.ctx == nullptr) {
    LogTls("SSL ServerInit: " + OpenSslErrors() + "\n", __LINE__);
    return -1;
  }
  const std::string subject = ServerCertificateSubject();
  ServerIdentity id;
  // The first search runs without the lock, so sessions that find a certificate do not wait for
  // one another.
  if (!FindServerIdentity(subject, id)) {
    CertificateFolderLock lock;
    // Another session may have made it while this one waited for the lock.
    if (!FindServerIdentity(subject, id)) {
      SelfSignedCertificate made;
      if (CreateSelfSignedCertificate(made)) {
        // The made pair is loaded by its paths, not by a subject search, so it is used even if the
        // configured subject does not occur in it.
        id.certificate = ReadCertificate(made.certificatePath);
        id.key = ReadKey(made.keyPath);
      }
    }
  }
  // Without a certificate the session still starts; its handshake fails.
  if (id.certificate != nullptr && id.key != nullptr && !ServerUsable(s.ctx, id)) {
    LogTls("SSL ServerInit certificate: " + OpenSslErrors() + "\n", __LINE__);
  }
  s.ssl = NewSessionSsl(s.ctx, socket_);
  if (s.ssl == nullptr) return -1;
  SSL_set_accept_state(s.ssl);
  if (skipHandshake != 0) return 0;
  if (SSL_accept(s.ssl) != 1) {
    LogTls("SSL ServerHandshake failed: " + OpenSslErrors() + "\n", __LINE__);
    return -1;
  }
  s.established = true;
  return 0;
}

// Moves the handshake on as far as the socket allows. 0 means complete, also on repeated calls;
// kWantRead or kWantWrite means wait until the socket is ready that way and call again; -1 is
// final.
int32_t SSL_SOCKET::ServerHandshakeStep() {
  Session& s = *session_;
  if (s.ssl == nullptr || role_ != 1) return -1;
  if (s.established) return 0;
  // SSL_get_error also looks at the thread's error queue, so an old entry would turn a plain
  // request to wait into a failure.
  ERR_clear_error();
  const int result = SSL_accept(s.ssl);
  if (result == 1) {
    s.established = true;
    return 0;
  }
  const int error = SSL_get_error(s.ssl, result);
  if (error == SSL_ERROR_WANT_READ) return kWantRead;
  if (error == SSL_ERROR_WANT_WRITE) return kWantWrite;
  LogTls("SSL ServerHandshake failed: " + OpenSslErrors() + "\n", __LINE__);
  return -1;
}

int32_t SSL_SOCKET::ClientInit(uint8_t skipHandshake, const char* host) {
  Session& s = *session_;
  if (s.ssl != nullptr) return -1;
  // Without a name the certificate could belong to any host, so the session is refused before a
  // context is made.
  if (host == nullptr || host[0] == 0 || std::strlen(host) >= 1000) {
    LogTls("SSL ClientInit: no server host name to check\n", __LINE__);
    return -1;
  }
  s.ctx = NewContext(TLS_client_method());
  if (s.ctx == nullptr || SSL_CTX_set_default_verify_paths(s.ctx) != 1) {
    LogTls("SSL ClientInit: " + OpenSslErrors() + "\n", __LINE__);
    return -1;
  }
  // With SSL_VERIFY_PEER and no callback, a chain that does not verify ends the handshake.
  SSL_CTX_set_verify(s.ctx, SSL_VERIFY_PEER, nullptr);
  const std::string crl = platform::IniString("rest", "crl_file", "", MainIniPath());
  if (!crl.empty()) {
    X509_STORE* store = SSL_CTX_get_cert_store(s.ctx);
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    // The call returns the number of CRLs loaded, so a file that holds none is refused as well.
    if (lookup == nullptr || X509_load_crl_file(lookup, crl.c_str(), X509_FILETYPE_PEM) <= 0) {
      LogTls("SSL ClientInit: cannot load the CRL " + crl + ": " + OpenSslErrors() + "\n", __LINE__);
      return -1;
    }
    // From here on the handshake needs a CRL for the server's own certificate, and fails when the
    // file has none from its issuer.
    X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
  }
  s.ssl = NewSessionSsl(s.ctx, socket_);
  if (s.ssl == nullptr) return -1;
  X509_VERIFY_PARAM* param = SSL_get0_param(s.ssl);
  // A pattern such as *.example.com still matches, but one such as w*.example.com does not.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An address is compared with the certificate's IP entries and no server name is sent, since
  // that TLS extension carries only DNS names.
  const bool hostSet = IsIpAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host) == 1
                                         : SSL_set1_host(s.ssl, host) == 1 &&
                                               SSL_set_tlsext_host_name(s.ssl, host) == 1;
  if (!hostSet) {
    LogTls("SSL ClientInit: bad host name\n", __LINE__);
    return -1;
  }
  SSL_set_connect_state(s.ssl);
  if (skipHandshake != 0) return 0;
  if (SSL_connect(s.ssl) != 1) {
    const long verify = SSL_get_verify_result(s.ssl);
    std::string text = "SSL ClientHandshake failed: " + OpenSslErrors();
    if (verify != X509_V_OK) text += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
    LogTls(text + "\n", __LINE__);
    return -1;
  }
  // The handshake checked the chain, validity and host; the certificate must be there.
  X509* peer = SSL_get1_peer_certificate(s.ssl);
  // The verify result is also X509_V_OK when the peer sent no certificate, so its presence is
  // tested separately.
  const bool verified = peer != nullptr && SSL_get_verify_result(s.ssl) == X509_V_OK;
  X509_free(peer);
  if (!verified) {
    LogTls("SSL VerifyServerCertificate failed\n", __LINE__);
    return -1;
  }
  // Revocation: a CRL file when one is named (checked in the handshake), else
  // the CRL the certificate's distribution points give.
  if (crl.empty() && !ServerCertificateNotRevoked(s.ssl)) return -1;
  // Set only after the revocation check, so the destructor sends no close notification on a
  // session refused there.
  s.established = true;
  return 0;
}

// Sends all of the bytes or reports -1; a partial count is not returned. A socket without room
// counts as a failure here, so a non-blocking caller gets no request to try again.
int32_t SSL_SOCKET::Send(const void* bytes, int32_t length) {
  Session& s = *session_;
  if (s.ssl == nullptr || length < 0 || (bytes == nullptr && length > 0)) return -1;
  if (length == 0) return 0;
  size_t written = 0;
  if (SSL_write_ex(s.ssl, bytes, static_cast<size_t>(length), &written) != 1 ||
      written != static_cast<size_t>(length)) {
    LogTls("SSL Send failed: " + OpenSslErrors() + "\n", __LINE__);
    return -1;
  }
  // If the handshake was skipped earlier, the write has completed it, so the close notification is
  // now due at the end.
  s.established = true;
  return length;
}

// Gives the number of bytes read, 0 at the end of the session, kWantRead or kWantWrite when the
// socket must be waited for, and -1 on failure. Fewer bytes than size is normal.
int32_t SSL_SOCKET::ReceiveNow(void* buffer, int32_t size) {
  Session& s = *session_;
  if (s.ssl == nullptr || buffer == nullptr || size <= 0) return -1;
  ERR_clear_error();
  size_t got = 0;
  const int result = SSL_read_ex(s.ssl, buffer, static_cast<size_t>(size), &got);
  if (result == 1) {
    s.established = true;
    return static_cast<int32_t>(got);
  }
  const int error = SSL_get_error(s.ssl, result);
  // A close without notification arrives here too, because NewContext sets
  // SSL_OP_IGNORE_UNEXPECTED_EOF.
  if (error == SSL_ERROR_ZERO_RETURN) {
    ERR_clear_error();
    return 0;
  }
  if (error == SSL_ERROR_WANT_READ) return kWantRead;
  if (error == SSL_ERROR_WANT_WRITE) return kWantWrite;
  LogTls("SSL Receive failed: " + OpenSslErrors() + "\n", __LINE__);
  return -1;
}

int32_t SSL_SOCKET::Receive(void* buffer, int32_t size) {
  const int32_t n = ReceiveNow(buffer, size);
  // Data, the end of the session and failures, which ReceiveNow has already logged, pass through
  // unchanged; only the two requests to wait become -1.
  if (n != kWantRead && n != kWantWrite) return n;
  // A blocking socket asks again only when its time-out has passed.
  LogTls("SSL Receive failed: " + OpenSslErrors() + "\n", __LINE__);
  return -1;
}
