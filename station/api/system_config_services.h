// What System Setup asks of the remote API.
#pragma once

#include "platform/win_types.h"
#include "station/api/publishers.h"  // PublishSystemConfig
