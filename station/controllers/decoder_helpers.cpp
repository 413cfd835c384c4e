/*
 * Gives the decoders typed access to status values that the record keeps in generic arrays or at
 * fixed byte places. The accessors work directly on the caller's record, so a write through a
 * returned reference changes it at once.
 */
#include "station/controllers/decoder_helpers.h"

#include <cstring>

#include "platform/text.h"
#include "station/core/main_window_controls.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"

namespace {
constexpr int kTextAcked = 421;
// Ties the byte places to the record's layout, so a moved member stops the build. The blocks meet
// exactly: 27891 + 4 x 12 = 27939 and 27939 + 21 = 27960.
static_assert(offsetof(RtuRecord, batteryData) == kBatteryCountAt);
static_assert(offsetof(RtuRecord, chargerData) == kChargerBlockAt);
static_assert(offsetof(RtuRecord, solarChargerFlags) == kChargerFlagsAt);
static_assert(offsetof(RtuRecord, lithiumBatteryFlags) == kBatteryFlagsAt);
static_assert(kChargerBlockAt + kChargerBlockSize == kChargerFlagsAt);
static_assert(kBatteryBlockAt + kBatteryBlockSize * kBatteryBlocks <= kChargerBlockAt);
}  // namespace

RtuStatusEntry& AmplifierEntry(RtuRecord& rec, uint32_t k) {
  // k starts at 1 and must not be 0. Amplifier 12 is statusEntries[11], amplifier 13
  // statusEntriesHigh[0].
  return k <= 12 ? rec.statusEntries[k - 1] : rec.statusEntriesHigh[k - 13];
}

uint32_t AmplifierFailLatch(const RtuStatusEntry& e) {
  uint32_t v;
  std::memcpy(&v, e.text + kAmplifierStatusText, sizeof v);
  return v;
}

void SetAmplifierFailLatch(RtuStatusEntry& e, uint32_t latch) {
  std::memcpy(e.text + kAmplifierStatusText, &latch, sizeof latch);
}

uint32_t& TerminalValue(RtuRecord& rec, TerminalPoint point, uint32_t offset) {
  // Six 32-bit words make one 24-byte point: digital input 5 with offset 2 is word 42.
  return rec.digitalRadioStatus[6u * (static_cast<uint32_t>(point) + offset)];
}

void StoreRecordTime(RtuRecord& rec, size_t at, const SYSTEMTIME& time) {
  // Copied bytewise because places such as 27961 are odd and not aligned for a SYSTEMTIME.
  std::memcpy(RecordBytes(rec) + at, &time, sizeof time);
}

bool FieldIs(const char* field, size_t size, std::string_view text) {
  return platform::FieldText(field, size) == text;
}

void SetField(char* field, size_t size, std::string_view text) { platform::CopyToField(field, size, text); }

void ShowAckedLines() {
  AppendProgressLine(LinkWindow::kSendMessage, u_strings[kTextAcked]);
  AppendProgressLine(LinkWindow::kHotKeys, u_strings[kTextAcked]);
  AppendProgressLine(LinkWindow::kManualActivation, u_strings[kTextAcked]);
  SetStatusBarText(1, u_strings[kTextAcked]);
}
