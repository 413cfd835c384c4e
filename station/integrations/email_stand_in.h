// E-mail notification, as the shell starts and stops it.
#pragma once

#include <cstdint>

// Stand-in: e-mail notification replaces this. 1 creates the hand-over event,
// lock and semaphore; 0 waits for the senders and releases them.
void EmailInit(uint8_t start);
