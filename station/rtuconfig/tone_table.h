// The computed pieces of the programming images: the tone steps read from an
// RTU's tone file (*.cvnc), the trailer that follows them, the value
// conversions of the record's decimal texts, and the five bytes that set a
// siren controller's receiver synthesizer for its RF frequency.
//
// A tone file is fixed-width 8-bit text read by byte offsets: sections of 21
// lines of 6 columns of 10 characters, each line ended by CR LF, the 21st by 6
// bytes (1,306 bytes a section). A field is 5 characters read as a decimal
// number; lines 2, 6, 10, 13 and 17 hold two fields per column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr size_t kToneSectionBytes = 1306;
inline constexpr size_t kToneStepBytes = 40;
inline constexpr size_t kToneStepsPerSection = 6;
inline constexpr size_t kToneTrailerBytes = 40;
inline constexpr size_t kSynthWordBytes = 5;

// The 40 bytes after the tone steps of the IP-unit and code-table images.
extern const uint8_t kToneTableTrailer[kToneTrailerBytes];

// The integer part (toward zero) plus 1 when the rest is 0.5 or more. Values
// outside the 32-bit range are cut to it, not undefined; NaN gives 0.
uint32_t RoundHalfUp(float value);

// x times 1.395, truncated toward zero, low 16 bits (a tone step's D value).
uint16_t ToneStepD(int64_t x);

// The value conversions of the images; every input is a record text read by
// its leading number (no number: 0).
// Tone frequency in Hz: RoundHalfUp when above 0, else 0; low 16 bits.
uint16_t ToneFrequencyValue(std::string_view text);
// Two-tone time in seconds to 1/30 s: t x 1000 / 25 x 3 / 4, truncated, low 8 bits.
uint8_t TwoToneTimeValue(std::string_view text);
// Relay time in seconds to half seconds: RoundHalfUp of 2t (the caller keeps
// the field's width).
uint32_t RelayTimeValue(std::string_view text);
// Front porch in milliseconds to 50 ms units, truncated, low 8 bits.
uint8_t FrontPorchValue(std::string_view text);

// The tone steps of the first `sections` sections of a tone file's bytes:
// 6 records of 40 bytes per section into out (which holds sections x 240
// bytes and is zero where a step leaves bytes as they are). A field that lies
// past the end of the bytes reads as empty (value 0); returns false when any
// did, so that the caller can note the short file once.
bool BuildToneSteps(std::string_view file, size_t sections, uint8_t* out);

// The tone file a record names, as a bare name of the data folder found
// without regard to case: false for an empty name, a name with a path
// separator or "..", or a file that cannot be read. Reads at most `bytes`
// bytes from its start into out.
bool ReadToneFile(const std::string& folder, std::string_view name, size_t bytes, std::string& out);

// The receiver synthesizer words for a frequency in MHz (reference 20.95 MHz).
// When no divider pair qualifies the five bytes are zero and false is given.
bool ComputeModulusSynthWords(double mhz, uint8_t out[kSynthWordBytes]);
bool ComputePrescalerSynthWords(double mhz, uint8_t out[kSynthWordBytes]);
void ComputeBuiltInSynthWords(double mhz, uint8_t out[kSynthWordBytes]);
