// A small strict JSON checker for tests and fuzz targets (RFC 8259: no
// trailing commas, no raw control characters in strings, only the standard
// escapes, one value and nothing after it but white space). json-parser, the
// station's parser, is lenient about both, so tests check with this first.
// Header-only, so that the fuzz build can use it without the test support.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class StrictJson {
 public:
  // True when text is exactly one valid JSON value. When it is an object,
  // keys receives its member names in order (the top level only).
  static bool Check(std::string_view text, std::vector<std::string>* keys = nullptr) {
    StrictJson p(text);
    p.Space();
    if (!p.Value(keys, 0)) return false;
    p.Space();
    return p.at_ == text.size();
  }

 private:
  explicit StrictJson(std::string_view text) : s_(text) {}

  bool End() const { return at_ >= s_.size(); }
  char Peek() const { return End() ? '\0' : s_[at_]; }
  void Space() {
    while (!End() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r' || s_[at_] == '\n')) ++at_;
  }
  bool Literal(std::string_view word) {
    if (s_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  static bool Hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

  bool String(std::string* out) {
    if (Peek() != '"') return false;
    ++at_;
    while (!End()) {
      const auto c = static_cast<unsigned char>(s_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (End()) return false;
        const char e = s_[at_++];
        if (e == 'u') {
          for (int i = 0; i < 4; ++i) {
            if (End() || !Hex(s_[at_++])) return false;
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
        if (out != nullptr) out->push_back('?');
        continue;
      }
      if (out != nullptr) out->push_back(static_cast<char>(c));
    }
    return false;
  }

  bool Number() {
    const size_t start = at_;
    if (Peek() == '-') ++at_;
    if (Peek() == '0') {
      ++at_;
    } else if (Peek() >= '1' && Peek() <= '9') {
      while (Peek() >= '0' && Peek() <= '9') ++at_;
    } else {
      return false;
    }
    if (Peek() == '.') {
      ++at_;
      if (!(Peek() >= '0' && Peek() <= '9')) return false;
      while (Peek() >= '0' && Peek() <= '9') ++at_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++at_;
      if (Peek() == '+' || Peek() == '-') ++at_;
      if (!(Peek() >= '0' && Peek() <= '9')) return false;
      while (Peek() >= '0' && Peek() <= '9') ++at_;
    }
    return at_ > start;
  }

  bool Value(std::vector<std::string>* keys, int depth) {
    if (depth > 64) return false;
    switch (Peek()) {
      case '{': {
        ++at_;
        Space();
        if (Peek() == '}') {
          ++at_;
          return true;
        }
        for (;;) {
          Space();
          std::string key;  // collected only when the names are asked for
          if (!String(keys != nullptr ? &key : nullptr)) return false;
          if (keys != nullptr) keys->push_back(key);
          Space();
          if (Peek() != ':') return false;
          ++at_;
          Space();
          if (!Value(nullptr, depth + 1)) return false;
          Space();
          if (Peek() == ',') {
            ++at_;
            continue;
          }
          if (Peek() != '}') return false;
          ++at_;
          return true;
        }
      }
      case '[': {
        ++at_;
        Space();
        if (Peek() == ']') {
          ++at_;
          return true;
        }
        for (;;) {
          Space();
          if (!Value(nullptr, depth + 1)) return false;
          Space();
          if (Peek() == ',') {
            ++at_;
            continue;
          }
          if (Peek() != ']') return false;
          ++at_;
          return true;
        }
      }
      case '"':
        return String(nullptr);
      case 't':
        return Literal("true");
      case 'f':
        return Literal("false");
      case 'n':
        return Literal("null");
      default:
        return Number();
    }
  }

  std::string_view s_;
  size_t at_ = 0;
};

}  // namespace testing_support
