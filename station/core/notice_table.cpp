/*
 * Keeps the table's address in an atomic pointer; the entries themselves are not guarded.
 */
#include "station/core/notice_table.h"

#include <atomic>

namespace {
std::atomic<const NoticeTable*> g_table{nullptr};
}  // namespace

void SetNoticeTable(const NoticeTable* table) { g_table.store(table); }
const NoticeTable* Notices() { return g_table.load(); }
