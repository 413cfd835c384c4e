// The names of the voice messages in voice.txt of the data folder (UTF-16
// text, one line per offered message number in ascending order, each
// beginning with its number), as the message pickers show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t kVoiceMessageNames = 4091;  // 1..254 and 257..4093
inline constexpr size_t kVoiceNameUnits = 255;        // a longer line is cut
inline constexpr size_t kVoiceFileLimit = 4 << 20;    // bytes read at most
inline constexpr char kVoiceFileName[] = "voice.txt";

// The names of the voice messages from the bytes of a UTF-16LE voice.txt
// (with or without its byte-order mark): entry i names message i + 1 below
// 255, i + 3 from 257 on. A line names its message when its first token is
// the message's number, else the name is the number as "%03d".
std::vector<std::u16string> ParseVoiceNames(std::string_view bytes);
// The same into names, whose strings keep their room for the next parse (a
// caller that parses again and again allocates once).
void ParseVoiceNames(std::string_view bytes, std::vector<std::u16string>& names);
// The same from voice.txt of the data folder (every name "%03d" without it).
std::vector<std::u16string> ReadVoiceNames();
// The name of message m (1..4093 except 255 and 256); "%03d" when none.
std::u16string VoiceName(const std::vector<std::u16string>& names, uint32_t m);
