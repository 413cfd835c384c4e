// Frames whose source is another control station (addresses 900 and up): the
// receive tick hands them here. A station logs the other station's
// activations, polls and staging, keeps its last-activation record in step,
// answers a time poll, takes its clock and its link key from a key peer, runs
// a switch input, and flags commands whose time stamp is stale. Two kinds of
// forwarding between stations live here too: another station's command that
// arrives over an IP server channel is put on this station's own channels,
// and an RTU frame heard on this station's channels is passed to the other
// stations over the IP server link ([system] forward_incoming).
//
// Only a key peer (LinkServiceHooks::isKeyPeer) may have its command relayed,
// set this station's clock or change its key; every other station's attempt
// is logged and dropped. UI thread, inside the receive tick.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/link/link_frame.h"

// The receive tick's hand-over of a frame from a station: the receiving
// channel, the decoded frame with its information length, the relay count and
// final-leg flag of the decoder, and the frame bytes between the markers
// (deciphered, CRC included).
void HandleStationFrame(int8_t channel, DecodedLinkFrame* frame, int32_t infoLength, uint8_t relayCount,
                        uint32_t finalLeg, const uint8_t* bytes, uint32_t length);

// Mode 0: a station's command received over an IP server channel (bytes = its
// information field, destination = its destination number) is queued on this
// station's own channels when the forwarding options let it. Mode 1: an RTU
// frame heard on a local channel (bytes = the frame between its markers,
// deciphered; destination unused) is re-enciphered and sent to stations 900 to
// 998 but this one through the open IP link windows, in pieces of at most 500
// bytes, when [system] forward_incoming is "1".
void ForwardIncomingFrame(uint8_t mode, const uint8_t* bytes, uint32_t length, uint32_t destination);

// The time stamp of a station's poll or activation against the station clock:
// 1 stale (more than 600 s off with the UTC flag, where the stamp is UTC, else
// more than 5,400 s; the stale-command alarms are raised), 0 fresh. Fills
// stamp, when given, with the frame's stamp in local time (all zero for a kind
// without one, which is never stale). Stamp bytes beyond the information
// length read as 0.
int32_t CheckCommandTimeStamp(const DecodedLinkFrame* frame, uint8_t utc, SYSTEMTIME* stamp);

// Sets this station's clock from another station's time poll (kinds 12, 13):
// never in UTC mode, only from a key peer, only from a valid time, and not
// when the poll lies more than 120 whole minutes behind the clock. A change is
// written to the error log with the old and the new time.
void SyncClockFromStationPoll(const DecodedLinkFrame* frame, uint8_t utc, int32_t infoLength);

// Registers CheckCommandTimeStamp as the system log's time-stamp check.
void RegisterCommandTimeCheck();

// [system] forward_incoming of varnett.ini.
inline constexpr const char* kForwardIncomingKey = "forward_incoming";
