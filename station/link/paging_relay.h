// The paging gateway relay: each activation is also told to the paging
// gateway of System Setup ("POCSAG Connection"), which pages it. The caller
// hands the activation over and goes on; one worker thread talks to the
// gateway, one exchange at a time in the order of the calls: connect, read
// the greeting, the site and function lines (or the dynamic-group line of a
// bit map), the password line, each followed by a reply that is read and not
// interpreted, then "quit". A failure is logged on the UI thread ("POCSAG
// SNPP Server" and the socket error) with the "comm fail" sound; the
// activation itself is not affected. The password is never logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "station/link/link_frame.h"

// The waiting exchanges at most; a call beyond is dropped and logged.
inline constexpr uint32_t kPagerQueueLimit = 32;
inline constexpr uint32_t kPagerReplyBytes = 1024;
inline constexpr uint32_t kPagerReplyTimeoutSeconds = 10;

// Hands over one activation: destinationLessOne is the destination number
// less 1, map the RTU bit map of a message activation or null. Nothing for an
// unusable gateway address or a function code the gateway does not take.
// Any thread.
void RelayActivationToPager(int32_t destinationLessOne, uint8_t function, const RtuBitMap* map);

// The lines of one exchange before the password line ("sr", "fn" or "dyn"),
// each ending in CR LF; empty when the function code is not relayed.
std::vector<std::string> PagerLines(int32_t destinationLessOne, uint8_t function, const RtuBitMap* map);
// Whether the gateway address is one the relay uses: it begins with a letter
// or a digit and is longer than 3 characters.
bool IsUsablePagerAddress(const char* address);

// Shuts the socket of a running exchange, drops the waiting ones and joins
// the worker (shutdown). A later call starts a new worker.
void StopPagerRelay();
// Waits until every exchange handed over so far has ended (tests).
void WaitForPagerRelayIdle();
// Test seam: the time-out in seconds of the connect and of each send and read (0 restores 10 s).
void SetPagerReplyTimeoutForTests(uint32_t seconds);
