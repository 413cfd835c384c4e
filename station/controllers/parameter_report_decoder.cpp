/*
 * Turns a unit's parameter reply into a ParameterReport and hands it to the configuration window.
 * DecodeParameterReport decodes the frame first, then checks that the reply answers the awaited
 * read command, and only then sends the table. DecodeParameterFields reads fixed byte places whose
 * meaning depends on the unit type in byte 9. For type 50 it also reads the selected RTU's record
 * file to find the model name.
 */
#include "station/controllers/parameter_report_decoder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "station/controllers/decoder_helpers.h"
#include "station/controllers/siren_status_decoder.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/link/read_back_hand_over.h"
#include "station/link/rtu_replies.h"

namespace {

constexpr char kSource[] = "incoming";

bool IsVoiceSiren(uint8_t type) { return type >= 29 && type <= 48; }
bool IsIpUnit(uint8_t type) { return type == 50 || type == 53 || type == 54 || type == 55; }
constexpr uint8_t kNxbru = 54;
constexpr uint8_t kYdntB = 48;
constexpr uint8_t kOrvalentNx = 50;

// Up to width bytes from at, ending early at an 'x' when stopAtX; the field
// keeps its NUL.
template <size_t N>
void Code(char (&field)[N], const ReplyBytes& r, size_t at, size_t width, bool stopAtX) {
  // Stopping at N - 1 leaves the last byte untouched, so the terminator comes from the caller
  // having zeroed the field. With stopAtX, "12xxxxxxxxxx" is stored as "12".
  for (size_t k = 0; k < width && k + 1 < N; ++k) {
    const uint8_t c = r[at + k];
    if (stopAtX && c == 'x') break;
    field[k] = static_cast<char>(c);
  }
}

// The name of type code 50: the selected RTU says which of the two models it is.
const char* OrvalentModelName() {
  auto rec = std::make_unique<RtuRecord>();
  RtuRecord* p = rec.get();
  if (read_rtu(&p, SelectedRtu) != sizeof(RtuRecord)) {
    LogError("File error", __LINE__, kSource);
    // An unreadable record is logged and falls back to this name, so decoding continues.
    return "Orvalent-NX";
  }
  return std::strncmp(rec->unitType, "Orvalent-PA", sizeof rec->unitType) == 0 ? "Orvalent-PA" : "Orvalent-NX";
}

}  // namespace

void FormatFrequencyText(double mhz, char (&text)[sizeof ParameterReport::frequencyText]) {
  std::memset(text, 0, sizeof text);
  // A frequency that is not finite leaves the text empty; 155.5 becomes "155.50000".
  if (std::isfinite(mhz)) std::snprintf(text, sizeof text, "%-8.5f", mhz);
}

ParameterReport DecodeParameterFields(const uint8_t* info, int32_t infoLength, size_t infoCapacity) {
  ParameterReport p;
  // Fields the unit type does not have stay zero, and Code relies on the zeroed bytes for its
  // terminators.
  std::memset(&p, 0, sizeof p);
  // Bytes past the reply's length read as 0, so the fixed places below can be read from a short
  // reply.
  const ReplyBytes r(info, infoLength, infoCapacity);

  const uint8_t registers[5] = {r[1], r[2], r[3], r[4], r[5]};
  const double mhz = RadioFrequencyFromPll(registers, &p.decoderModule);
  FormatFrequencyText(mhz, p.frequencyText);
  // The raw byte counts thirtieths: 45 gives "1.5".
  std::snprintf(p.aTimeText, sizeof p.aTimeText, "%-3.1f", r[6] / 30.0);
  std::snprintf(p.bTimeText, sizeof p.bTimeText, "%-3.1f", r[7] / 30.0);
  std::snprintf(p.sTimeText, sizeof p.sTimeText, "%-3.1f", r[8] / 30.0);

  const uint8_t type = r[9];
  const char* name = type == kOrvalentNx ? OrvalentModelName() : LookUpSirenUnitType(type).name;
  // An unknown type leaves the name empty.
  if (std::strcmp(name, "Not Valid") != 0) std::snprintf(p.unitTypeName, sizeof p.unitTypeName, "%s", name);
  // IP units send a 16-bit value, low byte first: 0x2C, 0x01 gives 300. Voice sirens use byte 70
  // alone.
  if (IsIpUnit(type)) p.voiceUnderrunDelay = r.Le16(69);
  if (IsVoiceSiren(type)) p.voiceUnderrunDelay = r[70];
  if (IsVoiceSiren(type) || (IsIpUnit(type) && type != kNxbru)) {
    p.power = r[71];
    p.ambientAttenuation = r[72];
  }
  if (IsVoiceSiren(type) || IsIpUnit(type)) {
    p.relay1On = r[73];
    p.relay2On = r[74];
  }
  const uint8_t bits = r[75];
  if (IsVoiceSiren(type)) {
    p.relay3On = bits & 1u;
    p.relay4On = bits & 2u;
  }
  // For this type bits 0 and 1 mean something else, so relays 3 and 4 move to bits 2 and 3: 0x05
  // sets radioPtt and relay 3.
  if (type == kNxbru) {
    p.radioPtt = bits & 1u;
    p.sendOnTimeout = (bits >> 1) & 1u;
    p.relay3On = bits & 4u;
    p.relay4On = bits & 8u;
    p.channelBusyHoldOff = r[76];
  }
  // Type 48 also lies in the voice siren range, so these fields add to those set above.
  if (type == kYdntB) {
    p.amplifier1Type = r[101];
    p.amplifier2Type = r[102];
    p.firePanelInterface = r[103];
  }

  Code(p.reportCode, r, 10, 12, true);
  Code(p.armCode, r, 22, 12, true);
  Code(p.quietTestCode, r, 34, 12, true);
  Code(p.disarmCode, r, 46, 12, true);
  Code(p.masterResetCode, r, 58, 12, true);
  if (r.length() >= 89) {
    Code(p.twoWayCode1, r, 76, 6, false);
    Code(p.twoWayCode2, r, 82, 6, false);
    Code(p.twoWayCode3, r, 88, 6, false);
  }
  // Bytes 94 to 100 hold the code, so a length of 101 means all seven arrived.
  if (r.length() >= 101) Code(p.pocsagRic, r, 94, 7, false);
  return p;
}

void DecodeParameterReport(DecodedLinkFrame* frame, int32_t infoLength) {
  if (frame == nullptr) return;
  const ParameterReport report = DecodeParameterFields(frame->info, infoLength, sizeof frame->info);
  // A reply nobody asked for is logged and dropped here, before the window can see it.
  if (!CompleteAwaitedReplyOfKind(*frame, 5)) {
    LogError("Parameter report that answers no read-parameters command, dropped", __LINE__, kSource);
    return;
  }
  SendReadBackTable(LinkWindow::kConfig, &report);
}
