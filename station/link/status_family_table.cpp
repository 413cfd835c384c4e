/*
 * Keeps one process-wide table of function pointers through which decoded replies reach the
 * decoder of their unit family. Static initialisation fills it with the Missing functions, so
 * callers can call through an entry without testing it for null. Registration overwrites single
 * entries in place, and a reset restores the Missing functions together with their once-only log
 * flags. The flags are atomic but the table has no lock, so registration has to be finished before
 * replies are dispatched.
 */
#include "station/link/status_family_table.h"

#include <atomic>
#include <string>

#include "station/core/error_log.h"

namespace {

// The entries in the order of the table, for the "not registered" line.
enum Entry : size_t {
  kSirenStatusReply,
  kSatelliteTerminalStatus,
  kBaseClock,
  kSatelliteTerminalIdentify,
  kSatelliteTerminalConfig,
  kConfigBlock,
  kConfigBlockQuiet,
  kParameterReport,
  kControllerConfig,
  kOrvalentStatus,
  kNx400Status,
  kNxbruStatus,
  kOrvalentConfig,
  // Not an entry: it sizes the two arrays below and has to stay last.
  kEntryCount,
};
// Indexed by Entry, so a new entry needs its name at the same position. One name too many does not
// compile, but one too few leaves a null pointer that NotRegistered would append to a string.
constexpr const char* kEntryNames[kEntryCount] = {
    "sirenStatusReply", "satelliteTerminalStatus", "baseClock",    "satelliteTerminalIdentify",
    "satelliteTerminalConfig", "configBlock",        "configBlockQuiet", "parameterReport",
    "controllerConfig", "orvalentStatus",          "nx400Status",  "nxbruStatus",
    "orvalentConfig"};

std::atomic<bool> g_logged[kEntryCount] = {};

// A reply of a family whose decoder is not registered is dropped: the record
// stays as it was and no waiting queue entry is completed. Logged once per
// entry, so that a start-up that forgot a family shows in the error log
// without a line for every reply.
void NotRegistered(Entry entry) {
  // exchange sets the flag and returns its old value in one step: the first call gets false and
  // logs, later ones get true and return, even when two threads arrive together.
  if (g_logged[entry].exchange(true)) return;
  const std::string text = std::string("No status family decoder registered for ") + kEntryNames[entry];
  LOG_ERROR(text.c_str());
}

// A plain function pointer carries no data, so each entry needs its own function to pass on its
// Entry value. None of them reads its arguments, so a null frame or record does no harm here.
void MissingSirenStatusReply(HWND, DecodedLinkFrame*, uint32_t, uint8_t, RtuRecord*) {
  NotRegistered(kSirenStatusReply);
}
void MissingSatelliteTerminalStatus(const uint8_t*, int32_t, uint32_t, RtuRecord*) {
  NotRegistered(kSatelliteTerminalStatus);
}
void MissingBaseClock(DecodedLinkFrame*, uint32_t, uint8_t, RtuRecord*) { NotRegistered(kBaseClock); }
void MissingSatelliteTerminalIdentify(DecodedLinkFrame*, int32_t) { NotRegistered(kSatelliteTerminalIdentify); }
void MissingSatelliteTerminalConfig(DecodedLinkFrame*, int32_t) { NotRegistered(kSatelliteTerminalConfig); }
void MissingConfigBlock(DecodedLinkFrame*, int32_t, RtuRecord*) { NotRegistered(kConfigBlock); }
void MissingConfigBlockQuiet(DecodedLinkFrame*, int32_t, RtuRecord*) { NotRegistered(kConfigBlockQuiet); }
void MissingParameterReport(DecodedLinkFrame*, int32_t) { NotRegistered(kParameterReport); }
void MissingControllerConfig(DecodedLinkFrame*, int32_t, uint8_t) { NotRegistered(kControllerConfig); }
void MissingOrvalentStatus(HWND, DecodedLinkFrame*, uint32_t, uint8_t, uint8_t, int32_t, RtuRecord*) {
  NotRegistered(kOrvalentStatus);
}
void MissingNx400Status(HWND, DecodedLinkFrame*, uint32_t, uint8_t, uint8_t, uint8_t, RtuRecord*) {
  NotRegistered(kNx400Status);
}
void MissingNxbruStatus(HWND, DecodedLinkFrame*, uint32_t, uint8_t, uint8_t, uint8_t, RtuRecord*) {
  NotRegistered(kNxbruStatus);
}
void MissingOrvalentConfig(DecodedLinkFrame*, int32_t, uint32_t) { NotRegistered(kOrvalentConfig); }

// Each field has to be set here: one left out keeps the null default of the struct, and a call
// through it would crash.
StatusFamilyDecoders Unregistered() {
  StatusFamilyDecoders t;
  t.sirenStatusReply = MissingSirenStatusReply;
  t.satelliteTerminalStatus = MissingSatelliteTerminalStatus;
  t.baseClock = MissingBaseClock;
  t.satelliteTerminalIdentify = MissingSatelliteTerminalIdentify;
  t.satelliteTerminalConfig = MissingSatelliteTerminalConfig;
  t.configBlock = MissingConfigBlock;
  t.configBlockQuiet = MissingConfigBlockQuiet;
  t.parameterReport = MissingParameterReport;
  t.controllerConfig = MissingControllerConfig;
  t.orvalentStatus = MissingOrvalentStatus;
  t.nx400Status = MissingNx400Status;
  t.nxbruStatus = MissingNxbruStatus;
  t.orvalentConfig = MissingOrvalentConfig;
  return t;
}

// Filled during static initialisation, so a registration made from another file's static
// initialiser could be overwritten by it.
StatusFamilyDecoders g_decoders = Unregistered();

// F is deduced from both arguments, so a decoder with a different signature does not compile.
template <typename F>
void Take(F& to, F from) {
  // Null keeps whatever is there, a Missing function or a decoder registered earlier. Families can
  // therefore register one after another, but null cannot unregister.
  if (from != nullptr) to = from;
}

}  // namespace

const StatusFamilyDecoders& FamilyDecoders() { return g_decoders; }

// Copies the pointers, so d may be a local of the caller. If two calls fill the same entry, the
// later one wins. A field without a line here would be ignored silently.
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

void ResetStatusFamilyDecoders() {
  g_decoders = Unregistered();
  // Without this, an entry that had logged before the reset would drop its replies silently
  // afterwards.
  for (std::atomic<bool>& logged : g_logged) logged.store(false);
}
