#include "station/controllers/register_formatters.h"

#include "station/controllers/siren_controller_formatters.h"
#include "station/controllers/voice_siren_status.h"
#include "station/logs/status_formatter_table.h"

void RegisterStatusFormatters() {
  RegisterStatusFormatter(StatusFormatterSlot::kVoiceSiren, FormatDunmericStatus);
  RegisterStatusFormatter(StatusFormatterSlot::kController, FormatControllerStatus);
  RegisterStatusFormatter(StatusFormatterSlot::kBase, FormatBaseStatus);
  RegisterStatusFormatter(StatusFormatterSlot::kRepeater, FormatRepeaterStatus);
  RegisterStatusFormatter(StatusFormatterSlot::kSatelliteTerminal, FormatSatelliteTerminalStatus);
}
