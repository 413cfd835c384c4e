// The writers of the radio channels' audio: one per serial port, a thread
// that carries the bytes queued for its port in order, as fast as the port
// takes them, so that no audio write waits on the UI thread. A rate change
// queued between writes applies once the bytes before it have left the line
// (a modem takes its audio mode command at 1,200 Bd and the audio at
// 115,200 Bd). A writer lives while it has work and holds its port only then.
// Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/serial_port.h"

void QueueRadioWrite(const std::shared_ptr<platform::SerialPort>& port, const uint8_t* bytes, uint32_t length);
void QueueRadioBaudRate(const std::shared_ptr<platform::SerialPort>& port, uint32_t baud);
// Drops what waits for the port and what it has not sent yet
// (SerialPort::CancelOutput); a write under way stops within its piece.
void CancelRadioWrites(const std::shared_ptr<platform::SerialPort>& port);

// Shutdown, before the ports close: cancels every writer and joins them; new
// writes are refused until AllowRadioWriters.
void StopRadioWriters();
void AllowRadioWriters();
// Waits (real time, at most timeoutMs) until every queued write has been
// handed to its port; false when the time ran out.
bool WaitForRadioWriters(int timeoutMs);

// Tests: called on the writer just before the bytes of each queued write go
// to the port, with the port's rate at that moment.
using RadioWriteObserver =
    std::function<void(const std::string& device, const uint8_t* bytes, uint32_t length, uint32_t baud)>;
void SetRadioWriteObserverForTest(RadioWriteObserver observer);
