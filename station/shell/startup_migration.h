// The start-up migration of the station's data: the steps the program entry
// and the main window's creation call before anything uses the data files.
// A server station takes over an old installation's folders and first-run
// files, brings base.dat and rtu.dat of any older release to the current
// layouts and exports the old RTU function tables to rtu.ini; a client
// station empties its data folder. Every step recognises the old layout by a
// size, and changes nothing on current data. Each converted file's original
// is kept in the data folder's pre-migration/ (ReplaceConvertedFile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini.h"
#include "platform/win_types.h"
// ConvertHotkeyFile and the converters the start-up calls.
#include "station/shell/data_file_conversion.h"

// A base.dat shorter than this cannot hold the security code of the oldest
// layout: it is no settings record, and the start stops.
inline constexpr size_t kShortestBaseFile = 86690;
// The smallest old RTU record the rebuild reads (its three parts).
inline constexpr size_t kShortestOldRtuRecord = 66;
// Old RTU records below this size had their whole configuration at the start.
inline constexpr size_t kWholeOldRtuRecord = 25424;
// Old RTU records below this size keep their names and function tables only in
// rtu.dat: the rebuild exports them to rtu.ini.
inline constexpr size_t kExportedOldRtuRecord = 26988;

// ---- Bytes to bytes ------------------------------------------------------------

// The settings record of an older release (its bytes as read, n of them) as a
// current record of 2,399,836 bytes: each conversion of the version table whose
// size condition n meets, in this order: the hot-key growth (1: from 288-byte
// entries, else 2: from 336-byte ones), the inserted 4-byte fields (4), the
// channel entries of 21 bytes (3), then 5 to 14. utcNow dates the poll times
// made from their texts. applied, when given, receives the row numbers in the
// order they ran. nullopt for a current record (n = 2,399,836 or more) and for
// one shorter than kShortestBaseFile. The extended-range byte is not touched.
std::optional<std::string> ConvertBaseBytes(std::string_view old, const SYSTEMTIME& utcNow,
                                            std::vector<int>* applied = nullptr);
// The same into out (its bytes and size before do not matter, old lies
// elsewhere; a string kept
// between conversions keeps its block); false, out untouched, where that
// gives nullopt.
bool ConvertBaseBytesInto(std::string_view old, const SYSTEMTIME& utcNow, std::string& out,
                          std::vector<int>* applied = nullptr);

// The number of a function's opcode text in the export's tables (table B for
// Orvalent-NX units, else table A); -1 for a text neither knows.
int32_t OpcodeNumber(std::string_view text, bool orvalentNx);

// The record size of an rtu.dat of size bytes for count RTUs that the rebuild
// takes as records of an older size: the size divided by count when count is at
// least 1, divides it, and gives records of kShortestOldRtuRecord to 28,047
// bytes. 0 for a current file (a whole number of 28,048-byte records, whatever
// the count) and for any file the rebuild must leave alone.
size_t OldRtuRecordSize(int64_t size, uint32_t count);
// rtu.dat of count old records of recordSize bytes each as current records:
// each record cleared, then read whole when of at least kWholeOldRtuRecord
// bytes, else in three parts (bytes 0..34 to 0, 35..65 to 259, the rest to 514).
std::string RebuildRtuBytes(std::string_view old, size_t recordSize);
// The same bytes into out, whose block is kept when it has the room.
void RebuildRtuBytesInto(std::string_view old, size_t recordSize, std::string& out);
// The rtu.ini changes that export the rebuilt records (record i is RTU i + 1):
// each "RTU %03u" section replaced by "Name", "Address" and, unless the unit
// type has no function table of its own, each function's opcodes as
// "Code%02d_Opcode%02d" and their texts as "Code%02d_String%02d".
platform::IniEdit RtuExportEdit(std::string_view rebuilt);

// ---- The steps -------------------------------------------------------------------

// One-time move of an old installation's folders (server station, before the
// ini settings are loaded): migration.txt in the data folder marks it done. The
// folders data, templates, media, firmware and logs of ProgramFolder are copied
// into StationFolder without replacing a file it already has (each skip
// logged); the paths of the old installation in varnett.ini and sound.ini are
// rewritten to the station's folders. migration.txt is made empty first and
// gets its text at the end: a start killed between takes the migration up again.
void MigrateDataFolder();
// Copies the folder source with everything in it into target (made when
// missing); a file the target already has is kept and the skip logged. 1 when
// copied, 0 on failure (error log and the "Data migration error" box).
int32_t CopyOldFolderInto(const std::string& source, const std::string& target);
// 1 when path names an existing folder.
int32_t IsFolder(const std::string& path);
// Moves the first-run files from the program folder into the data folder
// (server station). A program-folder file is deleted only once the data folder
// holds a whole copy; when the data folder had its own, the program folder's
// goes to pre-migration/program/.
void MoveFirstRunFiles();
// Deletes u2008 and every *.dat, *.ini and *.txt of the folder (client
// station); 0 when done, else the count of files that could not be deleted.
int32_t DeleteDataFiles(const char* folder);
// Reads base.dat into StartupSettings and ActiveSettings, converting the
// record of an older release (the original kept) and the files that hang on
// its version, then runs the conversions of every start. A base.dat that
// cannot be opened, that is shorter than kShortestBaseFile or cannot be
// rewritten is reported and shuts the station down (WM_USER+4) without
// changing the file.
void ConvertDataFiles();
// Stores the legacy link key of the settings record in use as varnett.ini's
// [encryption] "key" (sealed, mode "legacy") while varnett.ini has none. An
// all-zero legacy key, or one that cannot be sealed, stores nothing.
void MoveEncryptionKey();
// Moves the site-map pictures named in the settings record in use into the
// data folder; a name that is not a bare file name is skipped and logged.
void MoveMapBitmaps();
// Creates rtu.dat from rtu.dfl when it is missing and the RTU count is at
// least 1; rebuilds a file of older records (OldRtuRecordSize) to the current
// size, exporting records below kExportedOldRtuRecord bytes to rtu.ini first;
// then brings rtu.dat to the RTU count (SyncRtuFile). A file that is neither
// current nor rebuildable is reported (error log and a box) and left as it
// is, not resized. Returns 1.
int32_t ConvertRtuFile(HWND mainWindow);
