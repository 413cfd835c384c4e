/*
 * Passes each publish call of the activation code on to the function the remote API has registered
 * for it. The table and its entry are checked on every call, so publishing before registration, or
 * with a partly filled table, is logged instead of crashing. A program links either this file or
 * side_output_stand_ins.cpp, since both define the same functions.
 */
#include "station/activation/side_output_services.h"

#include "station/core/api_publisher_table.h"
#include "station/core/missing_service.h"

// The remote API's publishers when they are registered; the program always
// registers them, so an empty slot only logs the gap (once).
void PublishTemplateActivation(const ActivationRecord& record) {
  // The pointer is fetched once, so the check and the call use the same table.
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->templateActivation != nullptr) {
    return t->templateActivation(record);
  }
  LogMissingService("PublishTemplateActivation");
}

void PublishActivation(const ActivationRecord& record) {
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->activation != nullptr) {
    return t->activation(record);
  }
  LogMissingService("PublishActivation");
}

void PublishCodeNames(const uint8_t changed[200]) {
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->codeNames != nullptr) {
    return t->codeNames(changed);
  }
  LogMissingService("PublishCodeNames");
}

void PublishHotkeyChange(const ActivationRecord& record, uint32_t kind) {
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->hotkeyChange != nullptr) {
    return t->hotkeyChange(record, kind);
  }
  LogMissingService("PublishHotkeyChange");
}

void PublishTemplateChange(int32_t number, uint32_t kind, const ActivationRecord* record) {
  // The record may be null, and the publisher receives it unchanged.
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->templateChange != nullptr) {
    return t->templateChange(number, kind, record);
  }
  LogMissingService("PublishTemplateChange");
}
