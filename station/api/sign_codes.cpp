/*
 * Translates sign colours, modes and fonts between request names and stored codes. Three constant
 * tables hold the pairs, and each lookup walks its table from the start, in one direction by name
 * and in the other by code. A value that is not found gives a fixed default instead of an error,
 * so a caller cannot tell an unknown name from the default one. There is no changing state.
 */
#include "station/api/sign_codes.h"

namespace {

struct Colour {
  const char* name;
  const char16_t* wide;
  char code;
};
// The narrow name is matched against requests and the wide one is returned, so the two spellings
// in a row must stay the same for a name to survive the way there and back. The returned views
// point at these literals and stay valid for the whole run.
constexpr Colour kColours[] = {
    {"red", u"red", '1'},           {"green", u"green", '2'},         {"amber", u"amber", '3'},
    {"dim red", u"dim red", '4'},   {"dim green", u"dim green", '5'}, {"brown", u"brown", '6'},
    {"orange", u"orange", '7'},     {"yellow", u"yellow", '8'},       {"rainbow 1", u"rainbow 1", '9'},
    {"rainbow 2", u"rainbow 2", 'A'}, {"color mix", u"color mix", 'B'}, {"auto color", u"auto color", 'C'},
};

struct Mode {
  const char* name;
  const char16_t* wide;
  const char* code;  // one letter, or 'n' and a digit
};
constexpr Mode kModes[] = {
    {"rotate", u"rotate", "a"},       {"hold", u"hold", "b"},
    {"flash", u"flash", "c"},         {"roll up", u"roll up", "e"},
    {"roll down", u"roll down", "f"}, {"roll left", u"roll left", "g"},
    {"roll right", u"roll right", "h"}, {"wipe up", u"wipe up", "i"},
    {"wipe down", u"wipe down", "j"}, {"wipe left", u"wipe left", "k"},
    {"wipe right", u"wipe right", "l"}, {"scroll", u"scroll", "m"},
    {"automode", u"automode", "o"},   {"roll in", u"roll in", "p"},
    {"roll out", u"roll out", "q"},   {"wipe in", u"wipe in", "r"},
    {"wipe out", u"wipe out", "s"},   {"compressed rotate", u"compressed rotate", "t"},
    {"explode", u"explode", "u"},     {"clock", u"clock", "v"},
    {"twinkle", u"twinkle", "n0"},    {"sparkle", u"sparkle", "n1"},
    {"snow", u"snow", "n2"},          {"interlock", u"interlock", "n3"},
    {"switch", u"switch", "n4"},
};

struct Font {
  const char* name;
  const char16_t* wide;
  char code;
};
constexpr Font kFonts[] = {
    {"normal", u"normal", 'N'}, {"full height", u"full height", 'F'}, {"wide", u"wide", 'W'},
    {"double wide", u"double wide", 'D'}};

uint16_t ModeValue(const char* code) {
  const auto first = static_cast<uint8_t>(code[0]);
  const auto second = static_cast<uint8_t>(code[1]);  // NUL for a one-letter code
  // The first character goes into the low byte: "n0" gives 0x306E and "a" gives 0x0061. On a
  // little-endian machine the two bytes then lie in memory in reading order.
  return static_cast<uint16_t>(first | (second << 8));
}

}  // namespace

char SignColourCode(std::string_view name) {
  for (const Colour& c : kColours) {
    // The comparison is exact, so "Red" or a name with a blank at the end falls through to the
    // default.
    if (name == c.name) return c.code;
  }
  return '1';
}

uint16_t SignModeCode(std::string_view name) {
  for (const Mode& m : kModes) {
    if (name == m.name) return ModeValue(m.code);
  }
  return ModeValue("m");
}

char SignFontCode(std::string_view name) {
  for (const Font& f : kFonts) {
    if (name == f.name) return f.code;
  }
  return 'N';
}

std::u16string_view SignColourName(char code) {
  for (const Colour& c : kColours) {
    if (code == c.code) return c.wide;
  }
  return u"red";
}

std::u16string_view SignModeName(uint16_t code) {
  for (const Mode& m : kModes) {
    // Compares both bytes, which is what tells "n0" to "n4" apart.
    if (code == ModeValue(m.code)) return m.wide;
  }
  return u"scroll";
}

std::u16string_view SignFontName(char code) {
  for (const Font& f : kFonts) {
    // 'N' is left to the default below, which gives the same "normal".
    if (code == f.code && code != 'N') return f.wide;
  }
  return u"normal";
}
