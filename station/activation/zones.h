// Zones: named groups of up to 255 RTUs that operators activate as one
// destination (group address GroupAddressBase + zone). zone.dat holds the 99
// zone records back to back; ZoneTable mirrors it in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"
#include "station/activation/activation_record.h"
#include "station/core/zone_record.h"

inline constexpr uint32_t kZoneFileSize = kZoneCount * sizeof(ZoneRecord);  // 126,819
inline constexpr uint32_t kZoneDialogMembers = 255;  // slots 0..254; slot 255 is kept as read
inline constexpr char kZoneFileName[] = "zone.dat";

// The open Zone Setup dialog, null while closed. WM_USER + 1 posted to it
// reloads zone.dat and shows zone 1.
extern HWND ZoneDialogWindow;
inline constexpr UINT kZoneReloadMessage = 0x0400 + 1;

// Clears the table and reads zone.dat into it. False when the file cannot be
// read (the table stays cleared).
bool LoadZoneTable();
// Writes the whole table to zone.dat (created when missing) in one step.
bool WriteZoneTable();

// A zone's name. The records are packed back to back, so the UTF-16 name of
// most zones is not 2-byte aligned: it is only ever copied as bytes.
std::u16string ZoneName(uint32_t zone);
void SetZoneName(uint32_t zone, std::u16string_view name);

// The zones a station has: 1 to 16, or 1 to 99 under Dynamic Zoning. Without
// it the group addresses above GroupAddressBase + 16 are RTUs of their own, so
// a higher zone is never offered, stored or sent.
inline constexpr uint32_t kZonesWithoutDynamicZoning = 16;
constexpr uint32_t ZoneNumberLimit(bool dynamicZoning) {
  return dynamicZoning ? kZoneCount : kZonesWithoutDynamicZoning;
}
// The same for the settings record in use.
uint32_t ZoneNumberLimit();
// The first zone destination of a record (either group) above the station's
// zones, 0 when there is none. The editors and the hot keys refuse such a record.
uint32_t ZoneBeyondLimit(const ActivationRecord& rec);

// ---- Zone Setup (dialog 10000) -----------------------------------------------

// One line of the dialog's lists: "%03d %s" of the virtual number and the
// rtu.ini name.
std::u16string ZoneSiteLine(uint32_t actualRtu);
// The individual sites the dialog offers, in RTU order: RTUs 300..316 only in
// the extended numbering; out-of-service RTUs hidden when hideOutOfService.
std::vector<std::u16string> ZoneSiteLines(bool hideOutOfService);
// The member lines of zone z (slots 0..254 that are not empty).
std::vector<std::u16string> ZoneMemberLines(uint32_t zone);
// The leading decimal number of a line (its virtual number).
uint32_t ZoneLineNumber(std::u16string_view line);

// Adds the selected site lines to the member lines, skipping numbers already
// present. False (after adding what fitted) when the list reached 255 lines
// while lines were left: the caller shows "Zone Full".
bool AddZoneMemberLines(std::vector<std::u16string>& members, const std::vector<std::u16string>& selected);

// Stores a zone as the dialog holds it: re-reads zone.dat (created when
// missing) into the table, sets the zone's name (at most 255 characters), its
// members from the lines' virtual numbers (a number without an actual RTU is
// stored empty, which ends the list there), slots up to 254 cleared, and its
// group; writes the table back. False when zone.dat cannot be read or written,
// and ZoneTable is then left as it was.
bool StoreZone(uint32_t zone, std::u16string_view name, const std::vector<std::u16string>& memberLines, bool groupA);
// After a successful Save: a server station marks zone.dat changed for its
// client stations; a client station sends zone.dat to its server station.
void NoteZoneFileChanged();
