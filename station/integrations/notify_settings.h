// NotifySettings: the copy of the settings record the notification senders
// read (the event e-mail and the mass-notification notices), so that a notice
// uses the settings last saved. One copy under its own lock, read again from
// base.dat only when the file's stamp (size, modification time in
// nanoseconds, inode) has changed since the last read: a burst of logged
// events costs one stat each, not a read of the whole record. On a client
// station the record is the mirror of the server station's.
#pragma once

#include <cstdint>
#include <functional>

struct BaseRecord;

// Calls use with the record under the notify lock: use copies what it needs
// and returns (several threads log at once). False, use not called, while
// no record has ever been read (base.dat missing or short).
bool WithNotifySettings(const std::function<void(const BaseRecord&)>& use);

// How many times base.dat was read into the copy; for the tests.
uint64_t NotifySettingsReads();
// Forgets the copy (tests that change the data folder).
void ForgetNotifySettings();
