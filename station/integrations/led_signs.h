// The LED-sign messages: payloads of ready-made sign protocol frames that an
// RTU passes to the message sign behind it. Kind 8 sets the sign's clock and
// date, writes an expiry text (file A with the date and time, or empty) and
// shows the activation's sign text; kind 15 only sets the clock and date (the
// LED Display Time Sync function). Both travel as the information field of one
// RTU link frame through SendRtuData. RegisterSignSenders puts the senders
// into the activation's table (station/activation/sign_senders.h).
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/activation/activation_record.h"
#include "station/link/link_frame.h"

namespace led_signs {

// The longest information field that fits a frame on any route: the frame
// buffer less the markers, the longest address field, the security code, the
// CRC and the largest AES padding.
inline constexpr uint32_t kMaxSignPayload =
    LinkFrame::kCapacity - LinkFrame::Length(LinkFrame::kMaxSendRelays, 0, 15);
inline constexpr uint32_t kTimeSyncPayload = 29;

// Puts the defaults into the block: colour "1", mode "a" and size "N" where 0.
void ApplySignDefaults(SignBlock& sign);

// Builds the kind-8 payload of a block that holds its defaults, at the local
// time given, with the bit map tail when map is given, into out (at least
// kMaxSignPayload bytes). A text too long for a frame is cut to fit; *cut
// (when given) tells. Returns the length; 0 for a text shorter than 2.
uint32_t BuildSignMessagePayload(const SignBlock& sign, const SYSTEMTIME& local, const RtuBitMap* map, uint8_t* out,
                                 bool* cut = nullptr);
// Builds the 29-byte kind-15 payload into out.
uint32_t BuildSignTimeSyncPayload(const SYSTEMTIME& local, uint8_t out[kTimeSyncPayload]);

// Sends the sign message of the block (its defaults written back first) to
// an RTU, the all-call or zone address or 999 for the RTUs of map; nothing
// for a text shorter than 2 characters. A cut text leaves an error-log line.
void SendSignMessage(int32_t number, SignBlock* sign, uint32_t synthetic, const RtuBitMap* map);
// Sends the time-sync payload; never with a bit map.
void SendSignTimeSync(int32_t number, uint32_t synthetic);

// Fills the activation's sign-sender table (start-up).
void RegisterSignSenders();

}  // namespace led_signs
