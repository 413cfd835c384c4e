// The built-in board drivers. The Xytronix X-432 is a Modbus TCP unit: its
// inputs are discrete inputs 0..7 (18 are read), its relays coils 18..25,
// written as a block of 16 coils from 18 whose last 8 stay 0.
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/modbus_additions.h"
#include "station/integrations/io_board.h"

namespace {

constexpr int kX432FirstCoil = 18;
constexpr int kX432Coils = 16;
constexpr int kX432Inputs = 18;

class X432Driver final : public IoBoardDriver {
 public:
  ~X432Driver() override { Close(); }
  bool Open(const IoBoardSettings& settings) override {
    Close();
    char text[22] = {};
    std::memcpy(text, settings.address, sizeof text - 1);
    const std::string address(text);
    // Pieces separated by colons; leading and repeated colons separate nothing.
    size_t hostStart = address.find_first_not_of(':');
    size_t hostEnd = hostStart == std::string::npos ? std::string::npos : address.find(':', hostStart);
    size_t portStart = hostEnd == std::string::npos ? std::string::npos : address.find_first_not_of(':', hostEnd);
    if (hostStart == std::string::npos || portStart == std::string::npos) {
      const std::string shown = hostEnd == std::string::npos ? address : address.substr(0, hostEnd);
      platform::modbus_logger("Invalid IP:Port %s\n", shown.c_str());
      return false;
    }
    const std::string host = address.substr(hostStart, std::min<size_t>(hostEnd - hostStart, 19));
    const size_t portEnd = address.find(':', portStart);
    const std::string portText =
        address.substr(portStart, std::min<size_t>((portEnd == std::string::npos ? address.size() : portEnd) -
                                                       portStart, 5));
    const int port = std::atoi(portText.c_str());
    ctx_ = modbus_new_tcp(host.c_str(), port);
    if (ctx_ == nullptr) {
      platform::modbus_logger("modbus_new_tcp() fails %s\n", host.c_str());
      return false;
    }
    if (modbus_connect(ctx_) == -1) {
      platform::modbus_logger("modbus_connect() fails\n");
      return false;
    }
    return true;
  }
  void Close() override {
    if (ctx_ == nullptr) return;
    modbus_close(ctx_);
    modbus_free(ctx_);
    ctx_ = nullptr;
  }
  int32_t Read(uint8_t* inputs) override {
    *inputs = 0;
    uint8_t bits[kX432Inputs] = {};
    if (ctx_ == nullptr || modbus_read_input_bits(ctx_, 0, kX432Inputs, bits) == -1) {
      if (!Reconnect()) return -1;
      if (modbus_read_input_bits(ctx_, 0, kX432Inputs, bits) == -1) {
        platform::modbus_logger("modbus_read_input_bits() fails 0 - 18\n");
        return -1;
      }
    }
    for (int i = 0; i < 8; ++i) {
      if (bits[i] != 0) *inputs |= static_cast<uint8_t>(1u << i);
    }
    return 0;
  }
  void SetOutput(uint32_t, const uint8_t outputs[16]) override {
    uint8_t states[kX432Coils];
    std::memcpy(states, outputs, sizeof states);
    if (ctx_ == nullptr || modbus_write_bits(ctx_, kX432FirstCoil, kX432Coils, states) == -1) {
      if (!Reconnect()) return;
      if (modbus_write_bits(ctx_, kX432FirstCoil, kX432Coils, states) == -1) {
        platform::modbus_logger("modbus_write_bits fails 18\n");
        return;
      }
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
      Sleep(10);
      uint8_t back[kX432Coils] = {};
      if (modbus_read_bits(ctx_, kX432FirstCoil, kX432Coils, back) == kX432Coils &&
          std::memcmp(back, states, sizeof states) == 0) {
        return;
      }
      Sleep(10);
      modbus_write_bits(ctx_, kX432FirstCoil, kX432Coils, states);
    }
  }
  void AllOff() override {
    if (ctx_ == nullptr) return;
    const uint8_t zero[kX432Coils] = {};
    modbus_write_bits(ctx_, kX432FirstCoil, kX432Coils, zero);
  }
  std::string Name() const override { return "X432"; }
  bool WritesWhileClosed() const override { return true; }

 private:
  bool Reconnect() {
    if (ctx_ == nullptr) {
      platform::modbus_logger("modbus_connect() fails\n");
      return false;
    }
    modbus_close(ctx_);
    if (modbus_connect(ctx_) == -1) {
      platform::modbus_logger("modbus_connect() fails\n");
      return false;
    }
    return true;
  }
  modbus_t* ctx_ = nullptr;
};

}  // namespace

std::unique_ptr<IoBoardDriver> MakeBuiltInIoBoardDriver(uint32_t kind) {
  // Stand-in: the PCIe-1760 and Measurement Computing drivers over their
  // vendor libraries loaded by name replace this; without them those boards
  // are not found, as a missing board is.
  if (kind == kIoBoardX432) return std::make_unique<X432Driver>();
  return nullptr;
}
