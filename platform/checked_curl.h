// One libcurl easy handle that checks its TLS peer: the peer's certificate and
// name are verified, against the system trust store or the one SSL_CERT_FILE /
// SSL_CERT_DIR name, as the station's own TLS sockets do. libcurl's global
// set-up runs once, before the first handle. The platform's HTTP clients (URL
// download, publish/subscribe) take their handles here.
#pragma once

#include <curl/curl.h>

namespace platform {

// A new easy handle with the peer checks set, or null; the caller cleans it up.
CURL* NewCheckedCurlHandle();

}  // namespace platform
