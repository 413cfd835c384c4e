/*
 * Holds the one table pointer, atomic so that threads can read it while another sets it.
 */
#include "station/core/api_publisher_table.h"

#include <atomic>

namespace {
std::atomic<const ApiPublisherTable*> g_table{nullptr};
}  // namespace

void SetApiPublishers(const ApiPublisherTable* table) { g_table.store(table); }
const ApiPublisherTable* ApiPublishers() { return g_table.load(); }
