/*
 * Checks the source unit as a copy would and reports the result, but changes no ini file; what a
 * caller asked for can be read from the journal.
 */
#include "station/rtuconfig/input_options_stand_in.h"

#include <memory>
#include <string>

#include "platform/text.h"
#include "station/core/record_files.h"
#include "station/core/stand_in_journal.h"

// Stand-in: the input options' copy replaces this.
int32_t CopyInputOptions(uint32_t source, uint32_t dest) {
  // Comes before the checks, so refused calls are in the journal too.
  RecordStandInCall("CopyInputOptions(" + std::to_string(source) + "," + std::to_string(dest) + ")");
  auto buffer = std::make_unique<RtuRecord>();
  RtuRecord* rec = buffer.get();
  if (source < 1 || read_rtu(&rec, source - 1) != kRtuRecordSize) return -1;
  if (platform::FieldText(rec->unitType, sizeof rec->unitType).find("Orvalent") == std::string::npos) return -1;
  return 0;
}
