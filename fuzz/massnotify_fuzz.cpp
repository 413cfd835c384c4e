// The mass-notification library's readers of server input: the receive
// dispatch of a session with filled caches (any bytes, cut into documents and
// handled as replies), the document parser, the list-field decoder and the
// drop-file splitter.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "libs/massnotify/core/field_coding.h"
#include "libs/massnotify/core/session.h"
#include "libs/massnotify/core/xml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  massnotify::CXmlDocument doc;
  doc.Parse(text);
  (void)massnotify::DecodeListField(text);
  (void)massnotify::SplitDropFile(text);
  // A session without a connection: its sends fail, its caches fill.
  static auto session = [] {
    auto s = std::make_shared<massnotify::CXMLInterfaceSocket>();
    massnotify::Module().Session = s;
    massnotify::UserEntry u{};
    massnotify::SetField(u.name, "bob");
    s->users.Append(u);
    massnotify::GroupEntry g{};
    massnotify::SetField(g.name, "g1");
    s->groups.Append(g);
    s->customResponses.Append("Yes");
    return s;
  }();
  session->loggedIn = 1;
  session->sessionId = "42";
  session->pendingFlag = size % 2;
  session->OnReceive(text);
  return 0;
}
