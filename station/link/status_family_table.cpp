#include "station/link/status_family_table.h"

#include <string>

#include "station/link/rtu_replies.h"
#include "station/core/stand_in_journal.h"

namespace {

void Record(const char* name, uint8_t kind, uint32_t unit) {
  RecordStandInCall(std::string(name) + "(" + std::to_string(unit) + ", kind " + std::to_string(kind) + ")");
}

// Stand-in: DecodeSirenStatusReply (station/controllers) replaces this once registered.
void SirenStatusReplyStandIn(HWND, DecodedLinkFrame* frame, uint32_t unit, uint8_t, RtuRecord*) {
  Record("DecodeSirenStatusReply", frame != nullptr ? frame->info[0] : 0, unit);
}
// Stand-in: DecodeSatelliteTerminalStatus (station/controllers) replaces this once registered.
void SatelliteTerminalStatusStandIn(const uint8_t* info, int32_t, uint32_t unit, RtuRecord*) {
  Record("DecodeSatelliteTerminalStatus", info != nullptr ? info[0] : 0, unit);
}
// Stand-in: CheckBaseClock (station/controllers) replaces this once registered.
void BaseClockStandIn(DecodedLinkFrame* frame, uint32_t unit, uint8_t, RtuRecord*) {
  if (frame == nullptr) return;
  Record("CheckBaseClock", frame->info[0], unit);
  CompleteAwaitedReply(*frame);
}
// Stand-in: HandleSatelliteTerminalIdentify (station/controllers) replaces this once registered.
void SatelliteTerminalIdentifyStandIn(DecodedLinkFrame* frame, int32_t) {
  if (frame == nullptr) return;
  Record("HandleSatelliteTerminalIdentify", frame->info[0], 0);
  CompleteAwaitedReplyOfKind(*frame, 5);
}
// Stand-in: HandleSatelliteTerminalConfig (station/controllers) replaces this once registered.
void SatelliteTerminalConfigStandIn(DecodedLinkFrame* frame, int32_t) {
  if (frame == nullptr) return;
  Record("HandleSatelliteTerminalConfig", frame->info[0], 0);
  CompleteAwaitedReplyOfKind(*frame, 6);
}

// Stand-in: ReceiveRtuConfigBlock (station/controllers) replaces this once registered.
void ConfigBlockStandIn(DecodedLinkFrame* frame, int32_t, RtuRecord*) {
  if (frame != nullptr) Record("ReceiveRtuConfigBlock", frame->info[0], 0);
}
// Stand-in: ReceiveRtuConfigBlockQuiet (station/controllers) replaces this once registered.
void ConfigBlockQuietStandIn(DecodedLinkFrame* frame, int32_t, RtuRecord*) {
  if (frame != nullptr) Record("ReceiveRtuConfigBlockQuiet", frame->info[0], 0);
}
// Stand-in: DecodeParameterReport (station/controllers) replaces this once registered.
void ParameterReportStandIn(DecodedLinkFrame* frame, int32_t) {
  if (frame == nullptr) return;
  Record("DecodeParameterReport", frame->info[0], 0);
  CompleteAwaitedReplyOfKind(*frame, 5);
}
// Stand-in: DecodeControllerConfig (station/controllers) replaces this once registered.
void ControllerConfigStandIn(DecodedLinkFrame* frame, int32_t, uint8_t) {
  if (frame == nullptr) return;
  Record("DecodeControllerConfig", frame->info[0], 0);
  CompleteAwaitedReplyOfKind(*frame, 6);
}

// Stand-in: DecodeOrvalentStatus, DecodeNx400Status, DecodeNxbruStatus and
// DecodeOrvalentConfig (station/speakers) replace these once registered. The
// status decoders leave the poll's completion to the receive tick.
void OrvalentStatusStandIn(HWND, DecodedLinkFrame* frame, uint32_t unit, uint8_t, uint8_t, int32_t, RtuRecord*) {
  Record("DecodeOrvalentStatus", frame != nullptr ? frame->info[0] : 0, unit);
}
void Nx400StatusStandIn(HWND, DecodedLinkFrame* frame, uint32_t unit, uint8_t, uint8_t, uint8_t, RtuRecord*) {
  Record("DecodeNx400Status", frame != nullptr ? frame->info[0] : 0, unit);
}
void NxbruStatusStandIn(HWND, DecodedLinkFrame* frame, uint32_t unit, uint8_t, uint8_t, uint8_t, RtuRecord*) {
  Record("DecodeNxbruStatus", frame != nullptr ? frame->info[0] : 0, unit);
}
void OrvalentConfigStandIn(DecodedLinkFrame* frame, int32_t, uint32_t unit) {
  if (frame == nullptr) return;
  Record("DecodeOrvalentConfig", frame->info[0], unit);
  CompleteAwaitedReply(*frame);
}

StatusFamilyDecoders StandIns() {
  StatusFamilyDecoders t;
  t.sirenStatusReply = SirenStatusReplyStandIn;
  t.satelliteTerminalStatus = SatelliteTerminalStatusStandIn;
  t.baseClock = BaseClockStandIn;
  t.satelliteTerminalIdentify = SatelliteTerminalIdentifyStandIn;
  t.satelliteTerminalConfig = SatelliteTerminalConfigStandIn;
  t.configBlock = ConfigBlockStandIn;
  t.configBlockQuiet = ConfigBlockQuietStandIn;
  t.parameterReport = ParameterReportStandIn;
  t.controllerConfig = ControllerConfigStandIn;
  t.orvalentStatus = OrvalentStatusStandIn;
  t.nx400Status = Nx400StatusStandIn;
  t.nxbruStatus = NxbruStatusStandIn;
  t.orvalentConfig = OrvalentConfigStandIn;
  return t;
}

StatusFamilyDecoders g_decoders = StandIns();

template <typename F>
void Take(F& to, F from) {
  if (from != nullptr) to = from;
}

}  // namespace

const StatusFamilyDecoders& FamilyDecoders() { return g_decoders; }

void RegisterStatusFamilyDecoders(const StatusFamilyDecoders& d) {
  Take(g_decoders.sirenStatusReply, d.sirenStatusReply);
  Take(g_decoders.satelliteTerminalStatus, d.satelliteTerminalStatus);
  Take(g_decoders.baseClock, d.baseClock);
  Take(g_decoders.satelliteTerminalIdentify, d.satelliteTerminalIdentify);
  Take(g_decoders.satelliteTerminalConfig, d.satelliteTerminalConfig);
  Take(g_decoders.configBlock, d.configBlock);
  Take(g_decoders.configBlockQuiet, d.configBlockQuiet);
  Take(g_decoders.parameterReport, d.parameterReport);
  Take(g_decoders.controllerConfig, d.controllerConfig);
  Take(g_decoders.orvalentStatus, d.orvalentStatus);
  Take(g_decoders.nx400Status, d.nx400Status);
  Take(g_decoders.nxbruStatus, d.nxbruStatus);
  Take(g_decoders.orvalentConfig, d.orvalentConfig);
}

void ResetStatusFamilyDecoders() { g_decoders = StandIns(); }
