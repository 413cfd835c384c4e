/*
 * Answers the self-monitoring question from the installed board table, or from a settable flag if
 * the table offers no function.
 */
#include "station/logs/io_board_option_stand_in.h"

#include "station/logs/io_board_services.h"

bool IoBoardSelfMonitoringOption = false;
bool IoBoardSelfMonitoring() {
  const IoBoardServices* board = IoBoardServicesInUse();
  if (board != nullptr && board->selfMonitoring != nullptr) return board->selfMonitoring();
  return IoBoardSelfMonitoringOption;
}
