// The built-in board drivers. The PCIe-1760 and the Measurement Computing
// boards are reached through their vendor libraries, loaded by name
// (platform/io_board_libraries.h). The Xytronix X-432 is a Modbus TCP unit:
// its inputs are discrete inputs 0..7 (18 are read), its relays coils 18..25,
// written as a block of 16 coils from 18 whose last 8 stay 0.
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/io_board_libraries.h"
#include "platform/modbus_additions.h"
#include "station/integrations/io_board.h"

namespace {

// The PCIe-1760's output port as last written; kept across close and reopen,
// so the first write after a reopen also sends the bits set before.
uint8_t g_pcie1760Shadow = 0;

// Holds one control for the outputs and one for the inputs. Close nulls both pointers after
// releasing them, so calling it again, as the destructor does, has no effect.
class Pcie1760Driver final : public IoBoardDriver {
 public:
  ~Pcie1760Driver() override { Close(); }
  bool Open(const IoBoardSettings&) override {
    Close();
    const platform::DaqNaviLibrary* daq = platform::DaqNavi();
    if (daq == nullptr) return false;
    do_ = daq->createDoControl();
    if (do_ == nullptr) return false;
    di_ = daq->createDiControl();
    // The output control already exists here and has to be released before giving up.
    if (di_ == nullptr) {
      Close();
      return false;
    }
    platform::DaqDeviceInformation device;
    device.description = "PCIE-1760,BID#0";
    device.accessMode = platform::kDaqAccessWriteWithReset;
    device.moduleIndex = 0;
    // Codes below kDaqErrorFirst, warnings included, count as selected. If either control fails to
    // select the card, both are released.
    if (do_->ops->selectDevice(do_, &device) >= platform::kDaqErrorFirst ||
        di_->ops->selectDevice(di_, &device) >= platform::kDaqErrorFirst) {
      Close();
      return false;
    }
    return true;
  }
  void Close() override {
    if (do_ != nullptr) do_->ops->release(do_);
    if (di_ != nullptr) di_->ops->release(di_);
    do_ = di_ = nullptr;
  }
  int32_t Read(uint8_t* inputs) override {
    *inputs = 0;
    if (di_ == nullptr) return 1;
    // Stricter than Open: a warning also fails the read, since the result must be 0.
    return di_->ops->readPorts(di_, 0, 1, inputs) == 0 ? 0 : 1;
  }
  void SetOutput(uint32_t index, const uint8_t outputs[16]) override {
    if (index > 7) return;
    const auto bit = static_cast<uint8_t>(1u << index);
    // Changes one bit and keeps the rest: shadow 0x04 with output 6 switched on gives 0x44, then
    // output 2 switched off gives 0x40. This happens even without a control, so a later write
    // carries the change.
    g_pcie1760Shadow = outputs[index] == 1 ? (g_pcie1760Shadow | bit) : (g_pcie1760Shadow & ~bit);
    // A failed write is not the frame's business: the next write sends the shadow again.
    if (do_ != nullptr) do_->ops->writePorts(do_, 0, 1, &g_pcie1760Shadow);
  }
  void AllOff() override {}  // the card's outputs stay as the shadow byte says
  std::string Name() const override { return "PCIe-1760"; }

 private:
  platform::DaqControl* do_ = nullptr;
  platform::DaqControl* di_ = nullptr;
};

// The loaded library is the open state: a null ul_.module means closed, and reads and writes check
// it before they call. Board number 0 is used throughout.
class MeasurementComputingDriver final : public IoBoardDriver {
 public:
  ~MeasurementComputingDriver() override { Close(); }
  bool Open(const IoBoardSettings&) override {
    if (!platform::LoadUniversalLibrary(ul_)) return false;
    float revision = 6.23f;
    ul_.cbDeclareRevision(&revision);
    char name[platform::kUlBoardNameSize] = {};
    ul_.cbGetBoardName(0, name);
    name[sizeof name - 1] = '\0';
    name_ = name;
    uint16_t probe = 0;
    // This probe decides whether a board answers; the result of the name call is not looked at. A
    // positive code is an error, and the library is unloaded again.
    if (ul_.cbDIn(0, platform::kUlAuxPort, &probe) > 0) {
      platform::UnloadUniversalLibrary(ul_);
      return false;
    }
    // Selects the ports of the later reads and writes, so it has to be settled before the first of
    // them.
    dio24_ = name_ == "PCIe-DIO24";
    if (dio24_) ConfigureDio24Ports();
    return true;
  }
  void Close() override { platform::UnloadUniversalLibrary(ul_); }
  int32_t Read(uint8_t* inputs) override {
    *inputs = 0;
    if (ul_.module == nullptr) return 1;
    uint16_t value = 0;
    // The low eight bits are the inputs, so 0x1A5 gives 0xA5. The library's code is passed on
    // unchanged, with 0 as success.
    const int result = ul_.cbDIn(0, dio24_ ? platform::kUlFirstPortB : platform::kUlAuxPort, &value);
    *inputs = static_cast<uint8_t>(value & 0xFF);
    return result;
  }
  void SetOutput(uint32_t index, const uint8_t outputs[16]) override {
    if (ul_.module == nullptr || index > 7) return;
    // Sends the one changed bit; unlike the other two kinds, it does not write the remaining
    // relays again.
    ul_.cbDBitOut(0, OutputPort(), static_cast<int>(index), outputs[index]);
  }
  void AllOff() override {
    if (ul_.module != nullptr) ul_.cbDOut(0, OutputPort(), 0);
  }
  std::string Name() const override { return name_; }
  bool PolledByTimer() const override { return true; }

 private:
  // Boards other than the PCIe-DIO24 use the same auxiliary port for relays and inputs.
  int OutputPort() const { return dio24_ ? platform::kUlFirstPortA : platform::kUlAuxPort; }
  // The PCIe-DIO24's port A drives the relays, port B reads the inputs.
  void ConfigureDio24Ports() {
    const platform::UlConfigPort configure = platform::UniversalLibraryConfigPort(ul_);
    // Without the configure function the ports stay as they are and Open still succeeds.
    if (configure == nullptr) return;
    configure(0, platform::kUlFirstPortA, platform::kUlDigitalOut);
    configure(0, platform::kUlFirstPortB, platform::kUlDigitalIn);
    configure(0, platform::kUlFirstPortCL, platform::kUlDigitalOut);
    configure(0, platform::kUlFirstPortCH, platform::kUlDigitalIn);
  }
  platform::UniversalLibrary ul_;
  std::string name_;
  bool dio24_ = false;
};

constexpr int kX432FirstCoil = 18;
constexpr int kX432Coils = 16;
constexpr int kX432Inputs = 18;

// ctx_ exists once the address was well formed, connected or not. Keeping it after a failed
// connect lets Read and SetOutput reconnect later; without it they give up at once.
class X432Driver final : public IoBoardDriver {
 public:
  ~X432Driver() override { Close(); }
  bool Open(const IoBoardSettings& settings) override {
    Close();
    char text[22] = {};
    // Copies 21 of the 22 bytes, so the text ends in a zero whatever the settings hold.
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
    // The host is cut to 19 characters and the port to 5, enough for a dotted IPv4 address (at
    // most 15) and for 65535.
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
    // A failed request leads to one reconnect and one more try, so a dropped connection goes
    // unnoticed by the caller if the unit answers again.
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
  // The index is ignored: all 16 states go out, which also brings a unit that missed earlier
  // writes up to date.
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
    // Reads the coils back and writes again while they differ: at most five read-backs and six
    // writes, the last one unchecked. The pauses then add up to at least 100 ms, spent under
    // IoBoardLock when IoBoardSetOutput is the caller.
    for (int attempt = 0; attempt < 5; ++attempt) {
      Sleep(10);
      uint8_t back[kX432Coils] = {};
      // The byte compare needs states of exactly 0 or 1, the values libmodbus returns for coils.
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
    // Sent once, with no read-back and no reconnect, unlike SetOutput.
    modbus_write_bits(ctx_, kX432FirstCoil, kX432Coils, zero);
  }
  std::string Name() const override { return "X432"; }
  bool WritesWhileClosed() const override { return true; }

 private:
  // Reuses the context, which survives a failed connect, so the next read or write can try again.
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

// The driver comes back closed; the hardware is not touched until Open.
std::unique_ptr<IoBoardDriver> MakeBuiltInIoBoardDriver(uint32_t kind) {
  switch (kind) {
    case kIoBoardPcie1760:
      return std::make_unique<Pcie1760Driver>();
    case kIoBoardMeasurementComputing:
      return std::make_unique<MeasurementComputingDriver>();
    case kIoBoardX432:
      return std::make_unique<X432Driver>();
    default:
      return nullptr;
  }
}
