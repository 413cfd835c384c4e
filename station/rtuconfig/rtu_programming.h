// The programming upload of an RTU: its programming image built from the
// record, its tone file and its section of rtu.ini, sent over the link.
//
// The unit type chooses the upload. An image goes out either in numbered
// pieces (each the 0xFE run code of a stretch of the image, numbered by the
// image offset of its first byte; at most 102 bytes) or as one message
// (the zero-and-'x' fill code of the whole image, number 65535). Each upload
// works on its own copy of the record and its own buffers; a piece the link
// queue refuses ends the upload, with a message when a window is given and an
// error-log line in any case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/win_types.h"
#include "station/rtuconfig/programming_images.h"

// Programs the RTU at SelectedRtu; owner is the window that shows the
// messages ("Send Message to RTU"), or null for a remote request. The callers
// do not use the result (1 when the image was handed to the link, else 0).
int32_t ProgramRtu(HWND owner);

enum class ProgramUpload { kDigitalRadio, kSlotController, kIpUnit, kCodeTable };
// The upload of a unit type, tested in this order: "DIV-800"; first character
// 'K' or containing "Whelen"; containing "Orvalent" or "LN300"; any other.
ProgramUpload ChooseProgramUpload(std::string_view unitType);

// The three image uploads over the sources gathered for the RTU; 0 on a failure.
int32_t UploadIpUnitProgram(HWND owner, ProgramSources& sources);
int32_t UploadSlotControllerProgram(HWND owner, ProgramSources& sources);
int32_t UploadCodeTableProgram(HWND owner, ProgramSources& sources);
// The digital-radio controller's 195-byte block in numbered pieces; the sum of
// the encoded lengths sent, 0 on a failure.
uint32_t SendDigitalRadioProgram(HWND owner, const RtuRecord& record, uint32_t rtuIndex);

// The numbered-piece code: a byte repeated 4 to 253 times becomes FE, count,
// byte; a byte FE becomes FE FE; other bytes stand. Stops once 100 output
// bytes are written (out holds 102). consumed: the input bytes taken.
uint32_t PackRuns(const uint8_t* in, uint8_t* out, uint32_t length, uint32_t* consumed);
inline constexpr uint32_t kPieceOutputLimit = 100;
inline constexpr uint32_t kPieceBufferBytes = 102;

// The single-message code: a run of up to 255 bytes 00 (or 'x') becomes the
// byte and the count; other bytes stand. Stops as soon as the output reaches
// limit (out holds limit + 1 bytes); a result of limit or more is refused by
// the caller.
uint32_t PackFillRuns(const uint8_t* in, uint8_t* out, uint32_t length, uint32_t limit);
inline constexpr uint32_t kSlotSingleMessageLimit = 830;
inline constexpr uint32_t kCodeTableSingleMessageLimit = 1007;

// Message numbers of the pieces.
inline constexpr uint16_t kSingleMessageNumber = 65535;
inline constexpr uint16_t kEndMarkerNumber = 65534;

// For tests: which buffer an upload is about to allocate; a refusal hook
// makes that allocation fail (nullptr: none fails).
enum class ProgramBuffer { kImage, kSend };
void SetProgramBufferRefusal(bool (*refuse)(ProgramBuffer which, size_t bytes));
// For tests: the event-sound player (nullptr: PlayEventSound).
void SetProgramSoundPlayer(int (*play)(const char* eventName));
