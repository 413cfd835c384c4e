// The programming images of the unit families, built in memory from one
// upload's own copy of the RTU's record, its tone file and its rtu.ini
// section: the IP units' image (types containing "Orvalent", and "LN300"),
// the six-slot siren controllers' (types beginning with 'K' or containing
// "Whelen"), the code-table units' (every other type) and the digital-radio
// controller's 195-byte block ("DIV-800"). Each build function returns the
// image's bytes and sends nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "station/core/rtu_record.h"
#include "station/rtuconfig/program_encoders.h"

// The image buffer sizes of the three uploads.
inline constexpr size_t kIpImageBuffer = 6000;
inline constexpr size_t kSlotImageBuffer = 2048;
inline constexpr size_t kCodeTableImageBuffer = 1000000;
inline constexpr size_t kSlotImageBytes = 1841;
inline constexpr size_t kDigitalRadioBlockBytes = 195;

// Everything an image reads, gathered once at the start of an upload.
struct ProgramSources {
  RtuRecord record{};        // the upload's own copy
  uint32_t rtuIndex = 0;     // RTU number - 1
  std::string unitType;
  char stationSsi[8] = {};   // "Ossary Group SSI" of the settings record
  bool tetraChannel = false;
  bool priorityOption = false;  // varnett.ini [system] "priority" is 1
  uint16_t zoneBits = 0;
  std::string toneFile;      // the bytes of the tone file the image reads
  ProgramKeyReader keys;     // the RTU's section of rtu.ini, read once

  ProgramInputs Inputs() const;
};

// Gathers the sources of RTU index from a copy of its record: the settings
// record's SSI and channels, varnett.ini's priority option, the zones and one
// snapshot of rtu.ini. The tone file is read by LoadProgramToneFile.
std::unique_ptr<ProgramSources> GatherProgramSources(uint32_t rtuIndex, const RtuRecord& record);

// The zone bits of an RTU number text: bit z - 1 for each zone z of 1..16 one
// of whose first 255 member texts equals it.
uint16_t RtuZoneBits(const char* numberText, size_t size);

// The tone file of the family into sources.toneFile: the record's own for the
// IP and code-table units and for "KTW Electronic", "blank.cvnc" for the other
// slot controllers. False when it cannot be opened.
enum class ImageFamily { kIpUnit, kSlotController, kCodeTable };
bool LoadProgramToneFile(ImageFamily family, ProgramSources& sources);

// Type codes: -1 for a code-table type outside the table (no type byte).
uint8_t SlotControllerTypeCode(std::string_view type);
int CodeTableTypeCode(std::string_view type);
bool CodeTablePriorityEnabled(const ProgramSources& sources);
// The receiver synthesizer words by the record's receiver module (zero for
// another module, or when no divider pair qualifies, which is logged).
void ProgramSynthWords(const RtuRecord& record, uint8_t out[5]);

std::vector<uint8_t> BuildIpUnitImage(const ProgramSources& sources);
std::vector<uint8_t> BuildSlotControllerImage(const ProgramSources& sources);
std::vector<uint8_t> BuildCodeTableImage(const ProgramSources& sources);
std::vector<uint8_t> BuildDigitalRadioBlock(const RtuRecord& record, uint16_t zoneBits);

// Whether the unit type is a Whelen rotator ("YLT Whelen\xAE Omni" or "YLT Whelen\xAE Rot").
bool IsWhelenRotator(const std::string& type);
