// Small text forms the gateway clients share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Two upper-case hexadecimal digits per byte.
std::string UpperHex(const uint8_t* bytes, uint32_t length);
// A query value percent-encoded: every byte but the unreserved characters
// (letters, digits, "-", ".", "_", "~") becomes "%XX".
std::string UrlEncode(std::string_view text);
