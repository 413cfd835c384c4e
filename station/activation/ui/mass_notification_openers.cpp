#include "station/activation/ui/mass_notification_openers.h"

MassNotificationOpeners& MassNotificationWindows() {
  static MassNotificationOpeners openers{};
  return openers;
}
