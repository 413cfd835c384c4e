// Test fakes of the link's tests for the status family decoders, which live
// above the link: each records its call in the stand-in journal as
// "<decoder>(<unit>, kind <k>)", changes no record, and completes the waiting
// queue entry only where the reply answers it (the base clock reply and kinds
// 18, 20, 22, 23 and 33); the status decoders leave the poll's completion to
// the receive tick. The link's test stations register them; a family's own
// tests then register the real decoders over them.
#pragma once

#include <string>

#include "station/link/rtu_replies.h"
#include "station/core/stand_in_journal.h"
#include "station/link/status_family_table.h"

namespace link_test {

inline void RecordFamilyCall(const char* name, uint8_t kind, uint32_t unit) {
  RecordStandInCall(std::string(name) + "(" + std::to_string(unit) + ", kind " + std::to_string(kind) + ")");
}

inline void RegisterRecordingFamilyDecoders() {
  StatusFamilyDecoders t;
  t.sirenStatusReply = [](HWND, DecodedLinkFrame* frame, uint32_t unit, uint8_t, RtuRecord*) {
    RecordFamilyCall("DecodeSirenStatusReply", frame != nullptr ? frame->info[0] : 0, unit);
  };
  t.satelliteTerminalStatus = [](const uint8_t* info, int32_t, uint32_t unit, RtuRecord*) {
    RecordFamilyCall("DecodeSatelliteTerminalStatus", info != nullptr ? info[0] : 0, unit);
  };
  t.baseClock = [](DecodedLinkFrame* frame, uint32_t unit, uint8_t, RtuRecord*) {
    if (frame == nullptr) return;
    RecordFamilyCall("CheckBaseClock", frame->info[0], unit);
    CompleteAwaitedReply(*frame);
  };
  t.satelliteTerminalIdentify = [](DecodedLinkFrame* frame, int32_t) {
    if (frame == nullptr) return;
    RecordFamilyCall("HandleSatelliteTerminalIdentify", frame->info[0], 0);
    CompleteAwaitedReplyOfKind(*frame, 5);
  };
  t.satelliteTerminalConfig = [](DecodedLinkFrame* frame, int32_t) {
    if (frame == nullptr) return;
    RecordFamilyCall("HandleSatelliteTerminalConfig", frame->info[0], 0);
    CompleteAwaitedReplyOfKind(*frame, 6);
  };
  t.configBlock = [](DecodedLinkFrame* frame, int32_t, RtuRecord*) {
    if (frame != nullptr) RecordFamilyCall("ReceiveRtuConfigBlock", frame->info[0], 0);
  };
  t.configBlockQuiet = [](DecodedLinkFrame* frame, int32_t, RtuRecord*) {
    if (frame != nullptr) RecordFamilyCall("ReceiveRtuConfigBlockQuiet", frame->info[0], 0);
  };
  t.parameterReport = [](DecodedLinkFrame* frame, int32_t) {
    if (frame == nullptr) return;
    RecordFamilyCall("DecodeParameterReport", frame->info[0], 0);
    CompleteAwaitedReplyOfKind(*frame, 5);
  };
  t.controllerConfig = [](DecodedLinkFrame* frame, int32_t, uint8_t) {
    if (frame == nullptr) return;
    RecordFamilyCall("DecodeControllerConfig", frame->info[0], 0);
    CompleteAwaitedReplyOfKind(*frame, 6);
  };
  t.orvalentStatus = [](HWND, DecodedLinkFrame* frame, uint32_t unit, uint8_t, uint8_t, int32_t, RtuRecord*) {
    RecordFamilyCall("DecodeOrvalentStatus", frame != nullptr ? frame->info[0] : 0, unit);
  };
  t.nx400Status = [](HWND, DecodedLinkFrame* frame, uint32_t unit, uint8_t, uint8_t, uint8_t, RtuRecord*) {
    RecordFamilyCall("DecodeNx400Status", frame != nullptr ? frame->info[0] : 0, unit);
  };
  t.nxbruStatus = [](HWND, DecodedLinkFrame* frame, uint32_t unit, uint8_t, uint8_t, uint8_t, RtuRecord*) {
    RecordFamilyCall("DecodeNxbruStatus", frame != nullptr ? frame->info[0] : 0, unit);
  };
  t.orvalentConfig = [](DecodedLinkFrame* frame, int32_t, uint32_t unit) {
    if (frame == nullptr) return;
    RecordFamilyCall("DecodeOrvalentConfig", frame->info[0], unit);
    CompleteAwaitedReply(*frame);
  };
  RegisterStatusFamilyDecoders(t);
}

}  // namespace link_test
