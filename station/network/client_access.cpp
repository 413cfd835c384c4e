#include "station/network/client_access.h"

#include <mutex>
#include <utility>

namespace {
std::mutex g_mutex;
std::function<int32_t(const char*, const uint8_t*)> g_answer;
}  // namespace

// Stand-in: the remote-client access list replaces this. Accepts nothing
// unless a test installed an answer.
int32_t FindClientAccess(const char* dottedAddress, const uint8_t credential[20]) {
  std::lock_guard<std::mutex> hold(g_mutex);
  return g_answer ? g_answer(dottedAddress, credential) : 0;
}

void SetClientAccessForTest(std::function<int32_t(const char*, const uint8_t*)> answer) {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_answer = std::move(answer);
}
