// The UDP channel (channel mode 11): RTU link frames as UDP datagrams. Each
// open channel has one socket bound to the channel's IP port with
// broadcasting allowed; its receive thread puts every datagram into the
// channel's receive ring, and one-shot send threads send frames from the same
// socket to an RTU's address or, for all-call and zone frames, to the
// channel's broadcast address. Replies come back to the bound port. Every
// transfer is written to the daily UDP traffic log.
//
// Closing a channel wakes its receive thread at once and joins it; the send
// threads keep the socket alive until they are done, so a closing channel
// never makes a send use another socket. InitUdpChannel(0) closes every
// channel, ends and joins the send threads and the route watcher.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sync.h"
#include "platform/win_types.h"
#include "station/link/tcp_channel.h"

// varnett.ini [system]: the broadcast address of channel n is the key
// "broadcast_ip" followed by n + 1 ("host:port"; empty = none).
inline constexpr const char* kBroadcastIpKey = "broadcast_ip";

using UdpSendBlock = IpChannelSendBlock;

// 1 creates the channel's events and log lock; 0 closes every UDP channel and
// ends and joins the send threads and the route watcher.
void InitUdpChannel(int32_t create);
// When the channel's IP port is not 0: closes the channel, runs the route fix,
// opens the socket (bound to any address and the port, broadcasting on),
// starts its receive thread and the route watcher. A socket error is logged as
// ERROR and shown in a message box with the caption "Error".
void OpenUdpChannel(HWND mainWindow, int32_t channel);
// Closes the channel's socket: its receive thread logs one ERROR entry and ends.
void CloseUdpChannel(int32_t channel);
// Hands one frame to a new send thread. rtuIndex is the RTU's index, or
// GroupAddressBase for the channel's broadcast address. A frame longer than
// 2,048 bytes is dropped. Blocks the caller at most 1,000 ms. A key
// broadcast's bytes are not logged (WriteSentFrameLog).
void QueueUdpFrameSend(const uint8_t* bytes, uint32_t length, uint32_t rtuIndex, uint8_t channel,
                       bool keyBroadcast = false);
// One entry of the UDP traffic log (kTrafficRx, kTrafficTx, kTrafficError or kTrafficInfo).
void WriteUdpLog(const void* bytes, uint32_t length, int32_t kind);
// Writes a text as one entry of the UDP traffic log.
void WriteUdpLogText(const std::string& text, int32_t kind);
// The event the UDP audio client sets when it has taken its buffer; null
// outside InitUdpChannel(1) .. InitUdpChannel(0).
platform::Event* UdpAudioTakenEvent();
// The port the channel's socket is bound to, 0 when the channel is closed.
uint16_t UdpChannelPort(int32_t channel);
// The channel's broadcast address text from varnett.ini (empty when none).
std::string ChannelBroadcastAddress(uint32_t channel);
