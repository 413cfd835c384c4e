// The link client's handling of a server station's reply: the first byte
// chooses the command, the rest is what the server sends back (reply head and
// payload), fed through one end of a socket pair that is then closed for
// writing. Whatever the bytes, the client must fail cleanly or apply a reply
// of the right size, and give a result its command allows.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/logs/status_log_report.h"
#include "station/ssl/blocking_socket.h"
#include "station/network/link_client.h"

namespace {

std::string g_folder;

void RemoveStation() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

// The commands whose replies carry data to apply, and two answered by "ack".
constexpr int32_t kCommands[] = {
    kLinkReadAllRtus, kLinkGetBase,    kLinkGetUpdatedRtu,  kLinkGetMapping,         kLinkGetUpdatedBase,
    kLinkGetAlarm,    kLinkGetUpdatedAlarm, kLinkGetHistory, kLinkGetUsers,          kLinkGetVoice,
    kLinkGetFile,     kLinkGetActivationTime, kLinkGetDelta, kLinkGetStatusbar,      kLinkGetNq,
    kLinkGetIpConnection, kLinkIpClientRows, kLinkAckServerList, kLinkPoll,          kLinkPollAll,
    kLinkIpServerRow,
};

// Bytes the pair's other end can hold unread: the reply is written whole first.
constexpr size_t kMaxReply = 60000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz_station::ScratchFolder("link_client_fuzz");
  std::atexit(RemoveStation);
  DataFolder = g_folder;
  LogFolder = g_folder;
  IsClientStation = 1;
  RtuCount = 16;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size - 1 > kMaxReply) return 0;
  const int32_t command = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
  const int bufferBytes = 4 * static_cast<int>(kMaxReply);
  ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
  ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
  for (size_t done = 1; done < size;) {
    const ssize_t n = ::write(ends[1], data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::shutdown(ends[1], SHUT_WR);

  std::vector<uint8_t> history(64 * 152);
  HistoryBuffer = history.data();
  HistoryBufferBytes = static_cast<uint32_t>(history.size());
  // The rows' buffer is made once (the exchange only writes into it): a
  // buffer of this size made anew is an mmap and its page faults at every input.
  static std::vector<uint8_t> record(1000 * kLinkIpClientRowBytes);
  CHttpSocket socket;
  socket.Attach(ends[0]);
  int32_t result = 0;
  bool failed = false;
  try {
    result = RunLinkClientExchange(socket, command, "tts.txt", record.data());
  } catch (const CBlockingSocketException& e) {
    char text[100];
    e.GetErrorMessage(text, sizeof text);
    if (std::memchr(text, 0, sizeof text) == nullptr) std::abort();
    failed = true;
  }
  socket.Close();
  ::close(ends[1]);
  HistoryBuffer = nullptr;
  HistoryBufferBytes = 0;

  if (failed) return 0;
  if (command == kLinkIpClientRows && (result < 0 || result >= 1000)) std::abort();
  if (command != kLinkIpClientRows && command != kLinkAckServerList && (result < 0 || result > 1)) std::abort();
  if (HistoryRecordCount > 64) std::abort();
  HistoryRecordCount = 0;
  if (RtuCount > kMaxRtus) std::abort();
  return 0;
}
