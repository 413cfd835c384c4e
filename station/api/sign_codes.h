// The LED-sign codes of remote activations: the request's colour, mode and
// font names to the codes the sign block stores, and back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A colour name not in the table gives '1' (red).
char SignColourCode(std::string_view name);
// The mode's two bytes as the block's u16 holds them: a letter and NUL, or
// 'n' and a digit. A name not in the table gives 'm' (scroll).
uint16_t SignModeCode(std::string_view name);
// "normal" N, "full height" F, "wide" W, "double wide" D; any other name N.
char SignFontCode(std::string_view name);

// Back: a colour code not in the table gives "red"; 'm' and any mode code not
// in the table "scroll"; a font code other than D, F, W "normal".
std::u16string_view SignColourName(char code);
std::u16string_view SignModeName(uint16_t code);
std::u16string_view SignFontName(char code);
