// What the receive path does with an RTU once one of its frames is accepted:
// completing the command that waits for the reply, acknowledgement frames,
// the per-channel communication state of the record, the map state, the
// changed-RTU lists of the client stations, base units, and the conversions
// the family decoders use. UI thread.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/link/link_frame.h"

// The local time "hh:mm:ss" and date "mm/dd/yy" of the last decoded frame.
extern char ReceiveTimeText[9];
extern char ReceiveDateText[9];
// The last status code given to UpdateRtuMapState.
extern uint8_t LastMapStatusCode;

void HandleAckReply(const DecodedLinkFrame& frame);
// Builds an acknowledgement to the unit and hands it to the transmit
// dispatcher at once; the queue is not touched.
void SendLinkAck(const DecodedLinkFrame& frame, uint32_t unit, uint8_t withTime, uint8_t relayCount, uint16_t code);
void NoteRtuActivity(HWND mainWindow, uint32_t unit, const RtuRecord* rec);
// Mode 1 a reply was received; 0 a check after a poll cycle or a time-out (the
// record is read and written here); 2 the check of MarkRtuCommFail.
void UpdateRtuCommStatus(HWND mainWindow, uint32_t unit, RtuRecord* rec, uint8_t mode);
// Status code 0..4 (255: the last one given).
void UpdateRtuMapState(uint8_t statusCode, uint32_t unit, RtuRecord* rec);
// The RTU whose unit type is "BASE-" and the three digits, or 0.
uint32_t FindBaseRtu(const char* digits);
uint8_t IsRtuClockDrifted(const RtuRecord& rec, uint32_t unit);
uint8_t BcdToNumber(uint8_t value);
double RadioFrequencyFromPll(const uint8_t registers[5], uint8_t* formatFlag);

// The completion that an awaited reply brings: when the head entry awaits a
// reply (state '2') from the frame's source, its completion time becomes
// ReceiveTimeText, the head is removed and the status bar shows "Acked".
// True when it completed the head. The family decoders call it.
bool CompleteAwaitedReply(const DecodedLinkFrame& frame);
// The same, only when the awaiting head is a command of that kind (the
// read-parameters command 5, the read-configuration request 6); no status bar.
bool CompleteAwaitedReplyOfKind(const DecodedLinkFrame& frame, uint8_t kind);
// Whether the head awaits a reply of that kind from the frame's source,
// without completing it (a reply that comes in several frames).
bool AwaitsReplyOfKind(const DecodedLinkFrame& frame, uint8_t kind);
// The source number of a decoded frame (address bytes 10..12); -1 when not digits.
int32_t FrameSourceNumber(const DecodedLinkFrame& frame);
int32_t FrameDestinationNumber(const DecodedLinkFrame& frame);
