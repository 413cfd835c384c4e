// Staging (mustering): each RTU's staging value, one byte of its record in
// which bit k (k = 0..3) says position k was last switched on and bit 4 + k
// that it was switched off; the four states the staging menu shows it as
// (section Staging of alertassist.ini); the staging commands sent to the
// RTUs; and the update of the values from the activation and staging frames
// the station sends or hears. UI thread; records under RtuFileLock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/messages.h"
#include "station/link/link_frame.h"

// Posted to the open staging menu (LinkWindow::kStaging): wParam the RTU
// number, lParam its new staging value.
inline constexpr UINT kStagingRefreshMessage = WM_USER + 4;

// A state's picture (a file of the templates folder) and pattern byte: bit k
// "position k must be on", bit 4 + k "must be off", neither "free".
struct StagingState {
  std::string picture;
  uint8_t pattern = 0;
};
inline constexpr uint32_t kStagingStates = 4;  // Off, Green, Red, Yellow
extern std::array<StagingState, kStagingStates> StagingStates;

// The pattern byte of four characters: '1' on, '0' off, any other free.
uint8_t StagingPatternByte(std::u16string_view pattern);
// Fills StagingStates from [Staging] ButtonColor29 (Off), 27 (Green), 28
// (Red) and 35 (Yellow) of alertassist.ini: "face;caption;picture;pattern".
void LoadStagingStates();
// The first state (0..3) the value matches, a value of 0 read as state 0's
// pattern; -1 when none matches.
int32_t StagingStateOf(uint8_t value, const std::array<StagingState, kStagingStates>& states);

// The staging bit an rtu.ini opcode sets (38..41 on, 31, 33, 35, 37 off); 0 for others.
uint8_t StagingBitOfOpcode(int64_t opcode);

// From the bytes of a link frame after "BEG" (address field on), length of
// them: an activation (kinds 16, 18, 19, 20, function code below 200) sets
// each concerned RTU's value from the function's relay opcodes in rtu.ini;
// a staging command (kinds 32, 33) sets the value it carries. Reads nothing
// outside the bytes given; a record is written only when its value changes;
// the menu is told about each RTU whose value was set.
void UpdateStagingStates(const uint8_t* frame, uint32_t length);

// Queues a staging command: without a map kind 32 to the RTU, with a map
// kind 33 to 999 (the group record) with the map. The queueing result.
int32_t SendStagingCommand(uint32_t rtuNumber, uint8_t value, const RtuBitMap* map);
// Stores the value in the RTU's record when the whole record can be read.
bool SetRtuStagingState(uint32_t rtuNumber, uint8_t value);
