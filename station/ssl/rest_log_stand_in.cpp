#include "station/ssl/rest_log.h"

// Stand-in: the REST log (masking, levels, the log file) replaces this; until
// then nothing is written.
void WriteRestLog(const char*, int32_t, int32_t, const char*) {}
