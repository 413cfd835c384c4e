#include "station/core/json_escape.h"

std::u16string JsonEscape(std::u16string_view text) {
  static const char16_t kHex[] = u"0123456789abcdef";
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
  return out;
}
