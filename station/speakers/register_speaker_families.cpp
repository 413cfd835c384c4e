#include "station/speakers/register_speaker_families.h"

#include "station/link/status_family_table.h"
#include "station/logs/status_formatter_table.h"
#include "station/speakers/orvalent_status.h"
#include "station/speakers/orvalent_status_format.h"

void RegisterSpeakerFamilies() {
  StatusFamilyDecoders decoders;
  // Each family sets its entries here.
  decoders.orvalentStatus = DecodeOrvalentStatus;
  RegisterStatusFamilyDecoders(decoders);
  RegisterStatusFormatter(StatusFormatterSlot::kOrvalent, FormatOrvalentStatus);
}
