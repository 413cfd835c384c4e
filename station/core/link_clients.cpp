/*
 * Keeps the state of each link client in parallel arrays that share one slot index. Occupied slots
 * are packed at the front, so a scan may stop at the first address of 0. FindLinkClientSlot turns
 * an address into an index; QueueChangedRtu then feeds that slot's queue, PopChangedRtu drains it
 * and ReturnChangedRtu puts back what was popped. The queues are packed in the same way, with 0
 * marking the end. ExpireLinkClients closes the gaps that idle clients leave.
 */
#include "station/core/link_clients.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

platform::CriticalSection LinkClientLock;
LinkClientSlot LinkClientSlots[kClientSlots];
std::atomic<uint16_t> ClientChangeWord[kClientSlots];
uint32_t RtuChangeQueue[kClientSlots][kRtuChangeQueueLength];
int32_t AlarmLogPosition[kClientSlots];
char16_t LinkClientAccount[kClientSlots][kLinkAccountChars];

namespace {

// Caller holds LinkClientLock.
void ClearSlotState(uint32_t slot) {
  // Covers all per-slot state except the LinkClientSlots entry, which the callers set themselves.
  ClientChangeWord[slot].store(0);
  std::memset(RtuChangeQueue[slot], 0, sizeof RtuChangeQueue[slot]);
  AlarmLogPosition[slot] = 0;
  std::memset(LinkClientAccount[slot], 0, sizeof LinkClientAccount[slot]);
}

// Caller holds LinkClientLock. Every per-slot array has to be copied here, or a moved client would
// go on with another slot's state.
void MoveSlot(uint32_t to, uint32_t from) {
  LinkClientSlots[to] = LinkClientSlots[from];
  ClientChangeWord[to].store(ClientChangeWord[from].load());
  std::memcpy(RtuChangeQueue[to], RtuChangeQueue[from], sizeof RtuChangeQueue[to]);
  AlarmLogPosition[to] = AlarmLogPosition[from];
  std::memcpy(LinkClientAccount[to], LinkClientAccount[from], sizeof LinkClientAccount[to]);
}

// The first place of the queue that is empty or holds rtuNumber, else the
// queue's length. Sixteen places per step: a server with ten client stations
// runs this ten times for every RTU reply.
uint32_t FirstEmptyOrEqual(const uint32_t* queue, uint32_t rtuNumber) {
  // The vector loop loads 16 places per step, so any other length would make its last step read
  // past the queue.
  static_assert(kRtuChangeQueueLength % 16 == 0);
#ifdef __SSE2__
  const __m128i wanted = _mm_set1_epi32(static_cast<int>(rtuNumber));
  const __m128i empty = _mm_setzero_si128();
  for (uint32_t at = 0; at < kRtuChangeQueueLength; at += 16) {
    int hits = 0;
    for (uint32_t k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(queue + at + 4 * k));
      const __m128i hit = _mm_or_si128(_mm_cmpeq_epi32(v, wanted), _mm_cmpeq_epi32(v, empty));
      // Each compare gives four bits, shifted so that bit i stands for place at + i. A hit in
      // place 21 is found with at = 16, k = 1, lane 1: bit 5, and 16 + 5 = 21.
      hits |= _mm_movemask_ps(_mm_castsi128_ps(hit)) << (4 * k);
    }
    if (hits != 0) return at + static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(hits)));
  }
  return kRtuChangeQueueLength;
#else
  uint32_t used = 0;
  while (used < kRtuChangeQueueLength && queue[used] != 0 && queue[used] != rtuNumber) ++used;
  return used;
#endif
}

// Caller holds LinkClientLock.
void PushFront(uint32_t* queue, uint32_t rtuNumber) {
  // Entries have no gaps, so meeting an empty place first proves that the number is not queued.
  // With 3 entries, three places move back; with 512, only 511 do and the last is overwritten.
  const uint32_t used = FirstEmptyOrEqual(queue, rtuNumber);
  if (used < kRtuChangeQueueLength && queue[used] == rtuNumber) return;
  // Only the occupied places move back; a full queue drops its last entry.
  std::memmove(queue + 1, queue, sizeof(uint32_t) * std::min(used, kRtuChangeQueueLength - 1));
  queue[0] = rtuNumber;
}

}  // namespace

std::atomic<uint32_t> LinkSlotsInUse{0};

void MarkFileChanged(uint16_t mask) {
  for (auto& word : ClientChangeWord) word.fetch_or(mask);
}

void QueueChangedRtu(uint32_t rtuNumber) {
  // 0 marks an empty place, so as an entry it would cut off everything queued behind it.
  if (rtuNumber == 0) return;
  platform::CriticalSectionLock lock(LinkClientLock);
  for (uint32_t s = 0; s < kClientSlots && LinkClientSlots[s].address != 0; ++s) PushFront(RtuChangeQueue[s], rtuNumber);
}

void ReturnChangedRtu(uint32_t slot, uint32_t rtuNumber) {
  if (slot >= kClientSlots || rtuNumber == 0) return;
  platform::CriticalSectionLock lock(LinkClientLock);
  PushFront(RtuChangeQueue[slot], rtuNumber);
}

uint32_t PopChangedRtu(uint32_t slot) {
  if (slot >= kClientSlots) return 0;
  platform::CriticalSectionLock lock(LinkClientLock);
  uint32_t* queue = RtuChangeQueue[slot];
  const uint32_t front = queue[0];
  if (front == 0) return 0;
  // The front is not 0, so used is at least 1 and used - 1 cannot wrap.
  const uint32_t used = FirstEmptyOrEqual(queue, 0);  // the first empty place
  std::memmove(queue, queue + 1, sizeof(uint32_t) * (used - 1));  // only the occupied places
  // The move leaves the last entry twice: 5, 9 becomes 9, 9 until this clears the second.
  queue[used - 1] = 0;
  return front;
}

uint32_t FindLinkClientSlot(uint32_t address, int64_t now) {
  platform::CriticalSectionLock lock(LinkClientLock);
  // Stays 0 when all slots belong to other addresses, so slot 0 is the one taken over.
  uint32_t slot = 0;
  bool found = false;
  for (uint32_t s = 0; s < kClientSlots; ++s) {
    if (LinkClientSlots[s].address == address || LinkClientSlots[s].address == 0) {
      slot = s;
      found = true;
      break;
    }
  }
  if (!found || LinkClientSlots[slot].address != address) {
    // A new client, or an 11th one taking slot 0: it starts clean rather than
    // inheriting another station's pending changes.
    ClearSlotState(slot);
    LinkClientSlots[slot].address = address;
  }
  LinkClientSlots[slot].lastRequest = now;
  return slot;
}

void ExpireLinkClients(int64_t now) {
  platform::CriticalSectionLock lock(LinkClientLock);
  if (LinkSlotsInUse.load() != 0) return;
  for (uint32_t i = 0; i < kClientSlots && LinkClientSlots[i].address != 0; ++i) {
    // A client idle for exactly 60 seconds stays; at 61 it is freed.
    if (now - LinkClientSlots[i].lastRequest <= kLinkClientIdleSeconds) continue;
    for (uint32_t j = i; j + 1 < kClientSlots; ++j) MoveSlot(j, j + 1);
    // After the shift the last slot still duplicates the one before it, so it must be emptied.
    LinkClientSlots[kClientSlots - 1] = LinkClientSlot{};
    ClearSlotState(kClientSlots - 1);
  }
}

void ResetLinkClients() {
  platform::CriticalSectionLock lock(LinkClientLock);
  for (uint32_t s = 0; s < kClientSlots; ++s) {
    LinkClientSlots[s] = LinkClientSlot{};
    ClearSlotState(s);
  }
}
