// The COM ports of the channels whose mode runs over a local serial port, and
// the main window's channel-dependent state. OpenChannelPorts (re)opens the
// ports at start-up and whenever System Setup changes a channel;
// RefreshMainWindowState then makes the status-bar icons and the
// channel-dependent menu items agree with the channels. UI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/serial_port.h"
#include "platform/sync.h"

// Held for the whole of OpenChannelPorts.
extern platform::CriticalSection PortLock;
// One keying lock per channel: held by a serial transmit thread for a whole
// frame, by the tone thread and by the audio senders.
extern platform::CriticalSection ChannelKeyingLock[4];

// The open port of a channel, or null. Two channels may share one port. The
// port stays valid for as long as the caller holds the pointer, even when the
// channel is closed meanwhile.
std::shared_ptr<platform::SerialPort> ChannelPort(uint32_t channel);
// Whether the channel (0..3) is a radio channel (mode 2 or 3) whose port is
// open; the second also needs the channel's duotone flag.
bool IsRadioChannelOpen(uint32_t channel);
bool IsDuotoneRadioChannelOpen(uint32_t channel);

// channel 0..3 or -1 for all; showErrors: report a port that does not open.
// A port that does not open leaves its channel closed; the later channels of
// the call still open theirs.
void OpenChannelPorts(int8_t channel, uint8_t showErrors);
// Closes every channel's port.
void CloseChannelPorts();
void RefreshMainWindowState();

// The serial baud rate of a channel mode (0 for a mode without a COM port),
// and whether the mode raises DTR and RTS after opening.
uint32_t SerialModeBaud(uint8_t mode, uint32_t channel);
bool SerialModeRaisesLines(uint8_t mode);
// Loads the COM port devices of varnett.ini [serial_ports] ("COMn=/dev/...")
// into the serial layer; OpenChannelPorts does this first. A port without a
// key keeps its default device.
void LoadSerialPortDevices();
