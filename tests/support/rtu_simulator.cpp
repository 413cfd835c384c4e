#include "tests/support/rtu_simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/ini.h"

namespace testing_support {

namespace {

constexpr size_t kMaxDatagram = 65536;
constexpr uint8_t kKindAck = 0;
constexpr uint8_t kKindGeneralParameters = 11;
constexpr uint8_t kKindPoll = 12;
constexpr uint8_t kKindMapPoll = 13;
constexpr uint8_t kKindReport = 14;
constexpr uint8_t kKindPaArm = 4;
constexpr uint8_t kKindListen = 9;
constexpr uint8_t kKindProgramming = 1;       // a piece of a programming upload
constexpr uint8_t kKindVoiceUpload = 3;       // a digital voice message's number
constexpr uint8_t kKindVoiceAnswer = 17;
constexpr uint8_t kKindActivation = 16;      // a function code
constexpr uint8_t kKindActivationFirst = 18;  // the other activation kinds 18..20
constexpr uint8_t kKindActivationLast = 20;
constexpr uint32_t kDynamicZone = 999;

void AppendCallsign(SimBytes& out, uint32_t number, uint8_t ssid) {
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03u", number % 1000);
  const uint8_t callsign[7] = {' ', ' ', ' ', static_cast<uint8_t>(digits[0]), static_cast<uint8_t>(digits[1]),
                               static_cast<uint8_t>(digits[2]), ssid};
  for (uint8_t b : callsign) out.push_back(static_cast<uint8_t>(b << 1));
}

uint32_t CallsignNumber(const uint8_t* shifted) {
  uint32_t n = 0;
  for (int i = 3; i < 6; ++i) {
    const uint8_t c = static_cast<uint8_t>(shifted[i] >> 1);
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return n;
}

bool BitMapHas(const SimBytes& info, size_t offset, uint32_t rtu) {
  if (rtu < 1 || rtu > 512) return false;
  const size_t byte = offset + (rtu - 1) / 8;
  if (byte >= info.size()) return false;
  return (info[byte] & (0x80u >> ((rtu - 1) % 8))) != 0;
}

// Where a frame of this kind carries the bit map of the dynamic zone.
std::optional<size_t> BitMapOffset(uint8_t kind) {
  switch (kind) {
    case kKindPaArm: return 1;
    case kKindMapPoll: return 5;
    case 18:
    case 20: return 26;
    case '!': return 2;
    default: return std::nullopt;
  }
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool WriteAllFd(int fd, const SimBytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, kFixtureWaitMs);
      continue;
    }
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool Eventually(const std::function<bool()>& pred, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::yield();
  }
  return true;
}

SimBytes SimKeyBytes(const std::string& keyText, size_t maxBytes) {
  SimBytes out;
  size_t pos = 0;
  while (pos <= keyText.size() && out.size() < maxBytes) {
    size_t end = keyText.find('-', pos);
    if (end == std::string::npos) end = keyText.size();
    uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(keyText.data() + pos, keyText.data() + end, value);
    if (ec != std::errc() || ptr != keyText.data() + end || end == pos) return {};
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    pos = end + 1;
  }
  return out;
}

uint16_t SimCrc16(const uint8_t* bytes, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

bool SimCipher(const SimLinkSettings& link, SimBytes& body, bool encipher) {
  if (!link.aes) {
    const SimBytes key = SimKeyBytes(link.keyText, 16);
    if (key.size() < 16) return false;
    for (size_t i = 0; i < body.size(); ++i) body[i] ^= key[i % 16];
    return true;
  }
  const SimBytes key = SimKeyBytes(link.keyText, 32);
  if (key.size() < 32 || body.size() % 16 != 0) return false;
  if (body.empty()) return true;
  const uint8_t iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  bool ok = ctx != nullptr &&
            EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv, encipher ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
  SimBytes out(body.size() + 16);
  int n = 0;
  int tail = 0;
  ok = ok && EVP_CipherUpdate(ctx, out.data(), &n, body.data(), static_cast<int>(body.size())) == 1 &&
       EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok || static_cast<size_t>(n + tail) != body.size()) return false;
  std::copy(out.begin(), out.begin() + n + tail, body.begin());
  return true;
}

SimBytes BuildSimFrame(const SimLinkSettings& link, uint32_t destination, uint32_t source, const SimBytes& info,
                       SimFrameFaults faults) {
  SimBytes body;
  AppendCallsign(body, destination, 0x80);
  AppendCallsign(body, source, 0x00);
  body.back() |= 0x01;  // end of the address field
  uint16_t security = link.securityCode;
  if (faults.badSecurity) {
    // Another code whose first byte is not one of those every station accepts ('q' and 0).
    uint8_t high = static_cast<uint8_t>((security >> 8) + 1);
    while (high == 'q' || high == 0) ++high;
    security = static_cast<uint16_t>((high << 8) | (security & 0xFF));
  }
  body.push_back(static_cast<uint8_t>(security >> 8));
  body.push_back(static_cast<uint8_t>(security & 0xFF));
  body.insert(body.end(), info.begin(), info.end());
  if (link.aes) {
    while ((body.size() + 2) % 16 != 0) body.push_back(0);
  }
  uint16_t crc = SimCrc16(body.data(), body.size());
  if (faults.badCrc) crc = static_cast<uint16_t>(crc ^ 0x0101);
  body.push_back(static_cast<uint8_t>(crc >> 8));
  body.push_back(static_cast<uint8_t>(crc & 0xFF));
  if (!faults.noCipher) SimCipher(link, body, true);
  body.insert(body.begin(), {'B', 'E', 'G'});
  body.insert(body.end(), {'E', 'N', 'D'});
  return body;
}

SimFrame DecodeSimFrame(const SimLinkSettings& link, const SimBytes& cipherBody) {
  SimFrame frame;
  SimBytes body = cipherBody;
  frame.cipherOk = SimCipher(link, body, false);
  if (!frame.cipherOk || body.size() < 2) return frame;
  const uint16_t crc = static_cast<uint16_t>((body[body.size() - 2] << 8) | body[body.size() - 1]);
  frame.crcOk = SimCrc16(body.data(), body.size() - 2) == crc;
  size_t addressLength = 0;
  while (addressLength < body.size() && (body[addressLength] & 0x01) == 0) ++addressLength;
  ++addressLength;  // the byte with the end-of-address bit
  if (addressLength > body.size() || addressLength % 7 != 0 || addressLength < 14 || addressLength > 77 ||
      addressLength + 4 > body.size()) {
    return frame;
  }
  frame.addressOk = true;
  frame.destination = CallsignNumber(&body[0]);
  frame.source = CallsignNumber(&body[7]);
  for (size_t c = 14; c < addressLength; c += 7) frame.relays.push_back(CallsignNumber(&body[c]));
  frame.securityCode = static_cast<uint16_t>((body[addressLength] << 8) | body[addressLength + 1]);
  const uint8_t first = body[addressLength];
  frame.securityOk = frame.securityCode == link.securityCode || first == 'q' || first == 0;
  frame.info.assign(body.begin() + static_cast<long>(addressLength) + 2, body.end() - 2);
  return frame;
}

std::vector<std::pair<SimBytes, SimBytes>> SimFrameScanner::Feed(const uint8_t* bytes, size_t count) {
  std::vector<std::pair<SimBytes, SimBytes>> frames;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    window_[0] = window_[1];
    window_[1] = window_[2];
    window_[2] = b;
    if ((window_[0] == 'B' && window_[1] == 'E' && window_[2] == 'G') ||
        (window_[0] == 'P' && window_[1] == 'X' && window_[2] == 'N')) {
      body_.clear();
      inFrame_ = true;
      continue;
    }
    if (window_[0] == 'E' && window_[1] == 'N' && window_[2] == 'D') {
      if (inFrame_ && body_.size() >= 2) {
        body_.resize(body_.size() - 2);  // "E" and "N" were stored
        if (body_.size() > 5) {
          SimBytes raw = body_;
          raw.insert(raw.begin(), {'B', 'E', 'G'});
          raw.insert(raw.end(), {'E', 'N', 'D'});
          frames.emplace_back(body_, std::move(raw));
        }
      }
      body_.clear();
      inFrame_ = false;
      continue;
    }
    if (inFrame_ && body_.size() < 4096) body_.push_back(b);
  }
  return frames;
}

SimBytes BuildStatusReply(uint8_t kind, const SimStatus& s, int64_t utcSeconds) {
  const SYSTEMTIME t = platform::SystemTimeFromUnix(utcSeconds);
  const uint8_t stamp[4] = {static_cast<uint8_t>(t.wMinute), static_cast<uint8_t>(t.wHour),
                            static_cast<uint8_t>(t.wDay), static_cast<uint8_t>(t.wMonth)};
  const uint8_t year = static_cast<uint8_t>(t.wYear - 2000);
  SimBytes info(s.longForm ? 64 : 25, 0);
  info[0] = kind;
  info[1] = s.typeCode;
  info[2] = s.runningFunction;
  info[3] = s.lastFunction;
  info[4] = s.statusA;
  info[5] = s.statusB;
  info[6] = s.options;
  info[7] = static_cast<uint8_t>(s.cancelCount >> 8);
  info[8] = static_cast<uint8_t>(s.cancelCount & 0xFF);
  info[9] = static_cast<uint8_t>(s.alertCount >> 8);
  info[10] = static_cast<uint8_t>(s.alertCount & 0xFF);
  if (!s.longForm) {
    std::copy(stamp, stamp + 4, info.begin() + 11);  // status stamp
    std::copy(stamp, stamp + 4, info.begin() + 15);  // last function time
    std::copy(s.firmware, s.firmware + 4, info.begin() + 19);
    info[23] = year;
    info[24] = year;
    return info;
  }
  // Long form: amplifier bits and measurements stay 0 (all good, nothing measured).
  std::copy(stamp, stamp + 4, info.begin() + 37);
  std::copy(stamp, stamp + 4, info.begin() + 49);
  std::copy(s.firmware, s.firmware + 4, info.begin() + 53);
  info[57] = 0x60;  // battery voltage, little-endian counts
  info[58] = 0x01;
  info[62] = year;
  info[63] = year;
  return info;
}

RtuSimulator::RtuSimulator(Transport transport, SimLinkSettings link) : transport_(transport), link_(std::move(link)) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("simulator pipe");
    std::abort();
  }
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  if (transport_ == Transport::kPty) {
    ptyMaster_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (ptyMaster_ < 0 || ::grantpt(ptyMaster_) != 0 || ::unlockpt(ptyMaster_) != 0 ||
        ::ptsname_r(ptyMaster_, name, sizeof name) != 0) {
      std::perror("simulator pseudo-terminal");
      std::abort();
    }
    ptyPath_ = name;
    // Held open so that the line stays up while the station reopens its port.
    ptySlave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (ptySlave_ >= 0 && ::tcgetattr(ptySlave_, &raw) == 0) {
      ::cfmakeraw(&raw);
      ::tcsetattr(ptySlave_, TCSANOW, &raw);
    }
    SetNonBlocking(ptyMaster_);
  }
  thread_ = std::thread([this] { Run(); });
}

RtuSimulator::~RtuSimulator() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  Wake();
  thread_.join();
  for (auto& [fd, connection] : connections_) ::close(fd);
  for (auto& endpoint : endpoints_) CloseSocket(endpoint.fd);
  if (ptySlave_ >= 0) ::close(ptySlave_);
  if (ptyMaster_ >= 0) ::close(ptyMaster_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void RtuSimulator::Wake() {
  const uint8_t b = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &b, 1);
}

uint16_t RtuSimulator::AddRtu(uint32_t number) { return AddRtu(number, Behavior()); }

uint16_t RtuSimulator::AddRtu(uint32_t number, const Behavior& behavior) {
  uint16_t port = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    units_[number].behavior = behavior;
    if (transport_ == Transport::kPty) return 0;
    const int fd = BindLoopback(transport_ == Transport::kTcp ? SOCK_STREAM : SOCK_DGRAM, 0, 64, 0, &port);
    if (fd < 0) return 0;
    SetNonBlocking(fd);
    endpoints_.push_back({fd, port, number});
  }
  Wake();
  return port;
}

uint16_t RtuSimulator::AddSharedEndpoint() {
  if (transport_ != Transport::kUdp) return 0;
  uint16_t port = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    const int fd = BindLoopback(SOCK_DGRAM, 0, 0, 0, &port);
    if (fd < 0) return 0;
    SetNonBlocking(fd);
    endpoints_.push_back({fd, port, 0});
  }
  Wake();
  return port;
}

uint16_t RtuSimulator::Port(uint32_t number) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const auto& endpoint : endpoints_) {
    if (endpoint.rtu == number) return endpoint.port;
  }
  return 0;
}

std::string RtuSimulator::Address(uint32_t number) { return "127.0.0.1:" + std::to_string(Port(number)); }

void RtuSimulator::SetBehavior(uint32_t number, const Behavior& behavior) {
  std::lock_guard<std::mutex> hold(mutex_);
  units_[number].behavior = behavior;
}

bool RtuSimulator::TakeProgrammingPiece(Unit& unit, const SimBytes& info) {
  ProgrammingUpload& p = unit.programming;
  const uint32_t silentFrom = unit.behavior.silentFromPiece;
  if (silentFrom != 0 && p.received + 1 >= silentFrom) return false;
  ++p.received;
  if (info.size() < 2) {
    p.errors.push_back("a piece without its marker");
    return true;
  }
  const bool single = info[1] == 'Z' && !unit.behavior.numberedZ;
  if (single) {
    bool ok = true;
    p.pieces.emplace_back(65535, SimBytes(info.begin() + 2, info.end()));
    p.image = SimExpandFillRuns(p.pieces.back().second, &ok);
    p.singleMessage = true;
    if (!ok) p.errors.push_back("a bad run in the single message");
    return true;
  }
  if (info.size() < 4) {
    p.errors.push_back("a piece without its number");
    return true;
  }
  const uint16_t number = static_cast<uint16_t>(info[2] | (info[3] << 8));
  const SimBytes data(info.begin() + 4, info.end());
  if (number == 65534) {
    if (!data.empty()) p.errors.push_back("an end marker with data");
    p.endMarker = true;
    return true;
  }
  bool ok = true;
  const SimBytes raw = SimExpandRuns(data, &ok);
  if (!ok) p.errors.push_back("a bad run in piece " + std::to_string(number));
  bool again = false;
  for (auto& piece : p.pieces) {
    if (piece.first == number) {
      piece.second = data;  // a retransmission replaces its first copy
      again = true;
    }
  }
  if (!again) {
    if (number > p.image.size()) p.errors.push_back("a gap before piece " + std::to_string(number));
    if (number < p.image.size()) p.errors.push_back("piece " + std::to_string(number) + " overlaps");
    p.pieces.emplace_back(number, data);
  }
  if (p.image.size() < number + raw.size()) p.image.resize(number + raw.size(), 0);
  std::copy(raw.begin(), raw.end(), p.image.begin() + number);
  return true;
}

RtuSimulator::ProgrammingUpload RtuSimulator::Programming(uint32_t number) {
  std::lock_guard<std::mutex> hold(mutex_);
  return units_[number].programming;
}

SimBytes RtuSimulator::Audio(uint32_t number) {
  std::lock_guard<std::mutex> hold(mutex_);
  return units_[number].audio;
}

void RtuSimulator::TakeFirmwarePacket(uint32_t number, const SimBytes& payload) {
  std::lock_guard<std::mutex> hold(mutex_);
  Unit& unit = units_[number];
  FirmwareUpload& f = unit.firmware;
  const int32_t silentFrom = unit.behavior.firmwareSilentFromChunk;
  if (payload.size() == 258) {
    const uint16_t chunk = static_cast<uint16_t>(payload[0] | (payload[1] << 8));
    if (silentFrom >= 0 && chunk >= silentFrom) return;
    SimLinkSettings legacy = link_;
    legacy.aes = false;
    SimBytes body(payload.begin() + 2, payload.end());
    if (!SimCipher(legacy, body, false)) f.errors.push_back("chunk " + std::to_string(chunk) + " not deciphered");
    f.chunks[chunk] = body;
    return;
  }
  if ((payload.size() != 6 && payload.size() != 8) || payload[0] != 0xA5 || payload[1] != 0xA5) {
    f.errors.push_back("a packet of " + std::to_string(payload.size()) + " bytes");
    return;
  }
  if (silentFrom >= 0) return;
  f.ended = true;
  f.endLength = payload.size();
  f.endChunks = static_cast<uint32_t>(payload[2] | (payload[3] << 8));
  f.endSize = 0;
  for (size_t i = payload.size(); i > 4; --i) f.endSize = (f.endSize << 8) | payload[i - 1];
  f.image.clear();
  for (uint32_t c = 0; c < f.endChunks; ++c) {
    const auto it = f.chunks.find(static_cast<uint16_t>(c));
    if (it == f.chunks.end()) {
      f.errors.push_back("chunk " + std::to_string(c) + " missing");
      continue;
    }
    f.image.insert(f.image.end(), it->second.begin(), it->second.end());
  }
  if (f.chunks.size() != f.endChunks) f.errors.push_back("chunk count disagrees");
  if (f.endSize > f.image.size() || f.image.size() - f.endSize >= 256) {
    f.errors.push_back("size disagrees");
  } else {
    f.image.resize(f.endSize);
  }
}

RtuSimulator::FirmwareUpload RtuSimulator::Firmware(uint32_t number) {
  std::lock_guard<std::mutex> hold(mutex_);
  return units_[number].firmware;
}

SimBytes SimExpandRuns(const SimBytes& packed, bool* ok) {
  SimBytes out;
  for (size_t i = 0; i < packed.size(); ++i) {
    if (packed[i] != 0xFE) {
      out.push_back(packed[i]);
      continue;
    }
    if (i + 1 < packed.size() && packed[i + 1] == 0xFE) {
      out.push_back(0xFE);
      ++i;
      continue;
    }
    if (i + 2 >= packed.size() || packed[i + 1] < 4 || packed[i + 1] > 253) {
      if (ok != nullptr) *ok = false;
      return out;
    }
    out.insert(out.end(), packed[i + 1], packed[i + 2]);
    i += 2;
  }
  return out;
}

SimBytes SimExpandFillRuns(const SimBytes& packed, bool* ok) {
  SimBytes out;
  for (size_t i = 0; i < packed.size(); ++i) {
    const uint8_t b = packed[i];
    if (b != 0x00 && b != 'x') {
      out.push_back(b);
      continue;
    }
    if (i + 1 >= packed.size() || packed[i + 1] == 0) {
      if (ok != nullptr) *ok = false;
      return out;
    }
    out.insert(out.end(), packed[i + 1], b);
    ++i;
  }
  return out;
}

RtuSimulator::Behavior RtuSimulator::GetBehavior(uint32_t number) {
  std::lock_guard<std::mutex> hold(mutex_);
  return units_[number].behavior;
}

void RtuSimulator::SetStationPort(uint16_t port) {
  std::lock_guard<std::mutex> hold(mutex_);
  stationPort_ = port;
}

bool RtuSimulator::SendReport(uint32_t number) {
  SimStatus status;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    status = units_[number].behavior.status;
  }
  return SendFrame(number, BuildStatusReply(kKindReport, status, UnixTimeNow()));
}

bool RtuSimulator::SendFrame(uint32_t number, const SimBytes& info, SimFrameFaults faults) {
  std::lock_guard<std::mutex> hold(mutex_);
  return SendToStation(number, BuildSimFrame(link_, link_.stationNumber, number, info, faults));
}

bool RtuSimulator::SendRaw(uint32_t number, const SimBytes& bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  return SendToStation(number, bytes);
}

bool RtuSimulator::SendToStation(uint32_t number, const SimBytes& bytes) {
  bool sent = false;
  if (transport_ == Transport::kPty) {
    sent = WriteAllFd(ptyMaster_, bytes);
  } else if (stationPort_ != 0) {
    const sockaddr_in to = LoopbackAddress(stationPort_);
    if (transport_ == Transport::kUdp) {
      int fd = -1;
      for (const auto& endpoint : endpoints_) {
        if (endpoint.rtu == number || (fd < 0 && endpoint.rtu == 0)) fd = endpoint.fd;
      }
      sent = fd >= 0 && ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                                 sizeof to) == static_cast<ssize_t>(bytes.size());
    } else {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sent = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
             SendAll(fd, bytes.data(), bytes.size());
      CloseSocket(fd);
    }
  }
  if (sent) {
    ++units_[number].sent;
    changed_.notify_all();
  }
  return sent;
}

void RtuSimulator::ReleaseHeldReplies() {
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto& answer : answers_) {
    if (!answer.due) answer.due = std::chrono::steady_clock::now();
  }
  Wake();
}

size_t RtuSimulator::HeldReplies() {
  std::lock_guard<std::mutex> hold(mutex_);
  return answers_.size();
}

std::vector<SimFrame> RtuSimulator::Frames() {
  std::lock_guard<std::mutex> hold(mutex_);
  return frames_;
}

size_t RtuSimulator::CountFrames(const std::function<bool(const SimFrame&)>& match) {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<size_t>(std::count_if(frames_.begin(), frames_.end(), [&](const SimFrame& f) {
    return !match || match(f);
  }));
}

bool RtuSimulator::WaitForFrames(size_t count, const std::function<bool(const SimFrame&)>& match, int timeoutMs) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
    return static_cast<size_t>(std::count_if(frames_.begin(), frames_.end(), [&](const SimFrame& f) {
             return !match || match(f);
           })) >= count;
  });
}

size_t RtuSimulator::Sent(uint32_t number) {
  std::lock_guard<std::mutex> hold(mutex_);
  return units_[number].sent;
}

bool RtuSimulator::WaitForSent(uint32_t number, size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return units_[number].sent >= count; });
}

void RtuSimulator::SetKeepFrames(bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  keepFrames_ = keep;
  if (!keep) frames_.clear();
}

void RtuSimulator::SetLossyReplies(const LossyReplies& lossy) {
  std::lock_guard<std::mutex> lock(mutex_);
  lossy_ = lossy;
  random_.seed(lossy.seed);
}

std::map<uint32_t, RtuSimulator::UnitCounts> RtuSimulator::Counts() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<uint32_t, UnitCounts> counts;
  for (const auto& [number, unit] : units_) counts[number] = unit.counts;
  return counts;
}

RtuSimulator::FrameTotals RtuSimulator::Totals() {
  std::lock_guard<std::mutex> lock(mutex_);
  return totals_;
}

void RtuSimulator::ClearFrames() {
  std::lock_guard<std::mutex> hold(mutex_);
  frames_.clear();
}

std::vector<uint32_t> RtuSimulator::Addressed(const SimFrame& frame, uint32_t endpointRtu) {
  std::vector<uint32_t> served;
  if (endpointRtu != 0) {
    served.push_back(endpointRtu);
  } else {
    for (const auto& [number, unit] : units_) served.push_back(number);
  }
  std::vector<uint32_t> addressed;
  const uint32_t base = link_.groupAddressBase;
  for (uint32_t rtu : served) {
    // A group frame that carries a bit map addresses the units of the map only.
    const auto offset = BitMapOffset(frame.kind());
    const bool hasMap = offset && frame.info.size() >= *offset + 64;
    bool hit = false;
    if (frame.destination == rtu) {
      hit = true;
    } else if ((frame.destination >= base && frame.destination <= base + 16) || frame.destination == kDynamicZone) {
      hit = hasMap ? BitMapHas(frame.info, *offset, rtu) : frame.destination != kDynamicZone;
    }
    if (hit) addressed.push_back(rtu);
  }
  return addressed;
}

void RtuSimulator::OnBody(const SimBytes& body, const SimBytes& raw, uint32_t endpointRtu, int connection,
                          const sockaddr_in* from, int fromFd) {
  SimFrame frame = DecodeSimFrame(link_, body);
  frame.raw = raw;
  frame.rtu = endpointRtu;
  const bool valid = frame.Valid();
  const SimFrame copy = frame;
  if (keepFrames_) frames_.push_back(std::move(frame));
  ++totals_.received;
  if (!valid) ++totals_.refused;
  changed_.notify_all();
  if (!valid) return;
  // The station's own acknowledgements, with or without its time, want no answer.
  const uint8_t kind = copy.kind();
  const bool stationAck = copy.info.empty() || kind == kKindAck ||
                          (kind == kKindGeneralParameters && copy.info.size() >= 2 && copy.info[1] != 0xA5);
  if (stationAck) {
    for (uint32_t rtu : Addressed(copy, endpointRtu)) {
      if (copy.destination == rtu) ++units_[rtu].counts.acks;
    }
    return;
  }
  const bool activation = kind == kKindActivation || (kind >= kKindActivationFirst && kind <= kKindActivationLast);
  const bool poll = kind == kKindPoll || kind == kKindMapPoll;
  // Any queued frame but a retry of the poll in flight means that the entry
  // before it has left the station's queue. An activation right after a
  // failed last try means a purge removed that poll before its time-out.
  if (owedUnit_ != 0) {
    if (activation) {
      UnitCounts& owed = units_[owedUnit_].counts;
      --owed.expectedFailures;
      owed.lastExpectedFailure = owedBefore_;
    }
    owedUnit_ = 0;
  }
  if (!poll || copy.destination != triedUnit_) {
    triedUnit_ = 0;
    triedRun_ = 0;
  }
  if (kind == kKindReport) {
    // From the station, kind 14 is a key broadcast: the units take its key and
    // code when it carries the installation's guard and is addressed to them.
    if (!Addressed(copy, endpointRtu).empty()) TakeKeyBroadcast(copy.info);
    return;
  }
  if (kind == kKindPaArm || kind == kKindListen) return;
  for (uint32_t rtu : Addressed(copy, endpointRtu)) {
    Unit& unit = units_[rtu];
    if (kind == kKindPoll || kind == kKindMapPoll) ++unit.counts.polls;
    if (activation) ++unit.counts.activations;
    if (unit.behavior.silent) continue;
    if (kind == kKindProgramming && copy.destination == rtu && !TakeProgrammingPiece(unit, copy.info)) continue;
    if (kind == kKindVoiceUpload && copy.destination == rtu && unit.behavior.answerVoiceUploads &&
        copy.info.size() >= 4) {
      int32_t& failures = unit.behavior.voiceFailures;
      const bool fail = failures != 0;
      if (failures > 0) --failures;
      const uint16_t number = fail ? 0xFFFF : static_cast<uint16_t>(copy.info[2] | (copy.info[3] << 8));
      SimBytes reply{kKindVoiceAnswer, static_cast<uint8_t>(number & 0xFF)};
      if (!unit.behavior.voiceOneByte) reply.push_back(static_cast<uint8_t>(number >> 8));
      QueueAnswer(rtu, reply, connection, from, fromFd);
      continue;
    }
    const auto given = unit.behavior.requestReplies.find(kind);
    if (copy.destination == rtu && given != unit.behavior.requestReplies.end()) {
      for (const SimBytes& reply : given->second) QueueAnswer(rtu, reply, connection, from, fromFd);
    } else if (poll) {
      const uint32_t draw = lossy_.dropPercent + lossy_.corruptPercent == 0 ? 100 : random_() % 100;
      UnitCounts& counts = unit.counts;
      // Only a poll to the unit's own number is retried; a group poll is
      // sent once and owes no failure here.
      const bool own = copy.destination == rtu;
      if (own && draw < lossy_.dropPercent + lossy_.corruptPercent) {
        if (triedUnit_ != rtu) {
          triedUnit_ = rtu;
          triedRun_ = 0;
        }
        if (++triedRun_ >= std::max<uint32_t>(lossy_.tries, 1)) {
          owedUnit_ = rtu;
          owedBefore_ = counts.lastExpectedFailure;
          ++counts.expectedFailures;
          counts.lastExpectedFailure = std::chrono::steady_clock::now();
          triedUnit_ = 0;
          triedRun_ = 0;
        }
      } else if (own) {
        triedUnit_ = 0;
        triedRun_ = 0;
      }
      if (draw < lossy_.dropPercent) {
        ++counts.dropped;
        continue;
      }
      if (draw < lossy_.dropPercent + lossy_.corruptPercent) {
        SimStatus bad = unit.behavior.status;
        std::fill(std::begin(bad.firmware), std::end(bad.firmware), kCorruptFirmware);
        SimFrameFaults faults;
        faults.badCrc = true;
        ++counts.corrupt;
        QueueAnswer(rtu, BuildStatusReply(kKindMapPoll, bad, UnixTimeNow()), connection, from, fromFd, &faults);
        continue;
      }
      const SimBytes reply = unit.behavior.pollReply.empty()
                                 ? BuildStatusReply(kKindMapPoll, unit.behavior.status, UnixTimeNow())
                                 : unit.behavior.pollReply;
      QueueAnswer(rtu, reply, connection, from, fromFd);
    } else if (copy.destination == rtu && unit.behavior.ackActivations) {
      QueueAnswer(rtu, link_.aes ? SimBytes{kKindAck} : SimBytes{}, connection, from, fromFd);
    }
  }
}

void RtuSimulator::TakeKeyBroadcast(const SimBytes& info) {
  if (info.size() < 44) return;
  const std::string guard = platform::IniString("encryption", "key_broadcast_guard", "",
                                                platform::JoinPath(platform::ProgramFolder(), "install.ini"));
  char* end = nullptr;
  const unsigned long value = std::strtoul(guard.c_str(), &end, 0);
  if (guard.empty() || *end != '\0' || value > 0xFFFF) return;
  if ((info[1] | (info[2] << 8)) != static_cast<int>(value)) return;
  const bool aes = info[7] == 1;
  std::string key;
  for (size_t i = 0; i < (aes ? 32u : 16u); ++i) {
    char group[8];
    std::snprintf(group, sizeof group, "%s%03u", i == 0 ? "" : "-", info[8 + i]);
    key += group;
  }
  link_.aes = aes;
  link_.keyText = key;
  link_.securityCode = static_cast<uint16_t>(info[40] | (info[41] << 8));
  ++keyUpdates_;
  changed_.notify_all();
}

size_t RtuSimulator::KeyUpdates() {
  std::lock_guard hold(mutex_);
  return keyUpdates_;
}

void RtuSimulator::QueueAnswer(uint32_t rtu, const SimBytes& info, int connection, const sockaddr_in* from, int fromFd,
                               const SimFrameFaults* forced) {
  Behavior& b = units_[rtu].behavior;
  SimFrameFaults faults = forced != nullptr ? *forced : SimFrameFaults{};
  if (b.corruptCrc != 0) {
    faults.badCrc = true;
    if (b.corruptCrc > 0) --b.corruptCrc;
  }
  if (b.corruptSecurity != 0) {
    faults.badSecurity = true;
    if (b.corruptSecurity > 0) --b.corruptSecurity;
  }
  PendingAnswer answer;
  answer.rtu = rtu;
  answer.bytes = BuildSimFrame(link_, link_.stationNumber, rtu, info, faults);
  answer.connection = connection;
  if (from != nullptr) answer.to = *from;
  answer.fromFd = fromFd;
  if (!b.holdReplies) answer.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(b.replyDelayMs);
  if (connection >= 0) ++connections_[connection].pending;
  answers_.push_back(std::move(answer));
}

void RtuSimulator::Deliver(PendingAnswer& answer) {
  bool sent = false;
  switch (transport_) {
    case Transport::kUdp:
      sent = ::sendto(answer.fromFd, answer.bytes.data(), answer.bytes.size(), 0,
                      reinterpret_cast<const sockaddr*>(&answer.to), sizeof answer.to) > 0;
      break;
    case Transport::kTcp: {
      auto it = connections_.find(answer.connection);
      if (it != connections_.end()) {
        sent = SendAll(it->first, answer.bytes.data(), answer.bytes.size());
        if (it->second.pending > 0) --it->second.pending;
        CloseConnectionIfDone(answer.connection);
      }
      break;
    }
    case Transport::kPty:
      sent = WriteAllFd(ptyMaster_, answer.bytes);
      break;
  }
  if (sent) {
    ++units_[answer.rtu].sent;
    ++units_[answer.rtu].counts.replies;
    changed_.notify_all();
  }
}

void RtuSimulator::CloseConnectionIfDone(int connection) {
  auto it = connections_.find(connection);
  if (it == connections_.end() || !it->second.answered || it->second.pending > 0) return;
  ::close(it->first);
  connections_.erase(it);
}

void RtuSimulator::Run() {
  std::vector<uint8_t> buffer(kMaxDatagram);
  std::unique_lock<std::mutex> hold(mutex_);
  while (!stop_) {
    // Due answers first.
    const auto now = std::chrono::steady_clock::now();
    int timeoutMs = -1;
    for (size_t i = 0; i < answers_.size();) {
      if (answers_[i].due && *answers_[i].due <= now) {
        PendingAnswer answer = std::move(answers_[i]);
        answers_.erase(answers_.begin() + static_cast<long>(i));
        Deliver(answer);
        continue;
      }
      if (answers_[i].due) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*answers_[i].due - now).count() + 1;
        timeoutMs = timeoutMs < 0 ? static_cast<int>(ms) : std::min(timeoutMs, static_cast<int>(ms));
      }
      ++i;
    }
    std::vector<pollfd> fds;
    fds.push_back({wakeRead_, POLLIN, 0});
    if (ptyMaster_ >= 0) fds.push_back({ptyMaster_, POLLIN, 0});
    for (const auto& endpoint : endpoints_) fds.push_back({endpoint.fd, POLLIN, 0});
    for (const auto& [fd, connection] : connections_) fds.push_back({fd, POLLIN, 0});
    hold.unlock();
    ::poll(fds.data(), fds.size(), timeoutMs);
    hold.lock();
    if (stop_) break;
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == wakeRead_) {
        while (::read(wakeRead_, buffer.data(), buffer.size()) > 0) {
        }
        continue;
      }
      if (p.fd == ptyMaster_) {
        const ssize_t n = ::read(ptyMaster_, buffer.data(), buffer.size());
        if (n > 0) {
          for (auto& [body, raw] : ptyScanner_.Feed(buffer.data(), static_cast<size_t>(n))) {
            OnBody(body, raw, 0, -1, nullptr, -1);
          }
        }
        continue;
      }
      auto endpoint = std::find_if(endpoints_.begin(), endpoints_.end(), [&](const Endpoint& e) { return e.fd == p.fd; });
      if (endpoint != endpoints_.end()) {
        const uint32_t rtu = endpoint->rtu;
        const int fd = endpoint->fd;
        if (transport_ == Transport::kUdp) {
          for (;;) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                         &fromLength);
            if (n <= 0) break;
            SimFrameScanner scanner;  // one datagram holds whole frames
            for (auto& [body, raw] : scanner.Feed(buffer.data(), static_cast<size_t>(n))) {
              OnBody(body, raw, rtu, -1, &from, fd);
            }
          }
        } else {
          for (;;) {
            const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (accepted < 0) break;
            connections_[accepted].fd = accepted;
            connections_[accepted].rtu = rtu;
          }
        }
        continue;
      }
      auto connection = connections_.find(p.fd);
      if (connection == connections_.end()) continue;
      const ssize_t n = ::recv(p.fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) {
        if (n < 0 && errno == EAGAIN) continue;
        // The station closed (or reset) the connection: nothing more is due on it.
        for (auto& answer : answers_) {
          if (answer.connection == p.fd) answer.connection = -1;
        }
        ::close(p.fd);
        connections_.erase(connection);
        continue;
      }
      const uint32_t rtu = connection->second.rtu;
      Connection& c = connection->second;
      if (c.audio < 0) {
        const bool marker = n >= 3 && (std::memcmp(buffer.data(), "BEG", 3) == 0 ||
                                       std::memcmp(buffer.data(), "PXN", 3) == 0);
        const auto unit = units_.find(rtu);
        c.audio = !marker && unit != units_.end() && unit->second.behavior.audioBytes != 0 ? 1 : 0;
      }
      if (c.audio == 1) {
        Unit& unit = units_[rtu];
        unit.audio.insert(unit.audio.end(), buffer.data(), buffer.data() + n);
        c.audioTaken += static_cast<size_t>(n);
        changed_.notify_all();
        if (c.audioTaken >= unit.behavior.audioBytes) {
          ::close(p.fd);
          connections_.erase(connection);
        }
        continue;
      }
      for (auto& [body, raw] : connection->second.scanner.Feed(buffer.data(), static_cast<size_t>(n))) {
        OnBody(body, raw, rtu, p.fd, nullptr, -1);
        auto again = connections_.find(p.fd);
        if (again != connections_.end()) again->second.answered = true;
      }
      CloseConnectionIfDone(p.fd);
    }
  }
}

std::vector<SimBytes> OrvalentReadBackBlocks(const SimBytes& image, size_t blockBytes) {
  std::vector<SimBytes> blocks;
  size_t at = 0;
  do {
    const size_t n = std::min(blockBytes, image.size() - at);
    SimBytes b = {16, static_cast<uint8_t>(at + n >= image.size() ? 255 : 0), static_cast<uint8_t>(at & 0xFF),
                  static_cast<uint8_t>(at >> 8)};
    for (size_t i = at; i < at + n;) {
      size_t run = 1;
      while (i + run < at + n && image[i + run] == image[i] && run < 253) ++run;
      if (run >= 4) {
        b.insert(b.end(), {0xFE, static_cast<uint8_t>(run), image[i]});
        i += run;
        continue;
      }
      b.push_back(image[i]);
      if (image[i] == 0xFE) b.push_back(0xFE);
      ++i;
    }
    blocks.push_back(std::move(b));
    at += n;
  } while (at < image.size());
  return blocks;
}

}  // namespace testing_support
