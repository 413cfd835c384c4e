/*
 * Keeps one shared opener table, zeroed when first asked for.
 */
#include "station/rtuconfig/ui/log_window_openers.h"

LogWindowOpeners& LogWindows() {
  static LogWindowOpeners openers{};
  return openers;
}
