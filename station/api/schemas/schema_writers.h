// The schema writers, under the name the REST server includes.
#pragma once

#include "station/api/schemas/schemas.h"
