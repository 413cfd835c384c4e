/*
 * Enters a pair of formatters for each of five unit families in the logs' table, from which the
 * logs pick by slot.
 */
#include "station/controllers/register_formatters.h"

#include "station/controllers/siren_controller_formatters.h"
#include "station/controllers/voice_siren_status.h"
#include "station/logs/status_formatter_table.h"

void RegisterStatusFormatters() {
  // The second of each pair also takes the status sources; FormatRepeaterStatus, for one, just
  // calls its twin with null sources.
  RegisterStatusFormatter(StatusFormatterSlot::kVoiceSiren, FormatDunmericStatus, FormatDunmericStatusFrom);
  RegisterStatusFormatter(StatusFormatterSlot::kController, FormatControllerStatus, FormatControllerStatusFrom);
  RegisterStatusFormatter(StatusFormatterSlot::kBase, FormatBaseStatus, FormatBaseStatusFrom);
  RegisterStatusFormatter(StatusFormatterSlot::kRepeater, FormatRepeaterStatus, FormatRepeaterStatusFrom);
  RegisterStatusFormatter(StatusFormatterSlot::kSatelliteTerminal, FormatSatelliteTerminalStatus,
                          FormatSatelliteTerminalStatusFrom);
}
