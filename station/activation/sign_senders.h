// The LED-sign senders as the activation routine reaches them: through a
// table the integrations fill at start-up (RegisterSignSenders), since the
// sign payloads are theirs. The routine hands each destination's number, its
// own copy of the record's sign block, the synthetic-record flag and the RTU
// bit map (or null); the program always fills the table, so an empty one
// sends nothing and logs the gap once.
#pragma once

#include <cstdint>

#include "station/activation/activation_record.h"
#include "station/link/link_frame.h"

struct SignSenderTable {
  // The sign message (kind 8); writes its defaults back into sign.
  void (*message)(int32_t number, SignBlock* sign, uint32_t synthetic, const RtuBitMap* map);
  // The signs' clock and date only (kind 15).
  void (*timeSync)(int32_t number, uint32_t synthetic);
};

// Sets the table (start-up; null empties it). The table must outlive its use.
void SetSignSenders(const SignSenderTable* table);
const SignSenderTable* SignSenders();

// What ActivateRecord calls for each destination.
void SendSignMessage(uint32_t destination, SignBlock* sign, uint32_t synthetic, const RtuBitMap* map);
void SendSignTimeSync(uint32_t destination, uint32_t synthetic);
