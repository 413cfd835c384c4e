// The satellite client's reply head reader on any bytes arriving on a
// socket, then the peer closes: the status is a three-digit code or 0, a
// refused length reads no body, and the gathered head stays within its bound.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "station/integrations/satellite_link.h"
#include "fuzz/fuzz_station.h"
#include "station/ssl/blocking_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;  // within one socket buffer: the write never blocks
  int fds[2];
  if (!fuzz_station::SocketHolding(data, size, fds)) return 0;
  CHttpSocket socket;
  socket.Attach(fds[0]);
  try {
    const SatelliteReplyHead head = ReadSatelliteReplyHead(socket);
    if (head.status != 0 && (head.status < 100 || head.status > 999)) std::abort();
    if (head.bodyLength < 0 || head.bodyLength > kMaxSatelliteReplyBody) std::abort();
    if (head.refused && (head.bodyLength != 0 || head.status != 0)) std::abort();
    if (head.lines.size() >= 2048) std::abort();
  } catch (const CBlockingSocketException&) {
    // the bytes ended inside the head, or a line overran the buffer
  }
  socket.Close();
  ::close(fds[1]);
  return 0;
}
