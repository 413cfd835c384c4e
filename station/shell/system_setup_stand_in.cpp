#include "station/shell/system_setup_stand_in.h"

// Stand-in: System Setup replaces this.
std::atomic<uint32_t> DemoMode{0};
