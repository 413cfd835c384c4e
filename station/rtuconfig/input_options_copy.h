// The input options of the IP speaker units and the RTU copy's share of them.
// Per input n (1 to 16), section "RTU %03d" of the unit's number: in
// orvalent.ini (UTF-16, data folder) name<n>, call_request<n>,
// audible_alarm<n>, template<n> and activation_template<n>; in rtu.ini
// input_polarity<n> ("0" normally open, "1" normally closed).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint32_t kMaxUnitInputs = 16;
// Values longer than this are cut when read.
inline constexpr size_t kInputOptionChars = 511;

// orvalent.ini in DataFolder.
std::string InputOptionsIniPath();
// "RTU %03d" of the unit.
std::u16string InputOptionsSection(uint32_t rtu);
// The key stem with the input's number: ("name", 3) -> "name3".
std::u16string InputOptionKey(std::u16string_view stem, uint32_t input);
// "Input <n>", the name of an input without one.
std::u16string DefaultInputName(uint32_t input);

// Copies inputs 1 to 16 of unit source to unit dest: name (default
// "Input <n>"), audible_alarm, template and activation_template (default
// empty) in orvalent.ini and input_polarity (default "0") in rtu.ini, every
// key written even where the source has none; the call_request keys stay as
// they are. Each file is read once and rewritten once. -1 (nothing copied)
// when the source record cannot be read or its unit type holds no
// "Orvalent"; else 0. Nothing is announced to the client stations.
int32_t CopyInputOptions(uint32_t source, uint32_t dest);
