#include "station/api/api_state.h"

// Stand-in: the change tracking of "get delta" replaces these five; until
// then no group is ever read.
void NoteGroupFileChange(uint32_t, uint32_t) {}
void MarkGroupRead(uint32_t, uint32_t) {}
bool GroupReadFlag(uint32_t, uint32_t) { return false; }
void MoveGroupReadFlags(uint32_t, uint32_t) {}
void ClearGroupReadFlags(uint32_t) {}
