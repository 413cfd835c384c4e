/*
 * Passes each publish call on to the registered publisher, or else records it as text in the
 * journal, in the form "Name(arguments)". Tests compare these texts literally, as with
 * "PublishActivation(Alarm)", so their format has to stay stable. It replaces
 * side_output_services.cpp in a link and cannot be linked beside it.
 */
#include "station/activation/side_output_stand_ins.h"

#include <array>
#include <string>

#include "platform/text.h"
#include "station/core/api_publisher_table.h"
#include "station/core/text_helpers.h"
#include "station/core/stand_in_journal.h"

namespace {

std::string Number(uint64_t n) { return std::to_string(n); }
std::string Utf8(std::u16string_view text) { return platform::U16ToUtf8(text); }

}  // namespace

// The remote API's publishers when they are registered, else the journal.
void PublishTemplateActivation(const ActivationRecord& record) {
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->templateActivation != nullptr) {
    return t->templateActivation(record);
  }
  RecordStandInCall("PublishTemplateActivation(" + Utf8(ActivationName(record)) + ")");
}

void PublishActivation(const ActivationRecord& record) {
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->activation != nullptr) {
    return t->activation(record);
  }
  RecordStandInCall("PublishActivation(" + Utf8(ActivationName(record)) + ")");
}

void PublishCodeNames(const uint8_t changed[200]) {
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->codeNames != nullptr) {
    return t->codeNames(changed);
  }
  std::string codes;
  for (uint32_t i = 0; i < 200; ++i) {
    // Codes are journalled counting from 1: flags set at the indexes 0 and 4 give
    // "PublishCodeNames(1,5)".
    if (!changed[i]) continue;
    if (!codes.empty()) codes += ',';
    codes += Number(i + 1);
  }
  RecordStandInCall("PublishCodeNames(" + codes + ")");
}

void PublishHotkeyChange(const ActivationRecord& record, uint32_t kind) {
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->hotkeyChange != nullptr) {
    return t->hotkeyChange(record, kind);
  }
  RecordStandInCall("PublishHotkeyChange(" + Utf8(ActivationName(record)) + "," + Number(kind) + ")");
}

void PublishTemplateChange(int32_t number, uint32_t kind, const ActivationRecord* record) {
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->templateChange != nullptr) {
    return t->templateChange(number, kind, record);
  }
  // The number is converted as signed, because Number takes an unsigned value and would turn -1
  // into a huge one. Without a record the name is empty, as in "PublishTemplateChange(-1,4,)".
  RecordStandInCall("PublishTemplateChange(" + std::to_string(number) + "," + Number(kind) + "," +
                    Utf8(record != nullptr ? ActivationName(*record) : u"") + ")");
}
