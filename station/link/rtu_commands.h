// The command layer of the link: the functions through which the station asks
// RTUs to do something, and the information field of every command it sends.
// Each fills CurrentRtu, builds the payload and queues it; a client station
// hands the command to its server station instead.
//
// Results (a sound addition to commands the callers treat as fire-and-forget):
// 1 when every frame was queued (or the request was handed to the server
// station), 0 when nothing or not all was queued; every refusal is logged.
#pragma once

#include <cstdint>

#include "platform/sync.h"
#include "station/link/link_frame.h"

// Held by every command while it fills CurrentRtu and appends to the queue.
extern platform::CriticalSection CommandLock;

int32_t SendRtuData(int32_t destination, const uint8_t* payload, uint32_t length, uint32_t synthetic,
                    const RtuBitMap* map);
int32_t SendClearCounters(int32_t number);
int32_t SendActivation(uint8_t function, uint32_t destination, uint8_t repeat, uint8_t oneWay);
int32_t SendMessageActivation(uint8_t function, uint32_t destination, const uint16_t* messages, uint8_t repeat,
                              uint8_t oneWay, const RtuBitMap* map);
int32_t PollRtu(uint32_t destination, const RtuBitMap* map, uint8_t pendingMode);
int32_t SendGeneralParameters(int32_t number);
int32_t SendRtuText(const uint8_t* data, uint16_t message, uint32_t length, int32_t index);
int32_t SendQuietTestAll();

// The function code on the wire: below 201 code - 1, else unchanged.
uint8_t WireFunctionCode(uint8_t function);
// Packed BCD of 0..99.
uint8_t ToBcd(uint32_t value);
// The time of the frames: UTC when UseUtcTime is set, else local.
SYSTEMTIME FrameTime();

// Payloads, as the commands build them.
uint32_t BuildPollPayload(uint8_t* out, const SYSTEMTIME& time, const RtuBitMap* map);
uint32_t BuildActivationPayload(uint8_t* out, uint8_t function, const SYSTEMTIME& time, const uint16_t* messages,
                                const RtuBitMap* map, bool withMessages);
uint32_t BuildGeneralParameters(uint8_t* out, const RtuRecord& rec, uint32_t number);

// The control-station link requests of a client station.
constexpr uint32_t kClientPollPayload = 128;
constexpr uint32_t kClientActivatePayload = 168;
constexpr uint32_t kClientSendPayload = 392;
void BuildClientPoll(uint8_t out[kClientPollPayload], int32_t destination, const RtuBitMap* map);
void BuildClientActivate(uint8_t out[kClientActivatePayload], int32_t destination, uint8_t function,
                         const uint16_t* messages, uint8_t oneWay, const RtuBitMap* map);
void BuildClientSend(uint8_t out[kClientSendPayload], int32_t destination, const uint8_t* data, uint32_t length,
                     uint32_t synthetic, const RtuBitMap* map);
