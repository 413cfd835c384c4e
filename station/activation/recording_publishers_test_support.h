// Test fakes of the activation's tests for the services above it, filled into
// its tables so that a test reads the calls (tests/support/call_recorder.h):
// the remote API's activation publishers, the LED-sign senders and the
// public-address window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text.h"
#include "station/activation/activation_record.h"
#include "station/activation/public_address_opener.h"
#include "station/activation/sign_senders.h"
#include "station/core/api_publisher_table.h"
#include "station/link/family_decoder_recorders.h"
#include "tests/support/call_recorder.h"

namespace activation_test {

inline std::string RecordName(const ActivationRecord* record) {
  return record != nullptr ? platform::U16ToUtf8(ActivationName(*record)) : std::string();
}

// The link's recording publishers plus "PublishTemplateActivation(<name>)",
// "PublishActivation(<name>)", "PublishCodeNames(<codes, from 1>)",
// "PublishHotkeyChange(<name>,<kind>)" and "PublishTemplateChange(<number>,<kind>,<name>)".
inline ApiPublisherTable RecordingActivationPublishers() {
  ApiPublisherTable t = link_test::RecordingApiPublishers();
  t.templateActivation = [](const ActivationRecord& r) {
    RecordTestCall("PublishTemplateActivation(" + RecordName(&r) + ")");
  };
  t.activation = [](const ActivationRecord& r) { RecordTestCall("PublishActivation(" + RecordName(&r) + ")"); };
  t.codeNames = [](const uint8_t changed[200]) {
    std::string codes;
    for (uint32_t i = 0; i < 200; ++i) {
      if (!changed[i]) continue;
      if (!codes.empty()) codes += ',';
      codes += std::to_string(i + 1);
    }
    RecordTestCall("PublishCodeNames(" + codes + ")");
  };
  t.hotkeyChange = [](const ActivationRecord& r, uint32_t kind) {
    RecordTestCall("PublishHotkeyChange(" + RecordName(&r) + "," + std::to_string(kind) + ")");
  };
  t.templateChange = [](int32_t number, uint32_t kind, const ActivationRecord* r) {
    RecordTestCall("PublishTemplateChange(" + std::to_string(number) + "," + std::to_string(kind) + "," +
                   RecordName(r) + ")");
  };
  return t;
}

// The sign senders as "SendSignMessage(<number>,<synthetic>,<map|none>,<text>)"
// and "SendSignTimeSync(<number>,<synthetic>)".
inline const SignSenderTable& RecordingSignSenders() {
  static const SignSenderTable table{
      [](int32_t number, SignBlock* sign, uint32_t synthetic, const RtuBitMap* map) {
        const std::string text = sign != nullptr ? platform::FieldText(sign->text, sizeof sign->text) : std::string();
        RecordTestCall("SendSignMessage(" + std::to_string(number) + "," + std::to_string(synthetic) + "," +
                       (map != nullptr ? "map" : "none") + "," + text + ")");
      },
      [](int32_t number, uint32_t synthetic) {
        RecordTestCall("SendSignTimeSync(" + std::to_string(number) + "," + std::to_string(synthetic) + ")");
      }};
  return table;
}

// The public-address window as "OpenPublicAddressDialog(<name>)", closed at once (0).
inline int32_t RecordingPublicAddressOpener(HWND, const ActivationRecord* record, const char*) {
  RecordTestCall("OpenPublicAddressDialog(" + RecordName(record) + ")");
  return 0;
}

}  // namespace activation_test
