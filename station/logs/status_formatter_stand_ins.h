// The status formatters of the IP speaker unit families, as the RTU status CSV
// log calls them in mode 3 through the formatter table: each appends its
// column titles, every one followed by a tab, to text1 and the matching values
// to text2 (UTF-16 buffers of 10,000 bytes). Their status modules come later;
// until then these keep the final signature, append one "Status" column (the
// record's overall status text) and record which formatter ran.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "station/logs/status_formatter_table.h"

// Stand-in: the IP speaker unit families replace these two.
StatusFormatterFunction FormatNx400Status;
StatusFormatterFunction FormatOrvalentStatus;

// Names of the formatters called so far, oldest first; cleared by the call
// (goes with the stand-ins).
std::vector<std::string> TakeFormatterCalls();
