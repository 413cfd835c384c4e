/*
 * Makes libcurl easy handles with both TLS checks switched on before the caller sees them.
 */
#include "platform/checked_curl.h"

#include <cstdlib>
#include <mutex>

namespace platform {

CURL* NewCheckedCurlHandle() {
  static std::once_flag once;
  // curl_global_init must not run twice at once, so call_once holds back concurrent first callers
  // until it is done.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return nullptr;
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty variable counts as unset.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0')
    curl_easy_setopt(curl, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0')
    curl_easy_setopt(curl, CURLOPT_CAPATH, dir);
  return curl;
}

}  // namespace platform
