// Test fakes of the link's tests for the services above the link, filled into
// the link's tables so that a test reads the calls (tests/support/call_recorder.h).
// The status family decoders: each records its call as
// "<decoder>(<unit>, kind <k>)", changes no record, and completes the waiting
// queue entry only where the reply answers it (the base clock reply and kinds
// 18, 20, 22, 23 and 33); the status decoders leave the poll's completion to
// the receive tick. The link's test stations register them; a family's own
// tests then register the real decoders over them.
#pragma once

#include <string>

#include "station/core/api_publisher_table.h"
#include "station/link/channel_gateway_table.h"
#include "station/link/neighbour_services.h"
#include "station/link/rtu_config_handlers.h"
#include "station/link/rtu_replies.h"
#include "station/link/status_family_table.h"
#include "platform/text.h"
#include "tests/support/call_recorder.h"

namespace link_test {

inline void RecordFamilyCall(const char* name, uint8_t kind, uint32_t unit) {
  RecordTestCall(std::string(name) + "(" + std::to_string(unit) + ", kind " + std::to_string(kind) + ")");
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

inline std::string CallNumber(uint64_t n) { return std::to_string(n); }

// The remote API's publishers the link calls, each recording
// "PublishRtuStatus(<n>)" (answering 0) or "PublishResetRtus(<count>)"; the
// IP-server status and the alert-assist publications as their names. A
// higher folder's station copies it and fills its own slots.
inline ApiPublisherTable RecordingApiPublishers() {
  ApiPublisherTable t{};
  t.rtuStatus = [](uint32_t number) -> int32_t {
    RecordTestCall("PublishRtuStatus(" + CallNumber(number) + ")");
    return 0;
  };
  t.resetRtus = [](const uint32_t numbers[512]) {
    uint32_t count = 0;
    while (numbers != nullptr && count < 512 && numbers[count] != 0) ++count;
    RecordTestCall("PublishResetRtus(" + CallNumber(count) + ")");
  };
  t.ipServerStatus = [] { RecordTestCall("PublishIpServerStatus"); };
  t.alertAssistConfig = [] { RecordTestCall("PublishAlertAssistConfig"); };
  t.alertAssistEvent = [](const char* subject, const char* body) {
    RecordTestCall(std::string("PublishAlertAssistEvent(") + subject + "," + body + ")");
  };
  return t;
}

// The RTU list window's row refreshes as "UpdateRtuListRow(<index>, <select>)",
// "UpdateRtuListSignal(<number>)" and "SelectRtuListRow(<index>)".
inline const RtuListHooks& RecordingRtuList() {
  static const RtuListHooks hooks{
      [](uint32_t index, const RtuRecord*, uint32_t select) {
        RecordTestCall("UpdateRtuListRow(" + CallNumber(index) + ", " + CallNumber(select) + ")");
      },
      [](uint32_t number, const RtuRecord*) { RecordTestCall("UpdateRtuListSignal(" + CallNumber(number) + ")"); },
      [](uint32_t index) { RecordTestCall("SelectRtuListRow(" + CallNumber(index) + ")"); }};
  return hooks;
}

// The TETRA, SDS and satellite senders as "SendTetraSds(<channel>, <length>)",
// "SendSdsOverHttp(<length>)" and "SubmitSatelliteMessage(<identity>, <length>)";
// the firmware update's entries as "RecordFirmwareVersion(<n>)" and
// "AddFirmwareProgressLine(<n>, <text>)".
inline void RegisterRecordingGateways() {
  ChannelGatewayServices g;
  g.sendTetraSds = [](uint8_t channel, const uint8_t*, uint32_t length) {
    RecordTestCall("SendTetraSds(" + CallNumber(channel) + ", " + CallNumber(length) + ")");
  };
  g.sendSdsOverHttp = [](const uint8_t*, uint32_t length) {
    RecordTestCall("SendSdsOverHttp(" + CallNumber(length) + ")");
  };
  g.submitSatelliteMessage = [](const char* identity, const uint8_t*, uint32_t length) {
    RecordTestCall(std::string("SubmitSatelliteMessage(") + (identity != nullptr ? identity : "") + ", " +
                   CallNumber(length) + ")");
  };
  RegisterChannelGateways(g);
  RtuConfigReplyHandlers r;
  r.recordFirmwareVersion = [](uint32_t number, const uint8_t*, RtuRecord*) {
    RecordTestCall("RecordFirmwareVersion(" + CallNumber(number) + ")");
  };
  r.addFirmwareProgressLine = [](uint32_t number, const char16_t* text) {
    RecordTestCall("AddFirmwareProgressLine(" + CallNumber(number) + ", " +
                   platform::U16ToUtf8(text != nullptr ? text : u"") + ")");
  };
  RegisterRtuConfigReplyHandlers(r);
}

// The name a window's progress lines are recorded under: "Progress(<name>, <line>)".
inline const char* ProgressWindowName(LinkWindow window) {
  switch (window) {
    case LinkWindow::kDigitalVoice: return "DigitalVoice";
    case LinkWindow::kSendMessage: return "SendMessage";
    case LinkWindow::kHotKeys: return "HotKeys";
    case LinkWindow::kManualActivation: return "ManualActivation";
    default: return "?";
  }
}

}  // namespace link_test
