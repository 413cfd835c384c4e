// The mass-notification library on the host thread: a user-list reply of
// 10,000 users read and cached (the receive: framing, parse, list decoding,
// cache rebuild), then a create-message request to 255 of those names built
// from the cache (recipient lookup, field coding, the escaped document).
// Goal: under 50 ms for both.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "libs/massnotify/core/session.h"
#include "libs/massnotify/core/wire_protocol.h"

namespace {

constexpr int kUsers = 10'000;
constexpr int kNames = 255;

std::string UserName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "user%05d", i);
  return name;
}

// The reply to GAU: names, display names, keys and status texts, each list
// coded with the travelling separator.
std::string UserListReply() {
  std::string un, dn, ul, stxt;
  for (int i = 0; i < kUsers; ++i) {
    un += UserName(i) + "%c2%b1";
    dn += "Duty%20Officer%20" + std::to_string(i) + "%c2%b1";
    ul += std::to_string(100'000 + i) + "%c2%b1";
    stxt += (i % 3 == 0 ? "Offline" : "Online") + std::string("%c2%b1");
  }
  return "<XML><DATA><SCMD><RSP><RID>RID_GET_USER_LIST</RID><UN>" + un + "</UN><DN>" + dn + "</DN><UL>" + ul +
         "</UL><STXT>" + stxt + "</STXT></RSP></SCMD></DATA></XML>";
}

// 255 names spread over the whole list, the last user among them.
massnotify::MessageArguments Message() {
  massnotify::MessageArguments m;
  for (int n = 0; n < kNames; ++n) m.users += UserName(kUsers - 1 - n * (kUsers / kNames)) + ";";
  m.body = "Tornado warning: take shelter now";
  m.subject = "Severe weather";
  m.priority = 'H';
  return m;
}

void BM_UserListAndCreateMessage(benchmark::State& state) {
  massnotify::InitModule();
  massnotify::CXMLInterfaceSocket session;  // not connected: nothing is sent
  session.loggedIn = 1;
  session.sessionId = "42";
  const std::string reply = UserListReply();
  const massnotify::MessageArguments message = Message();
  massnotify::LoginValues login;
  login.sessionId = session.sessionId;
  login.localAddress = "127.0.0.1";
  size_t requestBytes = 0;
  for (auto _ : state) {
    session.OnReceive(reply);
    const std::string recipients = massnotify::RecipientList(message.users, message.groups, session.users,
                                                             session.groups);
    const std::string request = massnotify::BuildRequest(
        massnotify::Request::kCreateMessage, login, massnotify::CreateMessageValues(message, recipients));
    requestBytes = request.size();
    benchmark::DoNotOptimize(request.data());
  }
  if (session.users.Count() != kUsers) state.SkipWithError("the user list was not cached whole");
  state.counters["request_bytes"] = static_cast<double>(requestBytes);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_UserListAndCreateMessage)->Unit(benchmark::kMillisecond);

}  // namespace
