/*
 * Escapes a UTF-16 text for the inside of a JSON string in one pass, appending for each unit the
 * unit itself, its escape or a replacement to a string that is returned by value.
 */
#include "station/core/json_text.h"

#include "platform/text.h"

std::u16string JsonEscape(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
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
          out += platform::FormatW(u"\\u%04x", static_cast<unsigned>(c));
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
          out += c;  // a surrogate pair stays
          // The increment consumes the low half here; otherwise the loop would meet it next and
          // replace it as a lone surrogate.
          out += text[++i];
        } else if (c >= 0xD800 && c <= 0xDFFF) {
          out += u'\xFFFD';
        } else {
          out += c;
        }
    }
  }
  return out;
}
