// The far end of an XML console line over a pseudo-terminal: a serial
// controller (mode 2) or a cell modem (mode 13) as the station meets them.
// It reads the station's pings and failure messages, answers a ping as its
// kind does unless it has fallen silent, and sends activation requests, whole
// or in pieces.
#pragma once

#include <string>

#include "tests/support/serial_pty.h"

namespace testing_support {

class XmlConsolePeer {
 public:
  // mode 2: a serial controller; 13: a cell modem. comName is mapped to the pty.
  XmlConsolePeer(const char* comName, int mode);

  // What the station wrote since the last read (until nothing comes for quietMs).
  std::string Read(int quietMs = 100);
  // Counts the pings in what the station wrote and answers each one, unless silent.
  int AnswerPings(int quietMs = 100);
  void SetSilent(bool silent) { silent_ = silent; }

  // "<xml>" body "</xml>" at once; Write sends raw bytes, so that a test can
  // send a message in pieces with the station's ticks between them.
  bool Send(const std::string& body);
  bool Write(const std::string& bytes);

  // The answer of this kind of console to a ping.
  std::string PingAnswer() const;
  // An activation request body.
  static std::string ActivationRequest(const std::string& number, const std::string& name, const std::string& hotKey);
  static int Count(const std::string& text, const std::string& what);

  SerialPty& pty() { return pty_; }

 private:
  SerialPty pty_;
  int mode_;
  bool silent_ = false;
};

}  // namespace testing_support
