#include "station/integrations/email_stand_in.h"

#include <string>

#include "station/core/stand_in_journal.h"

// Stand-in: e-mail notification replaces this.
void EmailInit(uint8_t start) { RecordStandInCall("EmailInit(" + std::to_string(start) + ")"); }
