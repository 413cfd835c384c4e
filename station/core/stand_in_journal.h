// A journal of the calls that stand-in modules receive, so that tests can see
// what the station asked of a module that is not built yet. Off by default:
// a running station records nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Starts (true) or stops recording; stopping also clears the journal.
void SetStandInJournal(bool on);
// Appends one call ("Name(args)") while recording is on. Any thread.
void RecordStandInCall(std::string_view call);
// Hands over the calls recorded so far and clears the journal.
std::vector<std::string> TakeStandInCalls();
