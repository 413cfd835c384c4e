/*
 * Builds and reads the bytes exchanged with the message server. The little-endian helpers serve
 * both the frame header and the length in front of each registration element. CurrentRegistration
 * joins the other builders' results into one fixed-size block, so a change to any of their sizes
 * changes its total too.
 */
#include "libs/ipclient/common/wire_format.h"

#include <algorithm>
#include <cstring>

namespace ipclient {

uint32_t ReadLe32(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would reach
  // the sign bit. Reading by bytes also works at any alignment.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void WriteLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void WriteFrameHeader(uint8_t* out, uint32_t payloadLength) {
  out[0] = kFrameMark;
  WriteLe32(out + 1, payloadLength);
  out[5] = kFrameMark;
}

// The payload must not lie inside out, because the resize may move the buffer. Its length has to
// fit the header's 32 bits, and with length 0 the payload is not touched.
void AppendFrame(std::vector<uint8_t>& out, const uint8_t* payload, size_t length) {
  const size_t at = out.size();
  out.resize(at + kFrameHeaderSize + length);
  WriteFrameHeader(out.data() + at, static_cast<uint32_t>(length));
  if (length != 0) std::memcpy(out.data() + at + kFrameHeaderSize, payload, length);
}

std::array<uint8_t, 7> ControlFrame(uint8_t code) {
  std::array<uint8_t, 7> f{};
  WriteFrameHeader(f.data(), 1);
  f[6] = code;
  return f;
}

std::array<uint8_t, 8> TypeOfServiceFrame(uint8_t tos) {
  std::array<uint8_t, 8> f{};
  WriteFrameHeader(f.data(), 2);
  f[6] = kTypeOfServiceTag;
  f[7] = tos;
  return f;
}

uint8_t KeepAliveConfigCode(int64_t timeoutMs, int64_t intervalMs) {
  if (intervalMs == 0) return kKeepAliveConfigBase;
  // Both times are cut to whole seconds before they are added: 30,000 and 30,000 ms give 60 / 5 +
  // 50 = 62. Clamping precedes the narrowing, so sums beyond 1,025 seconds stay at 255 instead of
  // wrapping.
  const int64_t code = (timeoutMs / 1000 + intervalMs / 1000) / 5 + kKeepAliveConfigBase;
  return static_cast<uint8_t>(std::clamp<int64_t>(code, kKeepAliveConfigBase, 255));
}

namespace {

void AppendElement(std::vector<uint8_t>& out, const uint8_t* bytes, size_t length) {
  const size_t at = out.size();
  out.resize(at + 4 + length);
  WriteLe32(out.data() + at, static_cast<uint32_t>(length));
  if (length != 0) std::memcpy(out.data() + at + 4, bytes, length);
}

void AppendText(std::vector<uint8_t>& out, const char* text) {
  AppendElement(out, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

}  // namespace

std::vector<uint8_t> RegistrationMessage(const char* deviceType, const uint8_t* identity, size_t identityLength) {
  std::vector<uint8_t> out;
  out.reserve(kRegistrationFixedSize + identityLength);
  out.resize(4);
  // The number of key/value pairs that follow.
  WriteLe32(out.data(), 3);
  AppendText(out, "~C");
  AppendText(out, "REG");
  AppendText(out, "DEV");
  uint8_t device[3] = {0, 0, 0};
  // Stops at the terminator or after three characters; a null type leaves three zero bytes, so the
  // element's size never varies.
  for (size_t i = 0; deviceType != nullptr && i < 3 && deviceType[i] != '\0'; ++i) {
    device[i] = static_cast<uint8_t>(deviceType[i]);
  }
  AppendElement(out, device, 3);
  AppendText(out, "ID");
  // A null identity becomes an empty element, whatever length was passed.
  AppendElement(out, identity, identity != nullptr ? identityLength : 0);
  return out;
}

// Reads exactly four identity bytes. The parts add up to 7 + 8 + (6 + 41 + 4) + 7 = 73 bytes.
std::array<uint8_t, kCurrentRegistrationSize> CurrentRegistration(const uint8_t identity[4]) {
  std::vector<uint8_t> bytes;
  bytes.reserve(kCurrentRegistrationSize);
  const auto off = ControlFrame(kControlScramblingOff);
  bytes.insert(bytes.end(), off.begin(), off.end());
  const auto tos = TypeOfServiceFrame(0);
  bytes.insert(bytes.end(), tos.begin(), tos.end());
  const std::vector<uint8_t> message = RegistrationMessage("SE2", identity, 4);
  AppendFrame(bytes, message.data(), message.size());
  const auto config = ControlFrame(kCurrentKeepAliveConfig);
  bytes.insert(bytes.end(), config.begin(), config.end());
  std::array<uint8_t, kCurrentRegistrationSize> out{};
  // The copy is bounded by the vector, not by the array, so the parts must never exceed
  // kCurrentRegistrationSize.
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

}  // namespace ipclient
