#include "station/logs/io_board_option_stand_in.h"

bool IoBoardSelfMonitoringOption = false;
bool IoBoardSelfMonitoring() { return IoBoardSelfMonitoringOption; }
