/*
 * Plays the console end of the line: Send wraps a body in the xml element and passes it through
 * Write to the pty, while AnswerPings drains incoming text and replies once per ping found.
 */
#include "tests/support/xml_console_peer.h"

namespace testing_support {

XmlConsolePeer::XmlConsolePeer(const char* comName, int mode) : pty_(comName), mode_(mode) {}

std::string XmlConsolePeer::Read(int quietMs) { return pty_.ReadAll(quietMs); }

int XmlConsolePeer::AnswerPings(int quietMs) {
  // Read uses up the text, so a failure message arriving along with the pings is not there for a
  // later Read.
  const int pings = Count(Read(quietMs), "<xml><ping/></xml>");
  // Silence holds back only the answers; pings are still consumed and counted.
  if (!silent_) {
    for (int i = 0; i < pings; ++i) Send(PingAnswer());
  }
  return pings;
}

bool XmlConsolePeer::Send(const std::string& body) { return Write("<xml>" + body + "</xml>"); }

bool XmlConsolePeer::Write(const std::string& bytes) { return pty_.Write(bytes.data(), bytes.size()); }

std::string XmlConsolePeer::PingAnswer() const { return mode_ == 2 ? "<ping1/>" : "<ping/>"; }

std::string XmlConsolePeer::ActivationRequest(const std::string& number, const std::string& name,
                                              const std::string& hotKey) {
  return "<activation><function_num>" + number + "</function_num><function_name>" + name +
         "</function_name><hotkey>" + hotKey + "</hotkey></activation>";
}

int XmlConsolePeer::Count(const std::string& text, const std::string& what) {
  int n = 0;
  // Resumes after the whole match, so matches never overlap: "aa" in "aaaa" counts 2.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace testing_support
