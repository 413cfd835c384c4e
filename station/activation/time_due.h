// The due test of the station's times of day (scheduled alarms, daily polls).
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// 1 during the 29 seconds after the target's time of day (the second of the
// target itself is not due), the window wrapping past midnight; dates are not
// compared.
int32_t IsTimeDue(const SYSTEMTIME& now, const SYSTEMTIME& target);
