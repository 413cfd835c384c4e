// The configuration read-back of the IP speaker units: the unit answers the
// read-configuration request (kind 6) with blocks of kind 16 that together
// carry a run-length coded image of its function programs (and, by model,
// its local-input settings and activation codes). The image becomes the
// unit's section of <DataFolder>/rtu_temp.ini and a table of 200
// ProgramEntry for the open Program window (message 1027). UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ini.h"
#include "station/link/link_frame.h"
#include "station/link/read_back_tables.h"

struct RtuRecord;

inline constexpr size_t kOrvalentImageSize = 5000;
// The image from which the input modes and polarities are present.
inline constexpr size_t kOrvalentInputModesLength = 1014;

// The image being collected (one at a time). A block at offset 0 zeroes it.
struct OrvalentConfigImage {
  uint8_t bytes[kOrvalentImageSize];
  size_t length;       // the decoded bytes since the offset-0 block, at most kOrvalentImageSize
  bool receiving;      // set by an offset-0 block, cleared when the image is parsed
  uint32_t rtu;        // the RTU of the offset-0 block: the only sender of the later blocks
};
const OrvalentConfigImage& CurrentOrvalentImage();
// Forgets the image being collected (tests).
void ResetOrvalentConfig();

// The RTU whose Program window is open (0 none); the window sets it while it
// lives. An image is taken only from that RTU or from the RTU the awaited
// read-configuration request addresses.
void SetProgramWindowRtu(uint32_t number);
uint32_t ProgramWindowRtu();

// One kind-16 block from RTU unit: byte 1 is 255 on the last block, bytes
// 2..3 (low byte first) the image offset of its data (0 starts an image),
// bytes 4.. the coded data. The last block of an image parses it into the
// RTU's section of rtu_temp.ini, completes the awaited read-configuration
// request from that RTU and sends the table to the Program window.
void DecodeOrvalentConfig(DecodedLinkFrame* frame, int32_t infoLength, uint32_t unit);

// Expands the 0xFE run-length code of source (sourceLength bytes) into
// destination (capacity bytes). Returns the bytes written, or 0 when the
// output would pass the capacity (the bytes up to the capacity are written
// then). Never reads past the source nor writes past the capacity.
size_t RleDecodeBlock(const uint8_t* source, uint8_t* destination, size_t sourceLength, size_t capacity);

// What a parse reads and writes into: the image buffer (size bytes; bytes
// at or past it read as 0), the ini section and the batch of its changes.
struct OrvalentParse {
  const uint8_t* image;
  size_t size;
  std::u16string section;  // "RTU %03u"
  platform::IniEdit* edit;
};
// Parses functions first + 1 .. end (1-based numbers) from image position
// position, 20 bytes of commands each (a command's parameters count towards
// them): the function's number into its table entry, two keys per listed
// command. The record's unit type chooses the relay cycle parameters.
// Returns the position after the last function parsed.
size_t ParseFunctionPrograms(const OrvalentParse& parse, size_t position, ProgramEntry* table, size_t first,
                             size_t end, const RtuRecord& rec);

// Whether a key of an RTU section is one the read-back rewrites: the command
// keys Code%02d_Opcode%02d / Code%02d_String%02d and input, input_mode and
// input_polarity 1 to 4.
bool IsReadBackKey(std::u16string_view key);
// Parses a whole image of the RTU whose record rec is into edit, which
// rewrites the section: its existing keys (in file order) without the
// read-back keys, then the keys of the image;
// and table (200 entries, zeroed here). image holds size bytes (bytes past
// them read as 0); length is the image's length as its blocks gave it.
void ParseOrvalentImage(const uint8_t* image, size_t size, size_t length, const RtuRecord& rec, const std::u16string& section,
                        const std::vector<std::pair<std::u16string, std::u16string>>& existing,
                        platform::IniEdit& edit, ProgramEntry* table);
