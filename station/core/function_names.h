// The name of a programmed function code as operators see it in logs,
// notices and status texts, from the settings record's function names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct BaseRecord;

// What the name of a code is when its stored name has no text outside its
// dashes (or is empty).
enum class DashOnlyName {
  kEmpty,     // the empty text
  kAsStored,  // the name as stored after its number ("-" stays "-")
};

// The name of function code k (1..200): entry k - 1 of the settings record's
// function names without the "%02d " of k that the entry starts with, then
// cut at its first '-' after any leading dashes ("07 Alert-Long" gives
// "Alert"). An entry that does not start with its number is taken whole.
// Empty without settings or for a code outside 1..200.
std::u16string FunctionCodeName(const BaseRecord* settings, uint32_t code,
                                DashOnlyName dashOnly = DashOnlyName::kEmpty);

// The function code that a function byte below 200 stands for: frames, the
// last-activation record and the RTUs carry code k as the byte k - 1.
constexpr uint32_t FunctionCodeOfByte(uint32_t byte) { return byte + 1; }

// The name a function list shows for function index i (0..199): its stored
// name up to its first hyphen ("07 Alert-Long" gives "07 Alert"); empty when
// the settings are not loaded.
std::u16string FunctionListName(size_t index);
