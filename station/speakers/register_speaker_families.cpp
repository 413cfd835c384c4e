/*
 * Connects the speaker units' decoders to the link and their formatters to the logs. The four
 * decoder entries are collected in one local table and handed over in a single call, while each
 * formatter pair goes directly to its own slot.
 */
#include "station/speakers/register_speaker_families.h"

#include "station/link/status_family_table.h"
#include "station/logs/status_formatter_table.h"
#include "station/speakers/orvalent_status.h"
#include "station/speakers/orvalent_status_format.h"
#include "station/speakers/nx400_status.h"
#include "station/speakers/nxbru_status.h"
#include "station/speakers/orvalent_config.h"

void RegisterSpeakerFamilies() {
  StatusFamilyDecoders decoders;
  // Each family sets its entries here.
  decoders.orvalentStatus = DecodeOrvalentStatus;
  decoders.nx400Status = DecodeNx400Status;
  RegisterStatusFormatter(StatusFormatterSlot::kNx400, FormatNx400Status, FormatNx400StatusFrom);
  decoders.nxbruStatus = DecodeNxbruStatus;
  RegisterStatusFormatter(StatusFormatterSlot::kNxbru, FormatNxbruStatus, FormatNxbruStatusFrom);
  decoders.orvalentConfig = DecodeOrvalentConfig;
  // Stays below the last assignment to decoders, so that the table handed over is complete.
  RegisterStatusFamilyDecoders(decoders);
  RegisterStatusFormatter(StatusFormatterSlot::kOrvalent, FormatOrvalentStatus, FormatOrvalentStatusFrom);
}
