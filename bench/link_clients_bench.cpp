// What NoteRtuActivity costs on a server station with ten client stations
// attached: QueueChangedRtu puts the RTU at the front of each of the ten
// queues (512 places) unless it is there already. Goal: under 5 us.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include "station/core/link_clients.h"

namespace {

void OccupyTenSlots() {
  ResetLinkClients();
  for (uint32_t s = 0; s < kClientSlots; ++s) FindLinkClientSlot(htonl(0x0A000001u + s), 0);
}

// The usual case: clients fetch their changes every cycle, so a queue holds a
// few entries (16 here); the RTU is one of them.
void BM_QueueChangedRtuShortQueues(benchmark::State& state) {
  OccupyTenSlots();
  for (uint32_t k = 1; k <= 16; ++k) QueueChangedRtu(k);
  uint32_t n = 0;
  for (auto _ : state) QueueChangedRtu(1 + (n++ % 16));
}
BENCHMARK(BM_QueueChangedRtuShortQueues);

// A new RTU into short queues: each iteration queues one and the clients'
// fetch pops it again, so the queues stay at 16 entries.
void BM_QueueChangedRtuShortQueuesNew(benchmark::State& state) {
  OccupyTenSlots();
  for (uint32_t k = 1; k <= 16; ++k) QueueChangedRtu(k);
  for (auto _ : state) {
    QueueChangedRtu(100);
    for (uint32_t s = 0; s < kClientSlots; ++s) PopChangedRtu(s);
  }
}
BENCHMARK(BM_QueueChangedRtuShortQueuesNew);

// Worst case, a new RTU each time with every queue full: a full scan of each queue, then the move to the front.
void BM_QueueChangedRtuNew(benchmark::State& state) {
  OccupyTenSlots();
  for (uint32_t n = 1; n <= kRtuChangeQueueLength; ++n) QueueChangedRtu(n);  // full queues
  uint32_t n = 0;
  for (auto _ : state) {
    QueueChangedRtu(kRtuChangeQueueLength + 1 + (n++ % 512));
  }
}
BENCHMARK(BM_QueueChangedRtuNew);

// Worst case for the scan: an RTU already queued at the far end of every full queue.
void BM_QueueChangedRtuAlreadyQueued(benchmark::State& state) {
  OccupyTenSlots();
  for (uint32_t n = 1; n <= kRtuChangeQueueLength; ++n) QueueChangedRtu(n);
  for (auto _ : state) QueueChangedRtu(1);
}
BENCHMARK(BM_QueueChangedRtuAlreadyQueued);

}  // namespace
