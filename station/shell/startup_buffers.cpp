/*
 * Manages shared record pointers that refer either to heap records or to the mirrors.
 * FreeStartupBuffers may only run on the heap records, since the mirrors were not made with new.
 */
#include "station/shell/startup_buffers.h"

#include <new>

#include "station/core/record_files.h"
#include "station/core/station_globals.h"

SystemLogRecord* LogRecordBuffer = nullptr;
BaseRecord* StartupSettings = nullptr;
BaseRecord* NoticeSettings = nullptr;
RtuRecord* RtuWorkRecord = nullptr;
RtuRecord* RtuViewRecord = nullptr;

namespace {

template <class T>
bool Allocate(T*& slot) {
  // The parentheses value-initialise the record, and nothrow turns a failed allocation into null.
  slot = new (std::nothrow) T();
  return slot != nullptr;
}

template <class T>
void Free(T*& slot) {
  delete slot;
  slot = nullptr;
}

}  // namespace

bool AllocateStartupBuffers() {
  // Stops at the first failure, so later slots keep their old values and must be null beforehand.
  const bool all = Allocate(LogRecordBuffer) && Allocate(ActiveSettings) && Allocate(StartupSettings) &&
                   Allocate(NoticeSettings) && Allocate(RtuWorkRecord) &&
                   Allocate(RtuViewRecord);
  if (!all) FreeStartupBuffers();
  return all;
}

void FreeStartupBuffers() {
  Free(LogRecordBuffer);
  Free(ActiveSettings);
  Free(StartupSettings);
  Free(NoticeSettings);
  Free(RtuWorkRecord);
  Free(RtuViewRecord);
}

void PointStartupBuffersAtMirrors() {
  LogRecordBuffer = &AlarmLogMirror[0];
  // These three share one record here: a write through one shows in the others.
  ActiveSettings = &BaseMirror;
  StartupSettings = &BaseMirror;
  NoticeSettings = &BaseMirror;
  RtuWorkRecord = &RtuMirror[0];
  RtuViewRecord = &RtuMirror[0];
}
