// The cloud link of the whole program, headless: a server station whose
// [pubnub] settings point at the tests' publish/subscribe service and whose
// RTUs are UDP RTU simulators. A "post activatehotkey" the cloud application
// sends encrypted is answered, its activation reaches RTU 1 and the pushes of
// the activation follow; the same command in clear is refused with the API's
// 401 reply and sends nothing to the RTU; the "get rtu" replies, one per RTU,
// validate against the schema the station serves.
#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/activation/activation_record.h"
#include "station/core/base_record.h"
#include "tests/e2e/station_process.h"
#include "tests/support/cloud_cipher.h"
#include "tests/support/https_test_peer.h"
#include "tests/support/pubsub_service_peer.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/script_process.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::PubSubServicePeer;
using testing_support::RtuSimulator;
using testing_support::SimFrame;

constexpr char kPub[] = "pub-c-e2e";
constexpr char kSub[] = "sub-c-e2e";
constexpr char kCipher[] = "e2e-cipher-key";
constexpr char kOut[] = "station-e2e-out";
constexpr char kIn[] = "station-e2e-in";

std::string Sealed(const std::string& plain) {
  std::string iv(16, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16);
  return "\"" +
         testing_support::ReportBase64("PNED\x01" "ACRH" + std::string(1, '\x10') + iv +
                                       testing_support::AesCbc(true, testing_support::Sha256Bytes(kCipher), iv, plain)) +
         "\"";
}

std::string Opened(const std::string& sent) {
  if (sent.size() < 2 || sent.front() != '"') return sent;
  std::string inner;
  for (size_t i = 1; i + 1 < sent.size(); ++i)
    if (!(sent[i] == '\\' && sent[i + 1] == '/')) inner += sent[i];
  const std::string raw = testing_support::ReportBytes(inner);
  if (raw.rfind("PNED", 0) != 0 || raw.size() <= 26) return "<not AES-CBC>";
  return testing_support::AesCbc(false, testing_support::Sha256Bytes(kCipher), raw.substr(10, 16), raw.substr(26));
}

class CloudLinkE2eTest : public ::testing::Test {
 protected:
  CloudLinkE2eTest() : service_(PubSubServicePeer::Shared()), sim_(RtuSimulator::Transport::kUdp, e2e::SimLink()) {}

  std::string Data(const char* name) const {
    return platform::JoinPath(platform::JoinPath(root_.path(), "Calvorn/Varnett/data"), name);
  }

  // Three RTUs on UDP channel 0 at the simulator; hot key 1 activates RTU 1.
  void Prepare() {
    ASSERT_NO_FATAL_FAILURE(e2e::WriteHotKeyServerFolder(Data(""), sim_));
    const std::string ini = Data("varnett.ini");
    // Plain keys, as an installation writes them: the start seals them.
    for (const auto& [k, v] :
         {std::pair{"enabled", std::string("1")}, std::pair{"origin", service_.Origin()},
          std::pair{"publish_channel", std::string(kOut)}, std::pair{"subscribe_channel", std::string(kIn)},
          std::pair{"publish_key", std::string(kPub)}, std::pair{"subscribe_key", std::string(kSub)},
          std::pair{"encryption_key", std::string(kCipher)}, std::pair{"is_aes", std::string("1")},
          std::pair{"push", std::string("1")}, std::pair{"loggingMode", std::string("3")}})
      ASSERT_TRUE(platform::WriteIniString("pubnub", k, v.c_str(), ini.c_str()));
  }

  std::vector<std::string> Replies() {
    service_.Sync();
    std::vector<std::string> out;
    for (const auto& r : service_.Requests())
      if (r.path.rfind(std::string("/publish/") + kPub + "/" + kSub + "/0/" + kOut, 0) == 0) out.push_back(Opened(r.body));
    return out;
  }
  bool WaitForReply(const std::string& part, size_t count = 1) {
    return e2e::WaitFor([&] {
      size_t n = 0;
      for (const auto& r : Replies()) n += r.find(part) != std::string::npos;
      return n >= count || !station_.Running();
    }) && station_.Running();
  }

  // The activation frame (function 1, 0 on the wire) at RTU 1.
  static bool Activation(const SimFrame& f) {
    return f.Valid() && f.destination == 1 && f.kind() == 16 && f.info.size() > 1 && f.info[1] == 0;
  }

  PubSubServicePeer& service_;
  RtuSimulator sim_;
  testing_support::TempFolder root_;
  testing_support::TempFolder output_;
  e2e::StationProcess station_;
};

TEST_F(CloudLinkE2eTest, EncryptedCommandsRunClearOnesAreRefusedAndRepliesMatchTheSchema) {
  service_.SetKeys(kPub, kSub);
  service_.ClearRequests();
  Prepare();
  const std::string ca = testing_support::HttpsTestPeer::Shared().CaFile();
  ASSERT_TRUE(station_.Start(root_.path(), output_.File("station.log"), {"TZ=UTC", "SSL_CERT_FILE=" + ca}));
  ASSERT_TRUE(service_.WaitFor("/v2/subscribe/", "tt=1", nullptr, e2e::kWaitMs)) << station_.Output();
  // The keys were sealed at the start.
  const std::string stored = platform::IniString("pubnub", "publish_key", "", Data("varnett.ini"));
  EXPECT_EQ(stored.rfind("v2:", 0), 0u) << stored;

  // In clear: refused, and nothing reaches the RTU.
  service_.Deliver(kIn, R"({"command":"post activatehotkey","hotkey":"1"})");
  ASSERT_TRUE(WaitForReply("401")) << station_.Output();
  EXPECT_FALSE(sim_.WaitForFrames(1, Activation, 1000));

  // Encrypted: answered, the activation reaches RTU 1 and its pushes follow.
  service_.Deliver(kIn, Sealed(R"({"command":"post activatehotkey","hotkey":"1"})"));
  ASSERT_TRUE(WaitForReply("\"responsecode\":\"00000\"")) << station_.Output();
  EXPECT_TRUE(sim_.WaitForFrames(1, Activation, e2e::kWaitMs)) << station_.Output();
  EXPECT_TRUE(WaitForReply("\"messagetype\":\"hotkey\"")) << station_.Output();
  EXPECT_TRUE(WaitForReply("\"messagetype\":\"activation\"")) << station_.Output();
  for (const auto& r : Replies())
    if (r.find("\"messagetype\":\"hotkey\"") != std::string::npos)
      EXPECT_NE(r.find("Flood warning"), std::string::npos) << r;

  service_.Deliver(kIn, Sealed(R"({"command":"get rtu","schema":true})"));
  ASSERT_TRUE(WaitForReply("\"$schema\"")) << station_.Output();
  // The RTU status pushes of the activation are "rtu" documents too; the
  // replies name their request.
  constexpr char kRtuReply[] = "\"request\":\"put rtu\"";
  service_.Deliver(kIn, Sealed(R"({"command":"get rtu"})"));
  ASSERT_TRUE(WaitForReply(kRtuReply, 3)) << station_.Output();

  std::string schema;
  std::vector<std::string> documents;
  for (const auto& r : Replies()) {
    if (r.find("\"$schema\"") != std::string::npos) schema = r;
    else if (r.find(kRtuReply) != std::string::npos) documents.push_back(r);
  }
  ASSERT_EQ(documents.size(), 3u);
  const std::string schemaFile = output_.File("rtu_schema.json");
  ASSERT_TRUE(platform::WriteFileAtomic(schemaFile, schema));
  std::string command = std::string("python3 ") + OSSARY_E2E_SOURCE_DIR + "/json_schema_check.py " + schemaFile;
  for (size_t i = 0; i < documents.size(); ++i) {
    const std::string file = output_.File(("rtu_" + std::to_string(i) + ".json").c_str());
    ASSERT_TRUE(platform::WriteFileAtomic(file, documents[i]));
    command += " " + file;
  }
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char piece[4096];
  for (size_t n; (n = std::fread(piece, 1, sizeof piece, p)) > 0;) out.append(piece, n);
  EXPECT_EQ(::pclose(p), 0) << out;
  station_.StopAndCheck();
}

}  // namespace
