// The status formatters of the siren controllers, the base units, the
// repeaters and the DIV-800 satellite terminals, in the common formatter
// shape (station/logs/status_formatter_table.h); registered at start-up.
#pragma once

#include "station/logs/status_formatter_table.h"

StatusFormatterFunction FormatControllerStatus;
StatusFormatterFunction FormatBaseStatus;
StatusFormatterFunction FormatRepeaterStatus;
StatusFormatterFunction FormatSatelliteTerminalStatus;
// The same, reading what the sources hold from them.
SourcedStatusFormatterFunction FormatControllerStatusFrom;
SourcedStatusFormatterFunction FormatBaseStatusFrom;
SourcedStatusFormatterFunction FormatRepeaterStatusFrom;
SourcedStatusFormatterFunction FormatSatelliteTerminalStatusFrom;
