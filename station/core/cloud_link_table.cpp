/*
 * Forwards each cloud link call through one atomic pointer to a table of functions that its setter
 * owns. Every call loads the pointer once and works on that copy, so clearing the table meanwhile
 * cannot turn it null between the check and the call. The table itself must stay alive until such
 * calls have returned.
 */
#include "station/core/cloud_link_table.h"

#include <atomic>

#include "platform/ini.h"
#include "station/core/missing_service.h"
#include "station/core/stored_secrets.h"

namespace {
std::atomic<const CloudLinkTable*> g_table{nullptr};
}  // namespace

void SetCloudLinkTable(const CloudLinkTable* table) { g_table.store(table); }

void StartCloudLink(int8_t start) {
  if (const CloudLinkTable* t = g_table.load()) return t->start(start);
  LogMissingService("StartCloudLink");
}

void TickCloudLink() {
  if (const CloudLinkTable* t = g_table.load()) return t->tick();
  LogMissingService("TickCloudLink");
}

int32_t QueueCloudPush(const PushEvent* event) {
  if (const CloudLinkTable* t = g_table.load()) return t->queuePush(event);
  LogMissingService("QueueCloudPush");
  return -1;
}

int32_t PublishPresenceState(uint8_t online) {
  if (const CloudLinkTable* t = g_table.load()) return t->publishPresence(online);
  LogMissingService("PublishPresenceState");
  return -1;
}

// An empty table is an ordinary answer here: false, with no log line.
bool CloudLinkRunning() {
  const CloudLinkTable* t = g_table.load();
  return t != nullptr && t->running();
}

bool CloudPushEnabled() {
  const CloudLinkTable* t = g_table.load();
  return t != nullptr && t->pushEnabled();
}

std::string CloudStationId() {
  if (const CloudLinkTable* t = g_table.load()) return t->stationId();
  return platform::IniString("rest", "ossaryid", "", MainIniPath());
}
