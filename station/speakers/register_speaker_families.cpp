#include "station/speakers/register_speaker_families.h"

#include "station/link/status_family_table.h"
#include "station/logs/status_formatter_table.h"
#include "station/speakers/orvalent_config.h"

void RegisterSpeakerFamilies() {
  StatusFamilyDecoders decoders;
  // Each family sets its entries here.
  decoders.orvalentConfig = DecodeOrvalentConfig;
  RegisterStatusFamilyDecoders(decoders);
}
