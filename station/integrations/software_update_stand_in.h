// The software update check, as the start-up runs it.
#pragma once

// Stand-in: the software update replaces this. Compares update.dat with the
// program's version and shows or hides the update button and menu item.
void CheckForUpdate();
