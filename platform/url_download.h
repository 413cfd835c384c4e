// URL download over libcurl, for the software update: https only (also
// after redirects), with the peer's certificate and name checked against the
// system trust store or SSL_CERT_FILE / SSL_CERT_DIR, as the station's TLS
// sockets do. A transfer that delivers nothing for stallSeconds ends. Blocking:
// run it on a worker thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class DownloadResult {
  kOk,
  kNotHttps,    // the URL is not an absolute https address
  kTransport,   // no connection, TLS refused, a stall, a cut transfer
  kHttpStatus,  // the server answered with a status other than 2xx
  kTooLarge,    // more than the caller's limit
  kWrite,       // the file could not be written
  kCancelled,
};

struct DownloadOutcome {
  DownloadResult result = DownloadResult::kTransport;
  long status = 0;    // the HTTP status, 0 when none arrived
  std::string error;  // a short text for the error log
  bool ok() const { return result == DownloadResult::kOk; }
};

struct DownloadOptions {
  uint32_t stallSeconds = 60;              // no byte for this long ends the transfer
  uint32_t connectSeconds = 20;
  const std::atomic<bool>* cancel = nullptr;  // set: the transfer ends soon after
};

// "https://" and a host, without regard to case of the scheme.
bool IsHttpsUrl(std::string_view url);

// Downloads the URL into path (created or truncated). On failure the file
// may hold part of the body: the caller writes to a temporary name.
DownloadOutcome DownloadUrlToFile(const std::string& url, const std::string& path, const DownloadOptions& options = {});
// Downloads at most maxBytes of the URL's body into out; a longer body is
// kTooLarge unless truncate is set, which keeps the first maxBytes.
DownloadOutcome DownloadUrlToText(const std::string& url, size_t maxBytes, bool truncate, std::string& out,
                                  const DownloadOptions& options = {});

}  // namespace platform
