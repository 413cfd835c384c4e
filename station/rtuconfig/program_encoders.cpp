/*
 * Turns the commands and codes of an RTU's functions into program bytes, in one form for IP units
 * and another built on a code table. Each function has 20 slots; EncodeFunction reads their
 * command codes in turn, and the list text for codes that need one, through the caller's key
 * reader, and passes both to the encoder of that form. Parameter bytes use up later slots, so the
 * predicate, the encoder and the slot budget must agree on each command. The IP form places
 * functions 20 bytes apart, while the code-table form puts a 16-byte header before each and runs
 * on.
 */
#include "station/rtuconfig/program_encoders.h"

#include <cmath>
#include <vector>

#include "platform/text.h"
#include "station/core/program_commands.h"
#include "station/core/rtu_record.h"
#include "station/rtuconfig/tone_table.h"

namespace {

constexpr uint32_t kSlots = 20;
constexpr uint32_t kHeaderFunctions = 50;

// The keys "Code%02u_<kind>%02u" of one function, written in place with only
// the slot's digits changed from key to key: the encoders look up 20 keys a
// function, and a formatted, allocated key each cost more than the lookup.
class CodeKey {
 public:
  CodeKey(uint32_t function, std::u16string_view kind) {
    Append(u"Code");
    Number(function);
    Append(u"_");
    Append(kind);
    prefix_ = size_;
  }
  // The view points into this object and the next call overwrites its digits, so a reader must use
  // it at once. Function 3, kind Opcode and slot 7 give "Code03_Opcode07".
  std::u16string_view Slot(uint32_t slot) {
    if (slot < 100) {  // the slots 1..20: two digits in place
      text_[prefix_] = static_cast<char16_t>(u'0' + slot / 10);
      text_[prefix_ + 1] = static_cast<char16_t>(u'0' + slot % 10);
      return {text_, prefix_ + 2};
    }
    size_ = prefix_;
    Number(slot);
    return {text_, size_};
  }

 private:
  void Append(std::u16string_view t) {
    std::char_traits<char16_t>::copy(text_ + size_, t.data(), t.size());
    size_ += t.size();
  }
  // At least two decimal digits, as %02u.
  void Number(uint32_t v) {
    if (v < 100) {
      text_[size_++] = static_cast<char16_t>(u'0' + v / 10);
      text_[size_++] = static_cast<char16_t>(u'0' + v % 10);
      return;
    }
    char16_t digits[10];
    size_t n = 0;
    for (; v != 0; v /= 10) digits[n++] = static_cast<char16_t>(u'0' + v % 10);
    while (n > 0) text_[size_++] = digits[--n];
  }

  char16_t text_[32];  // "Code", 10 digits, '_', "Opcode", 10 digits
  size_t size_ = 0;
  size_t prefix_ = 0;
};

// The second hyphen-separated piece of a command's list text.
std::u16string ParameterOf(const std::u16string& text) {
  // "Relay 1 Cycle-5,5,60" gives "5,5,60"; text without a hyphen gives an empty parameter.
  const size_t hyphen = text.find(u'-');
  if (hyphen == std::u16string::npos) return {};
  const size_t next = text.find(u'-', hyphen + 1);
  return text.substr(hyphen + 1, next == std::u16string::npos ? std::u16string::npos : next - hyphen - 1);
}

int64_t Number(const std::u16string& p) { return platform::ParseInt(std::u16string_view(p)); }

// The value of the first blank-separated piece (the parse stops at the blank).
int64_t FirstWord(const std::u16string& p) { return platform::ParseInt(std::u16string_view(p)); }

// Up to three comma-separated decimal values as "%d,%d,%d" reads them: the
// parse stops at the first piece that is missing; missing values are 0.
struct Triple {
  int64_t v[3] = {0, 0, 0};
};
Triple CommaValues(const std::u16string& p) {
  Triple t;
  size_t i = 0;
  for (int n = 0; n < 3; ++n) {
    if (n > 0) {
      // A blank before the comma ends the reading too, and so does an empty piece: "5,,60" gives
      // 5, 0, 0.
      if (i >= p.size() || p[i] != u',') break;
      ++i;
    }
    while (i < p.size() && (p[i] == u' ' || p[i] == u'\t')) ++i;
    size_t j = i;
    if (j < p.size() && (p[j] == u'-' || p[j] == u'+')) ++j;
    const size_t digits = j;
    while (j < p.size() && p[j] >= u'0' && p[j] <= u'9') ++j;
    if (j == digits) break;
    t.v[n] = platform::ParseInt(std::u16string_view(p).substr(i, j - i));
    i = j;
  }
  return t;
}

// Going through unsigned keeps the mask and shift well defined for negative values; 300 = 0x12C
// splits into 0x2C and 0x01.
uint8_t Low(int64_t v) { return static_cast<uint8_t>(static_cast<uint64_t>(v) & 0xFF); }
uint8_t High(int64_t v) { return static_cast<uint8_t>((static_cast<uint64_t>(v) >> 8) & 0xFF); }

// The bytes of one command and how many of them are parameter bytes.
struct Encoded {
  // The longest command, a cycle with a 16-bit total, takes 5 bytes; Add does not check the end.
  uint8_t bytes[6] = {};
  uint8_t count = 0;
  uint8_t parameters = 0;
  void Add(uint8_t b) { bytes[count++] = b; }
};

void DigitalVoice(Encoded& e, const std::u16string& p) {
  // Messages are numbered from 1 but sent from 0. Up to 16 fit in one byte (16 is 0x4F); above
  // that 12 bits are split over two bytes, so 300 becomes 299 = 0x12B, sent as 0x51 0x2B.
  const int64_t v = Number(p) - 1;
  if (v <= 15) {
    e.Add(Low(0x40 + v));
    return;
  }
  e.Add(static_cast<uint8_t>(0x50 | ((static_cast<uint64_t>(v) >> 8) & 0x0F)));
  e.Add(Low(v));
  e.parameters = 1;
}

void Delay(Encoded& e, const std::u16string& p) {
  const int64_t half = Number(p) / 2;
  e.Add(0x30);
  // Halving drops the remainder; 0 and 1 would both give 0 and are sent as 1, while 10 gives 5.
  e.Add(half == 0 ? 1 : Low(half));
  e.parameters = 1;
}

void Cycle(Encoded& e, uint8_t op, const std::u16string& p, bool wideTotal) {
  const Triple t = CommaValues(p);
  e.Add(op);
  e.Add(Low(t.v[0]));
  e.Add(Low(t.v[1]));
  e.Add(Low(t.v[2]));
  // The high byte follows the low one: a total of 300 goes out as 0x2C 0x01, or as 0x2C alone
  // without wideTotal.
  if (wideTotal) e.Add(High(t.v[2]));
  e.parameters = wideTotal ? 4 : 3;
}

void WithByte(Encoded& e, uint8_t op, int64_t value) {
  e.Add(op);
  e.Add(Low(value));
  e.parameters = 1;
}

// Must list the same codes as the cases of EncodeIpCommand: for any other code the list text is
// not looked up and the parameter stays empty.
bool IpTakesParameter(int64_t op) {
  switch (op) {
    case 9: case 17: case 18: case 19: case 20: case 25: case 27: case 32: case 33: case 38: return true;
    default: return false;
  }
}

Encoded EncodeIpCommand(int64_t op, const std::u16string& p, const std::string& type) {
  static constexpr uint8_t kPlain[41] = {0x01, 0x02, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0,    0x0D,
                                         0x07, 0x05, 0x04, 0x0A, 0x0B, 0x0C, 0,    0,    0,    0,    0x14,
                                         0x15, 0x16, 0x17, 0,    0x1D, 0,    0x31, 0x32, 0x33, 0x34, 0,
                                         0,    0x18, 0x19, 0x1A, 0x1B, 0,    0x36, 0x06};
  Encoded e;
  switch (op) {
    case 9: DigitalVoice(e, p); break;
    case 17: WithByte(e, 0xA0, FirstWord(p)); break;
    case 18: Delay(e, p); break;
    case 19: Cycle(e, 0x1E, p, HasWideRelayTotal(type)); break;
    case 20: Cycle(e, 0x1F, p, HasWideRelayTotal(type)); break;
    case 25: WithByte(e, 0x1C, Number(p)); break;
    case 27: WithByte(e, 0xB0, FirstWord(p)); break;
    case 32: Cycle(e, 0x08, p, true); break;
    case 33: Cycle(e, 0x09, p, true); break;
    case 38: {
      // "10,A" gives 0x0A and "10,S" gives 0x8A: the top bit marks a second piece that is exactly
      // S. Without a parameter only the first byte is sent and no further slot is used up.
      e.Add(0x35);
      if (p.empty()) break;
      const size_t comma = p.find(u',');
      const int64_t n = platform::ParseInt(std::u16string_view(p).substr(0, comma));
      bool s = false;
      if (comma != std::u16string::npos) {
        const size_t next = p.find(u',', comma + 1);
        s = p.substr(comma + 1, next == std::u16string::npos ? std::u16string::npos : next - comma - 1) == u"S";
      }
      e.Add(static_cast<uint8_t>(s ? (Low(n) | 0x80) : (Low(n) & 0x7F)));
      e.parameters = 1;
      break;
    }
    // A code outside the table is written as 0, the same byte as an empty slot.
    default: e.Add(op >= 0 && op <= 40 ? kPlain[op] : 0); break;
  }
  return e;
}

bool CodeTableTakesParameter(int64_t op) {
  switch (op) {
    case 9: case 22: case 23: case 24: case 42: case 44: case 45: case 46: case 47: case 48: return true;
    default: return false;
  }
}

Encoded EncodeCodeTableCommand(int64_t op, const std::u16string& p, const std::string& type) {
  static constexpr uint8_t kPlain[49] = {
      0x01, 0x02, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0,    0x0D, 0x06, 0x0E, 0x07, 0x05, 0x03, 0x04,
      0x08, 0x09, 0x0A, 0x0B, 0x0C, 0,    0,    0,    0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
      0x18, 0x19, 0x1A, 0x1B, 0x31, 0x32, 0x33, 0x34, 0,    0x1D, 0,    0,    0,    0,    0};
  Encoded e;
  switch (op) {
    case 9: DigitalVoice(e, p); break;
    case 22: {
      e.Add(0xA0);
      e.parameters = 1;
      if (p.empty()) {
        e.Add(0);
        break;
      }
      const int64_t v = FirstWord(p);
      if (type == "YDNT-B") {
        e.Add(Low(v));
      } else {
        // A value of 3 gives 255 * 10^-0.3 = 127.8, cut to 127; 0 gives 255.
        const double level = 255.0 * std::pow(10.0, -static_cast<double>(v) / 10.0);
        // Tested before the cast, since converting a double too large for int64_t is undefined.
        e.Add(level >= 0.0 && level < 9.0e18 ? Low(static_cast<int64_t>(level)) : 0);
      }
      break;
    }
    case 23: Delay(e, p); break;
    case 24: {
      uint32_t mask = 0;
      // Character i sets bit i, so "1000001" is 0x41. Types starting with Y get 0xC0 0x41 0x00;
      // the others keep six bits and get 0xC1.
      for (size_t i = 0; i < 16 && i < p.size(); ++i) {
        if (p[i] == u'1') mask |= 1u << i;
      }
      if (!type.empty() && type[0] == 'Y') {
        e.Add(0xC0);
        e.Add(Low(mask));
        e.Add(High(mask));
        e.parameters = 2;
      } else {
        e.Add(static_cast<uint8_t>(0xC0 | (mask & 0x3F)));
      }
      break;
    }
    case 42: WithByte(e, 0x1C, Number(p)); break;
    case 44: WithByte(e, 0xB0, FirstWord(p)); break;
    case 45: case 46: case 47: case 48: Cycle(e, static_cast<uint8_t>(op + 8), p, true); break;
    default: e.Add(op >= 0 && op <= 48 ? kPlain[op] : 0); break;
  }
  return e;
}

// One function's command loop from position at; returns the position after it.
template <typename Encode, typename Takes>
size_t EncodeFunction(const ImageSpan& out, size_t at, uint32_t function, const ProgramInputs& in, Encode encode,
                      Takes takesParameter) {
  CodeKey opcodeKey(function, u"Opcode");
  CodeKey stringKey(function, u"String");
  // How many slots are read in all; each parameter byte takes one off the end. A Delay in slot 1
  // writes 2 bytes and lowers it to 19, so 18 empty slots still bring the function to 20 bytes.
  uint32_t budget = kSlots;
  for (uint32_t slot = 0; slot < budget; ++slot) {
    const std::u16string opcode = in.keys(opcodeKey.Slot(slot + 1), u"");
    if (opcode.empty()) {
      out.Put(at++, 0);
      continue;
    }
    const int64_t op = platform::ParseInt(std::u16string_view(opcode));
    std::u16string parameter;
    if (takesParameter(op)) parameter = ParameterOf(in.keys(stringKey.Slot(slot + 1), u""));
    const Encoded e = encode(op, parameter, in.unitType);
    for (uint8_t i = 0; i < e.count; ++i) out.Put(at++, e.bytes[i]);
    // budget is unsigned, so a plain subtraction could wrap to a huge count.
    budget = e.parameters >= budget ? 0 : budget - e.parameters;
  }
  return at;
}

}  // namespace

size_t EncodeIpUnitPrograms(const ImageSpan& out, size_t at, uint32_t first, uint32_t end, const ProgramInputs& in) {
  size_t reached = at;
  for (uint32_t index = first; index < end; ++index) {
    // The start comes from the index, not from where the previous function ended. An empty range
    // returns at unchanged.
    reached = EncodeFunction(out, at + size_t{kSlots} * (index - first), index + 1, in, EncodeIpCommand,
                             IpTakesParameter);
  }
  return reached;
}

size_t EncodeCodeTablePrograms(const ImageSpan& out, size_t at, uint32_t first, uint32_t end,
                               const ProgramInputs& in) {
  for (uint32_t index = first; index < end; ++index) {
    // The record is read only for the first 50 functions. Others get 16 zeros, the same width as
    // the header: 2 + 2 bytes of tones and 12 of code.
    if (index < kHeaderFunctions && in.record != nullptr) {
      const RtuFunctionEntry& f = in.record->functions[index];
      const uint16_t a = ToneFrequencyValue(platform::FieldText(f.head + 17, 7));
      const uint16_t b = ToneFrequencyValue(platform::FieldText(f.head + 24, 7));
      out.Put(at++, High(a));
      out.Put(at++, Low(a));
      out.Put(at++, High(b));
      out.Put(at++, Low(b));
      // Function 1 carries the 7 station characters in place of its own code, with 5 zeros to keep
      // the width of 12.
      if (index == 0 && in.stationSsi[0] != 0) {
        for (size_t i = 0; i < 7; ++i) out.Put(at++, static_cast<uint8_t>(in.stationSsi[i]));
        for (size_t i = 0; i < 5; ++i) out.Put(at++, 0);
      } else {
        const std::string code = platform::FieldText(f.head + 4, 13);
        // Short codes are filled up with x: "123" is followed by nine of them.
        for (size_t i = 0; i < 12; ++i) out.Put(at++, i < code.size() ? static_cast<uint8_t>(code[i]) : 'x');
      }
    } else {
      for (size_t i = 0; i < 16; ++i) out.Put(at++, 0);
    }
    at = EncodeFunction(out, at, index + 1, in, EncodeCodeTableCommand, CodeTableTakesParameter);
  }
  return at;
}

uint32_t CountRtuFunctions(const ProgramKeyReader& keys) {
  // The first function whose slot 1 is empty ends the count, even if later ones are filled.
  for (uint32_t k = 1; k <= 200; ++k) {
    if (keys(CodeKey(k, u"Opcode").Slot(1), u"").empty()) return k - 1;
  }
  return 200;
}
