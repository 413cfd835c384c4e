/*
 * Hands sign messages and clock settings to the senders registered in a table, and logs the gap
 * when the table or its entry is null.
 */
#include "station/activation/sign_senders.h"

#include <atomic>

#include "station/core/missing_service.h"

namespace {

// Atomic, so that a thread sending to a sign sees either null or a complete pointer while another
// thread sets it.
std::atomic<const SignSenderTable*> g_table{nullptr};

}  // namespace

void SetSignSenders(const SignSenderTable* table) { g_table.store(table); }
const SignSenderTable* SignSenders() { return g_table.load(); }

void SendSignMessage(uint32_t destination, SignBlock* sign, uint32_t synthetic, const RtuBitMap* map) {
  if (const SignSenderTable* t = SignSenders(); t != nullptr && t->message != nullptr) {
    return t->message(static_cast<int32_t>(destination), sign, synthetic, map);
  }
  LogMissingService("SendSignMessage");
}

void SendSignTimeSync(uint32_t destination, uint32_t synthetic) {
  if (const SignSenderTable* t = SignSenders(); t != nullptr && t->timeSync != nullptr) {
    return t->timeSync(static_cast<int32_t>(destination), synthetic);
  }
  LogMissingService("SendSignTimeSync");
}
