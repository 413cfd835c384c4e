#include "station/speakers/register_speaker_families.h"

#include "station/link/status_family_table.h"
#include "station/logs/status_formatter_table.h"
#include "station/speakers/nxbru_status.h"

void RegisterSpeakerFamilies() {
  StatusFamilyDecoders decoders;
  // Each family sets its entries here.
  decoders.nxbruStatus = DecodeNxbruStatus;
  RegisterStatusFormatter(StatusFormatterSlot::kNxbru, FormatNxbruStatus);
  RegisterStatusFamilyDecoders(decoders);
}
