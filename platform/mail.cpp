/*
 * Holds the process-wide mail provider and trace sink as atomic pointers; the provider is not
 * copied, so it must outlive its use.
 */
#include "platform/mail.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
std::atomic<const MailProvider*> g_provider{nullptr};
std::atomic<MailTraceSink> g_traceSink{nullptr};
}  // namespace

void InstallMailProvider(const MailProvider* provider) { g_provider.store(provider); }

bool MapiInstalled() { return g_provider.load() != nullptr; }

const MailProvider* CurrentMailProvider() { return g_provider.load(); }

void SetMailTraceSink(MailTraceSink sink) { g_traceSink.store(sink); }

void MailTrace(std::string_view text) {
  // One load serves both test and call, so a concurrent reset cannot null it between.
  if (MailTraceSink sink = g_traceSink.load()) {
    sink(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace platform
