// Polling and pending state: the standing poll request that the activation
// routine and the timers fill, PollRtus that runs it, the broadcast poll
// cycle with its evaluation and re-polls, and MarkRtusPending, which shows the
// destination RTUs of a command as pending until they answer. UI thread.
#pragma once

#include <cstdint>

#include "station/link/link_frame.h"

// The one standing poll request.
struct PollRequest {
  uint32_t numbers[512];    // RTU numbers of mode 1, ended by 0
  int8_t followUpSeconds;   // countdown to the follow-up poll; 0 = none
  uint32_t mode;            // 0 all RTUs, 1 the listed RTUs, 2 base and repeater units
  uint32_t publishPending;  // 1: publish the last activation once activity settles
  uint32_t serverPolls;     // 1: a client station leaves this poll to its server
  int8_t followUpHold;      // seconds chosen when the follow-up poll was armed; every
                            // transmission sets a running countdown back to it
};
extern PollRequest StandingPollRequest;

// Start of the current broadcast poll cycle (seconds since 1970); 0 = none.
extern int64_t PollCycleStart;
// Per RTU number (1..512): 1 polled by a broadcast poll and no reply yet,
// 2 replied but a channel it uses did not hear it, 0 otherwise.
extern uint8_t PollReplyState[513];
// Per RTU number and channel: 1 when a frame of the RTU arrived on the channel
// since the station last sent to it.
extern uint8_t ChannelHeard[513][4];
// Re-polls done in the current broadcast poll cycle (1 after the first poll);
// a cycle re-polls its silent RTUs only while this is below the settings'
// "# Tries". The firmware update sets 255 to hold re-polls.
extern uint8_t RepollCount;
// Seconds to the poll that follows a Quiet Test of all RTUs; 0 = none.
extern int8_t QuietTestFollowUp;

// Runs the request and clears it.
void PollRtus(PollRequest* request);
// Evaluates a finished broadcast poll cycle; every 25 ms after OutgoingTick.
void CheckPollCycle();
// Mode 0 marks the destination RTUs pending and publishes them; 1 empties the
// collection; 2 marks one RTU without publishing; 3 publishes the collection
// and empties it.
void MarkRtusPending(int32_t number, uint8_t mode, const RtuBitMap* map);
// Ends the poll cycle: PollCycleStart 0, no evaluation, every PollReplyState 0.
void EndPollCycle();
// The once-a-second countdowns of the follow-up poll and the Quiet Test poll,
// for the housekeeping second: each runs its poll when it reaches 0.
void CountDownFollowUpPolls();
