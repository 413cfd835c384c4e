#include "station/core/json_escape.h"

#include <array>

namespace {

// The ASCII units a JSON string holds as they are: all but the controls, the
// quotation mark, the reverse solidus and DEL.
constexpr std::array<bool, 128> kPlainAscii = [] {
  std::array<bool, 128> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// A unit that stays as it is and needs no look at the next one: a plain ASCII
// unit, or one beyond ASCII that is no surrogate.
bool Plain(char16_t c) { return c < 0x80 ? kPlainAscii[c] : (c & 0xF800) != 0xD800; }

}  // namespace

void AppendJsonEscaped(std::u16string& out, std::u16string_view text) {
  static const char16_t kHex[] = u"0123456789abcdef";
  // Most texts have nothing to escape: the plain units before the first that
  // is not are copied in one piece, the rest one by one.
  const char16_t* const units = text.data();
  size_t plain = 0;
  while (plain < text.size() && Plain(units[plain])) ++plain;
  out.append(units, plain);
  for (size_t i = plain; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'"': out += u"\\\""; break;
      case u'\\': out += u"\\\\"; break;
      case u'\b': out += u"\\b"; break;
      case u'\f': out += u"\\f"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'\t': out += u"\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += u"\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
          out += c;  // a pair stays a pair
          out += text[++i];
        } else if (c >= 0xD800 && c <= 0xDFFF) {
          out += u'\xFFFD';
        } else {
          out += c;
        }
    }
  }
}

std::u16string JsonEscape(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  AppendJsonEscaped(out, text);
  return out;
}
