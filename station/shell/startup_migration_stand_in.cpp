/*
 * Checks the station's data files at start-up and loads the settings, while the folder, first-run
 * and picture moves only record that they were called. ConvertDataFiles fills StartupSettings from
 * base.dat, copies it to ActiveSettings and then runs the smaller file conversions. ConvertRtuFile
 * makes sure rtu.dat holds whole records before SyncRtuFile works on it. DeleteDataFiles stands
 * apart and empties a folder of its data files.
 */
#include "station/shell/startup_migration_stand_in.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/composer.h"
#include "station/core/error_log.h"
#include "station/core/program_version.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/stand_in_journal.h"
#include "station/network/client_access.h"
#include "station/rtuconfig/rtu_file_sync.h"
#include "station/shell/default_files.h"
#include "station/shell/startup_buffers.h"

namespace {

constexpr UINT kShutdownRequest = WM_USER + 4;

// The failure of base.dat: error log, box, and the internal shutdown request.
void FailBaseFile(const char* text) {
  LOG_ERROR(text);
  platform::MessageBoxU16(MainWindow, platform::Cp1252ToU16(text), u"Error", MB_ICONSTOP);
  // Posted, not sent, so the caller returns before the main window handles the request.
  PostMessage(MainWindow, kShutdownRequest, 0, 0);
}

}  // namespace

// Stand-in: the start-up migration of folders and data files replaces this.
void MigrateDataFolder() { RecordStandInCall("MigrateDataFolder"); }
void MoveFirstRunFiles() { RecordStandInCall("MoveFirstRunFiles"); }
void MoveMapBitmaps() { RecordStandInCall("MoveMapBitmaps"); }

// A file that cannot be deleted is counted and the loop goes on: with five matches and two
// refusals, three files are gone and the result is 2. A missing u2008 is no failure.
int32_t DeleteDataFiles(const char* folder) {
  RecordStandInCall("DeleteDataFiles");
  int32_t failed = 0;
  const std::string dir = folder;
  auto remove = [&](const std::string& name) {
    if (!platform::DeleteFile(platform::JoinPath(dir, name))) ++failed;
  };
  const std::string users = platform::FindFileNoCase(dir, "u2008");
  if (!users.empty()) remove(users);
  for (const char* pattern : {"*.dat", "*.ini", "*.txt"}) {
    for (const std::string& name : platform::ListFiles(dir, pattern)) remove(name);
  }
  return failed;
}

void ConvertDataFiles() {
  RecordStandInCall("ConvertDataFiles");
  const std::string path = platform::ResolveDataPath(DataFolder, "base.dat");
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    char text[64];
    std::snprintf(text, sizeof text, "file error 0x%x\n", static_cast<unsigned>(errno));
    FailBaseFile(text);
    return;
  }
  bool ok = true;
  off_t size = ::lseek(fd, 0, SEEK_END);
  // A longer file is cut to one record on disk too, which is why it is opened for writing.
  if (size > static_cast<off_t>(kBaseRecordSize)) {
    ok = ::ftruncate(fd, kBaseRecordSize) == 0;
    size = kBaseRecordSize;
  }
  std::memset(StartupSettings, 0, sizeof *StartupSettings);
  size_t got = 0;
  // pread may deliver less than asked, so each pass resumes at got. Its explicit offset makes the
  // earlier seek to the end harmless.
  while (ok && got < static_cast<size_t>(size)) {
    const ssize_t n = ::pread(fd, reinterpret_cast<char*>(StartupSettings) + got, size - got, got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // On this exit ActiveSettings is still untouched, though StartupSettings may hold part of a
  // record.
  if (!ok || got != kBaseRecordSize) {
    char text[96];
    std::snprintf(text, sizeof text, "base.dat holds %zu bytes, not a settings record of this layout", got);
    FailBaseFile(text);
    return;
  }
  const bool extended = StartupSettings->extendedRange == 1;
  // Cleared before the copy so that both records agree; write_base is called only when the flag
  // was set.
  if (extended) StartupSettings->extendedRange = 0;
  std::memcpy(ActiveSettings, StartupSettings, sizeof *ActiveSettings);
  if (extended) write_base(&ActiveSettings);
  // The conversions of every start, each a no-op on current files.
  ConvertTextFileToUtf16(kVoiceFileName, kVoiceFileName);
  CreateClientAccessList();
  ConvertSystemAlarmFile(0);
  ConvertTemplatesFile();
  WriteVersionSetting();
  ConvertAlarmFile(0);
  ConvertAlertAssistIni();
}

int32_t ConvertRtuFile(HWND) {
  RecordStandInCall("ConvertRtuFile");
  const std::string path = platform::ResolveDataPath(DataFolder, "rtu.dat");
  if (RtuCount >= 1 && !platform::FileExists(path)) {
    if (!platform::CopyFileIfMissing(DefaultFileSource(kDefaultRtuFile), path)) LOG_ERROR("rtu.dfl not copied");
  }
  // Records of an older size are not rebuilt here; resizing them as current
  // records would scramble them, so they are left for the conversion.
  const int64_t size = platform::FileSize(path);
  // With 28,048-byte records, 56,096 bytes pass as two, while 60,000 leave a remainder of 3,904
  // and stop here. An empty file goes on to SyncRtuFile.
  if (size > 0 && size % kRtuRecordSize != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "rtu.dat of %lld bytes left as it is for %u RTUs", static_cast<long long>(size),
                  RtuCount);
    LOG_ERROR(text);
    return 1;
  }
  SyncRtuFile();
  return 1;
}
