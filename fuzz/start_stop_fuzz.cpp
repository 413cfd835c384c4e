// The serial START/STOP link on outside input: the bytes a mass-notification
// system sends reach the channel's receive ring, which ReadStartStopFrame
// consumes over several ticks (across the ring's wrap); timer 16 then
// acknowledges and carries out the frames kept. Nothing may crash or read
// past a buffer, no more than kStartStopKept frames wait, and the link's
// calls above itself are recorded, not carried out.
//
// The first input byte places the ring's read position (near its end, so
// that the bytes wrap), the second cuts the rest into pieces of 1..64 bytes,
// one tick each.
#include <cstdint>
#include <cstdlib>

#include "fuzz/link_station.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/link/link_service_hooks.h"
#include "station/link/outgoing_queue.h"
#include "station/link/receive_rings.h"
#include "station/link/start_stop_link.h"

namespace {

constexpr uint8_t kChannel = 1;
constexpr uint32_t kTicks = kStartStopAckTicks + kStartStopKept + 2;  // every frame acknowledged and run

uint32_t g_calls = 0;

bool CopyHotKey(uint32_t k, LinkActivation* out) {
  if (k < 1 || k > 50) std::abort();  // the link passes hot keys 1..50 only
  ++g_calls;
  out->hotKey = k;
  return true;
}
bool MakeActivation(uint8_t, uint8_t, uint32_t, uint32_t, const char16_t*, LinkActivation*) {
  ++g_calls;
  return true;
}
uint32_t ActivateRecord(const LinkActivation&) { return ++g_calls; }
int32_t OpenPublicAddressDialog(HWND, const LinkActivation&) { return static_cast<int32_t>(++g_calls); }
HWND PublicAddressWindow() { return nullptr; }
void ClearPendingRepeat() { ++g_calls; }
void ReloadWatchdog() { ++g_calls; }

LinkServiceHooks g_hooks{};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_station::StartLinkStation("start_stop_fuzz").channels[kChannel].mode = kChannelAthoc;
  g_hooks.copyHotKey = CopyHotKey;
  g_hooks.makeActivation = MakeActivation;
  g_hooks.activateRecord = ActivateRecord;
  g_hooks.openPublicAddressDialog = OpenPublicAddressDialog;
  g_hooks.publicAddressWindow = PublicAddressWindow;
  g_hooks.clearPendingRepeat = ClearPendingRepeat;
  g_hooks.reloadWatchdog = ReloadWatchdog;
  SetLinkServiceHooks(&g_hooks);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  ClearOutgoingQueue();
  ResetReceiveRings();
  ResetStartStopLink();
  g_calls = 0;
  ReceiveRing& ring = ReceiveRings[kChannel];
  const uint32_t start = kReceiveRingSize - 1 - data[0];
  ring.readIndex = start;
  ring.writeIndex = start;
  const size_t piece = 1 + data[1] % 64;
  for (size_t at = 2; at < size; at += piece) {
    const uint32_t n = static_cast<uint32_t>(size - at < piece ? size - at : piece);
    if (!AppendToReceiveRing(kChannel, data + at, n)) break;
    if (ReadStartStopFrame(kChannel) != kChannel) std::abort();
    if (ReceiveRingUsed(kChannel) != 0) std::abort();  // the ring is consumed whole
    if (StartStopFramesWaiting() > kStartStopKept) std::abort();
  }
  for (uint32_t t = 0; t < kTicks && StartStopFramesWaiting() > 0; ++t) StartStopTimerProc(nullptr, 0, 0, 0);
  if (StartStopFramesWaiting() != 0) std::abort();  // a frame kept but never carried out
  return 0;
}
