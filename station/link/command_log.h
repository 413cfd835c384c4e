// The command log and the last-activation record. Every frame the sequencer
// sends is logged once it has gone out: a line of its command text and "Sent"
// in the open command windows and the status bar, a numbered system event for
// activations, polls and the other operator-visible commands, a system-alarm
// check for activations and, for activations, the last-activation record,
// saved as lastactivation.dat. A frame refused before it went out is shown
// with "Fail" and noted in the system log as not sent. UI thread.
//
// The record is saved at once after a store, except inside a receive tick:
// there the tick's stores change the image only and the file is written once
// when the tick ends (a burst of activations heard from another station would
// otherwise replace the file, with its two disk flushes, once a frame).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sync.h"
#include "platform/win_types.h"
#include "station/link/link_frame.h"

struct OutgoingQueueEntry;

// lastactivation.dat, 11,282 bytes, little-endian.
constexpr size_t kLastActivationFileSize = 11282;
constexpr size_t kLastActivationCodes = 2048;       // u8 per RTU (number - 1)
constexpr size_t kLastActivationNewFlags = 2560;    // u8 per RTU: in the current burst
constexpr size_t kLastActivationStoreTime = 3072;   // SYSTEMTIME (UTC) of the last store
constexpr size_t kLastActivationLastCode = 3088;    // u8, whatever the destination
constexpr size_t kLastActivationRtuTimes = 3090;    // SYSTEMTIME (UTC) per RTU

// The image of lastactivation.dat; all zero until it is loaded. Written on the
// UI thread under LastActivationLock; readers on other threads (the status
// formatters of the remote API) take it too, or use the two readers below,
// which take it.
extern uint8_t LastActivationImage[kLastActivationFileSize];
extern platform::CriticalSection LastActivationLock;

// Reads lastactivation.dat of the data folder into the image; a missing or
// short file leaves the rest of the image as it was. True when read.
bool LoadLastActivationImage();
// Zeroes the image and forgets the previous store (a station without the file).
void ClearLastActivationImage();
// The last function stored for RTU number (1..512), and its time (UTC).
uint8_t LastActivatedCode(uint32_t number);
SYSTEMTIME LastActivationTime(uint32_t number);

// Logs an entry that has gone out: its line with "Sent", its system event,
// and for activations the last-activation record and the alarm check.
void LogOutgoingCommand(const OutgoingQueueEntry& entry);
// Logs an entry that was refused and sent nowhere (it could not be
// enciphered): its line with "Fail" and a system-log record that it was not
// sent; no event, no last activation.
void LogRefusedCommand(const OutgoingQueueEntry& entry);
// Records a function for the destination's RTUs and saves the file, or
// leaves the save to the end of the open write batch.
void StoreLastActivation(int32_t destination, uint8_t code, const RtuBitMap* map);

// Writes lastactivation.dat when the image holds a store not yet saved (one
// left to a batch, or one whose write failed); logs "File error" and keeps it
// unsaved when the file cannot be written. True when nothing is left unsaved.
// The station's shutdown calls it after its timers have stopped.
bool FlushLastActivation();

// While one of these is alive (the receive tick holds one for its run),
// stores change the image only; when the outermost ends after a store, the
// file is written once with the image as it then is. UI thread.
class LastActivationWriteBatch {
 public:
  LastActivationWriteBatch();
  ~LastActivationWriteBatch();
  LastActivationWriteBatch(const LastActivationWriteBatch&) = delete;
  LastActivationWriteBatch& operator=(const LastActivationWriteBatch&) = delete;
};
