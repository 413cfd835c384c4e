// Encoders of MIME content: CBase64, the standard base64 alphabet without
// line breaks. The attachment writer encodes file contents with it and the
// SMTP client the AUTH LOGIN user name and password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CMIMECode {
 public:
  virtual ~CMIMECode() = default;
  // Decodes text into out; the number of bytes written.
  virtual int Decode(std::string_view text, std::string& out) = 0;
  virtual std::string Encode(const uint8_t* bytes, int count) = 0;
};

class CBase64 final : public CMIMECode {
 public:
  // Bytes written to out (cleared first); 0 when the text holds a character
  // outside the alphabet. "=" is skipped wherever it stands.
  int Decode(std::string_view text, std::string& out) override;
  // Base64 of the bytes, padded with "=", without line breaks; "" for NULL.
  std::string Encode(const uint8_t* bytes, int count) override;
  std::string Encode(std::string_view text) {
    return Encode(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  }

 private:
  int NextDigit();

  int inputSize_ = 0;
  int bitsHeld_ = 0;
  uint32_t bitStore_ = 0;
  const uint8_t* input_ = nullptr;
};
