// The REST server's request reader on any bytes: the bytes arrive on a
// socket, then the peer closes. Whatever they hold, the reader ends (with a
// socket error, an error status or a request), never keeps a body beyond
// the bound or the announced length, and the path routes only to the
// server's own resource names.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "station/api/rest_server.h"
#include "fuzz/fuzz_station.h"
#include "station/ssl/blocking_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;  // within one socket buffer: the write never blocks
  int fds[2];
  if (!fuzz_station::SocketHolding(data, size, fds)) return 0;

  CHttpSocket socket;
  socket.Attach(fds[0]);
  RestRequest request;
  try {
    const int32_t error = ReadRestRequestHead(socket, request);
    if (request.name.find_first_of("\r\n") != std::string::npos) std::abort();
    if (error == 0 && request.method != RestMethod::kGet) {
      if (request.contentLength < 0 || request.contentLength > kRestMaxBody) std::abort();
      const int32_t bodyError = ReadRestRequestBody(socket, request);
      if (request.body.size() > static_cast<size_t>(request.contentLength)) std::abort();
      if (bodyError == 0 && request.body.size() != static_cast<size_t>(request.contentLength)) std::abort();
    }
    if (request.authorization.size() > 255) std::abort();
    std::string resource;
    bool schema = false;
    if (MatchRestResource(request.path, "api/varnett", request.method, &resource, &schema)) {
      if (resource.empty() || request.path.find("/api/varnett/") == std::string::npos) std::abort();
      if (schema && request.method == RestMethod::kPut) std::abort();
    }
  } catch (const CBlockingSocketException&) {
    // the bytes ended inside a line, or a line overran the read buffer
  }
  socket.Close();
  ::close(fds[1]);
  return 0;
}
