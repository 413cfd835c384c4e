// The calls that tests' recording fakes receive: a fake filled into one of the
// station's tables appends "Name(args)" here, and the test reads them back.
// Off until a test station starts it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Starts (true) or stops recording; stopping also clears the list.
void SetCallRecording(bool on);
// Appends one call while recording is on. Any thread.
void RecordTestCall(std::string_view call);
// Hands over the calls recorded so far and clears the list.
std::vector<std::string> TakeTestCalls();
