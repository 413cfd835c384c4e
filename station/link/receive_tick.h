// The receive half of the link: every 25 ms one channel is served; the
// frames that arrived on it are deciphered, checked (CRC, security code),
// decoded, and handled as station frames or as RTU replies: the RTU's record
// is stamped, the waiting command is completed, repeated copies are dropped
// and the information field goes to the handler of its kind. UI thread.
#pragma once

#include <cstdint>

#include "platform/messages.h"
#include "station/link/link_frame.h"
#include "station/logs/event_catalogue.h"

// The channel the last tick served (0..3).
extern int8_t ReceiveChannelCursor;
// EventSourceStation (the station of the next logged event, event_catalogue.h)
// belongs to the system log; the receive path sets it for each frame.

// Set while the frame being handled is a base unit's report.
extern uint8_t baseReport;

// Frames one visit of a channel takes at most (more than one, so that a
// burst of replies from many RTUs does not pile up in the ring).
constexpr uint32_t kFramesPerVisit = 32;

// Timer 1 (25 ms).
void IncomingTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
// Serves the next channel. The last-activation stores of its frames are
// written to lastactivation.dat once, when the tick ends
// (LastActivationWriteBatch).
void ReceiveTick(HWND mainWindow);
// Handles one frame found in a channel's frame buffer: the bytes between the
// markers, still enciphered. The receive tick calls it for every frame.
void HandleReceivedFrame(HWND mainWindow, int8_t channel, uint8_t* bytes, uint32_t length);

// 1 valid, 0 drop. bytes are the deciphered bytes between the markers.
int32_t DecodeLinkFrame(uint8_t* relayCount, uint32_t* finalLeg, const uint8_t* bytes, DecodedLinkFrame* out,
                        int32_t* infoLength, int32_t length);
// 1 when the frame repeats the previous one within windowMs.
int32_t IsDuplicateFrame(const DecodedLinkFrame& frame, uint32_t windowMs, const RtuRecord& rec);
// Forgets the previous frame of the duplicate filter.
void ClearDuplicateFilter();
// The acknowledgements of kind-16 and kind-32 blocks leave 500 ms after their
// block, from a one-shot timer on the station's clock. This drops those not
// yet sent (tests, shutdown).
void DropPendingLinkAcks();
