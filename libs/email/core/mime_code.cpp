/*
 * Turns bytes into base64 text and back. Encode loads the input fields and pulls digits from
 * NextDigit until it returns -1, so the object's state belongs to one encoding at a time. Decode
 * keeps its bits in local variables and leaves those fields alone.
 */
#include "libs/email/core/mime_code.h"

#include "platform/base64.h"

// The next 6-bit digit, most significant bits first; -1 when the input is used up.
int CBase64::NextDigit() {
  while (bitsHeld_ < 6 && inputSize_ > 0) {
    bitStore_ = (bitStore_ << 8) | *input_++;
    --inputSize_;
    bitsHeld_ += 8;
  }
  if (bitsHeld_ >= 6) {
    bitsHeld_ -= 6;
    return static_cast<int>((bitStore_ >> bitsHeld_) & 0x3F);
  }
  if (bitsHeld_ == 0) return -1;
  // One or two bytes at the end leave 2 or 4 bits, filled with zeros on the right: 0x80 gives 32
  // and then 0, "gA", which Encode pads to "gA==".
  const int digit = static_cast<int>((bitStore_ << (6 - bitsHeld_)) & 0x3F);
  bitsHeld_ = 0;
  return digit;
}

std::string CBase64::Encode(const uint8_t* bytes, int count) {
  std::string out;
  if (bytes == nullptr || count <= 0) return out;
  input_ = bytes;
  inputSize_ = count;
  bitsHeld_ = 0;
  bitStore_ = 0;
  out.reserve((static_cast<size_t>(count) + 2) / 3 * 4);
  for (int digit = NextDigit(); digit >= 0; digit = NextDigit()) out.push_back(platform::kBase64Alphabet[digit]);
  while (out.size() % 4 != 0) out.push_back('=');
  input_ = nullptr;
  return out;
}

int CBase64::Decode(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size() + 1);
  uint32_t store = 0;
  int held = 0;
  for (char c : text) {
    if (c == '=') continue;
    const int value = platform::Base64DigitValue(c);
    if (value < 0) {
      out.clear();
      return 0;
    }
    store = ((store << 6) | static_cast<uint32_t>(value)) & 0xFFFFFF;
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((store >> held) & 0xFF));
    }
  }
  return static_cast<int>(out.size());
}
