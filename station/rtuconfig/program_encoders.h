// The function command programs of the programming images: the commands an
// operator composed per function in rtu.ini ("Code%02d_Opcode%02d" and
// "Code%02d_String%02d", function 1..200, slot 1..20) turned into the byte
// programs the units execute, in the IP units' encoding and in the
// code-table units' one.
//
// A function has 20 slots: a command takes one for its opcode byte and one
// more for each parameter byte, so its program holds 20 bytes unless the last
// command runs past the budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct RtuRecord;

// A key of the RTU's rtu.ini section, or def when it is absent.
using ProgramKeyReader = std::function<std::u16string(std::u16string_view key, std::u16string_view def)>;

// An image buffer: writes past its size are dropped, never made.
struct ImageSpan {
  uint8_t* data = nullptr;
  size_t size = 0;
  void Put(size_t at, uint8_t b) const {
    if (at < size) data[at] = b;
  }
};

// What the encoders read besides the keys.
struct ProgramInputs {
  const RtuRecord* record = nullptr;  // the upload's own copy
  std::string unitType;               // the record's unit type text
  char stationSsi[8] = {};            // the station's "Ossary Group SSI" (7 characters used)
  ProgramKeyReader keys;
};

// The IP units' programs of function indexes first..end-1 (function number
// minus 1), 20 bytes each at out + at + 20 x (index - first); a last command
// that runs past its function's 20 bytes is overwritten by the next function.
// Returns the position after the last byte written for the last function.
size_t EncodeIpUnitPrograms(const ImageSpan& out, size_t at, uint32_t first, uint32_t end, const ProgramInputs& in);

// The code-table units' functions first..end-1 one after the other: 16 header
// bytes (tones and code, functions 1..50 only), then the program. Returns the
// position after the last byte written.
size_t EncodeCodeTablePrograms(const ImageSpan& out, size_t at, uint32_t first, uint32_t end,
                               const ProgramInputs& in);

// The RTU's function count: one less than the first function 1..200 whose
// first command is missing; 200 when none is.
uint32_t CountRtuFunctions(const ProgramKeyReader& keys);
