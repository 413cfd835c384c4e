/*
 * Collects the siren controller and satellite terminal decoders in one table and hands it to the
 * link, which then calls them by reply kind through the table's entries.
 */
#include "station/controllers/register_decoders.h"

#include "station/controllers/base_clock_check.h"
#include "station/controllers/config_upload.h"
#include "station/controllers/controller_config_read_back.h"
#include "station/controllers/parameter_report_decoder.h"
#include "station/controllers/satellite_terminal_replies.h"
#include "station/controllers/siren_status_decoder.h"
#include "station/link/status_family_table.h"

void RegisterControllerFamilies() {
  StatusFamilyDecoders decoders;
  decoders.sirenStatusReply = DecodeSirenStatusReply;
  decoders.satelliteTerminalStatus = DecodeSatelliteTerminalStatus;
  decoders.baseClock = CheckBaseClock;
  decoders.satelliteTerminalIdentify = HandleSatelliteTerminalIdentify;
  decoders.satelliteTerminalConfig = HandleSatelliteTerminalConfig;
  decoders.configBlock = ReceiveRtuConfigBlock;
  decoders.configBlockQuiet = ReceiveRtuConfigBlockQuiet;
  decoders.parameterReport = DecodeParameterReport;
  decoders.controllerConfig = DecodeControllerConfig;
  // Until this call the entries sit in a local table only, so an assignment placed after it would
  // have no effect.
  RegisterStatusFamilyDecoders(decoders);
}
