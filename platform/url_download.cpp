/*
 * Fetches an https URL through libcurl into a file or a string. Both download functions prepare a
 * Sink and pass it to Transfer, which sets up a handle for this one call and blocks until the
 * transfer ends. Meanwhile Write stores the body and notes in the Sink why it stopped, and
 * Progress watches the cancel flag. Transfer then turns the curl code, the Sink's flags and the
 * HTTP status into one DownloadOutcome.
 */
#include "platform/url_download.h"

#include <curl/curl.h>

#include "platform/checked_curl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Either file or text is set; limit and truncate apply to text only.
struct Sink {
  std::FILE* file = nullptr;
  std::string* text = nullptr;
  size_t limit = 0;
  bool truncate = false;
  bool tooLarge = false;
  bool writeFailed = false;
};

// Returning fewer bytes than were offered makes libcurl stop with CURLE_WRITE_ERROR. That code is
// the same for every reason, so the flags record which one it was.
size_t Write(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->file != nullptr) {
    if (std::fwrite(data, 1, n, sink->file) != n) {
      sink->writeFailed = true;
      return 0;
    }
    return n;
  }
  // Cannot wrap, as the text starts empty and never grows past limit. With limit 10 and 8 bytes
  // held, a block of 5 adds 2 and stops the transfer; a block of 2 fits exactly and goes on.
  const size_t room = sink->limit - sink->text->size();
  if (n > room) {
    sink->text->append(data, room);
    if (sink->truncate) return 0;  // enough: the transfer ends here
    sink->tooLarge = true;
    return 0;
  }
  sink->text->append(data, n);
  return n;
}

// A nonzero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

DownloadOutcome NotHttps() {
  DownloadOutcome out;
  out.result = DownloadResult::kNotHttps;
  out.error = "not an https address";
  return out;
}

DownloadOutcome Transfer(const std::string& url, Sink& sink, const DownloadOptions& options) {
  DownloadOutcome out;
  if (!IsHttpsUrl(url)) return NotHttps();
  CURL* curl = NewCheckedCurlHandle();
  if (curl == nullptr) {
    out.error = "no transfer handle";
    return out;
  }
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // Keeps libcurl from using signals for timeouts, which would be unsound on a worker thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // A redirect to plain http fails with CURLE_UNSUPPORTED_PROTOCOL, which is reported below as
  // kNotHttps.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectSeconds));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallSeconds));
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);  // fetched afresh: nothing cached or reused
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, options.cancel);
  // libcurl calls the progress function only when this is switched off, so cancelling depends on
  // it.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  curl_easy_cleanup(curl);
  // A wanted truncation also ends in a write error. With limit 100 and a body of 150 bytes, the
  // text holds exactly 100 and this counts as success; a body of 100 ends with CURLE_OK.
  const bool enough = sink.text != nullptr && sink.truncate && code == CURLE_WRITE_ERROR &&
                      sink.text->size() == sink.limit;
  if (code == CURLE_OK || enough) {
    // libcurl treats a 404 as a completed transfer, so its error page is already in the sink by
    // now.
    if (out.status < 200 || out.status > 299) {
      out.result = DownloadResult::kHttpStatus;
      out.error = "HTTP status " + std::to_string(out.status);
    } else {
      out.result = DownloadResult::kOk;
    }
    return out;
  }
  // The flags come before the curl code, which would only say that writing failed.
  if (sink.tooLarge) {
    out.result = DownloadResult::kTooLarge;
    out.error = "longer than " + std::to_string(sink.limit) + " bytes";
  } else if (sink.writeFailed) {
    out.result = DownloadResult::kWrite;
    out.error = "the file could not be written";
  } else if (code == CURLE_ABORTED_BY_CALLBACK) {
    out.result = DownloadResult::kCancelled;
    out.error = "cancelled";
  } else if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    out.result = DownloadResult::kNotHttps;
    out.error = "redirected to an address other than https";
  } else {
    out.result = DownloadResult::kTransport;
    out.error = error[0] != '\0' ? error : curl_easy_strerror(code);
  }
  return out;
}

}  // namespace

bool IsHttpsUrl(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  // Also guarantees that the character after the scheme exists when it is read below.
  if (url.size() <= kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  const char host = url[kScheme.size()];
  return host != '/' && host != '?' && host != '#' && host != ' ';
}

DownloadOutcome DownloadUrlToFile(const std::string& url, const std::string& path, const DownloadOptions& options) {
  if (!IsHttpsUrl(url)) return NotHttps();  // no file is created
  Sink sink;
  sink.file = std::fopen(path.c_str(), "wb");
  if (sink.file == nullptr) {
    DownloadOutcome out;
    out.result = DownloadResult::kWrite;
    out.error = "cannot create " + path;
    return out;
  }
  DownloadOutcome out = Transfer(url, sink, options);
  // Closing flushes buffered bytes, so a full disk may show only here. An earlier failure keeps
  // its own reason.
  if (std::fclose(sink.file) != 0 && out.ok()) {
    out.result = DownloadResult::kWrite;
    out.error = "the file could not be written";
  }
  return out;
}

DownloadOutcome DownloadUrlToText(const std::string& url, size_t maxBytes, bool truncate, std::string& out,
                                  const DownloadOptions& options) {
  out.clear();
  Sink sink;
  sink.text = &out;
  sink.limit = maxBytes;
  sink.truncate = truncate;
  return Transfer(url, sink, options);
}

}  // namespace platform
