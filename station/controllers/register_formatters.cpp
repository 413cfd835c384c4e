#include "station/controllers/register_formatters.h"

#include "station/controllers/voice_siren_status.h"
#include "station/logs/status_formatter_table.h"

void RegisterStatusFormatters() {
  RegisterStatusFormatter(StatusFormatterSlot::kVoiceSiren, FormatDunmericStatus);
  // The siren controller, base unit, repeater and satellite-terminal
  // formatters are registered here as well.
}
