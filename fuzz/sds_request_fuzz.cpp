// The SDS listener's request reader on any request line, from the gateway
// (first byte odd) or from another peer: only the gateway's "/sdsService"
// delivers text, which lies inside the line; no path but "/", one under
// three characters or "/default.htm" is served; anything else is refused.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "station/integrations/sds_gateway.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const bool fromGateway = (data[0] & 1) != 0;
  std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string original = line;
  line.push_back('\0');
  const SdsRequest request = ParseSdsRequest(line.data(), fromGateway);
  const std::string_view whole(line.data(), line.size());
  switch (request.action) {
    case SdsAction::kDeliver: {
      if (!fromGateway || request.text.empty()) std::abort();
      if (request.text.data() < whole.data() || request.text.data() + request.text.size() > whole.data() + whole.size()) {
        std::abort();
      }
      if (original.find("/sdsService") == std::string::npos) std::abort();
      break;
    }
    case SdsAction::kServeDefault: {
      const size_t first = original.find(' ');
      const size_t second = original.find(' ', first + 1);
      if (first == std::string::npos || second == std::string::npos) std::abort();
      const std::string url = original.substr(first + 1, second - first - 1);
      const std::string path = url.substr(0, url.find('?'));
      if (path.size() >= 3 && path != "/default.htm") std::abort();
      break;
    }
    case SdsAction::kNoReply:
      if (!fromGateway) std::abort();
      break;
    case SdsAction::kDrop:
    case SdsAction::kNotFound:
      break;
  }
  if (request.refusedPeer && fromGateway) std::abort();
  return 0;
}
