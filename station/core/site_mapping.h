// Site number mapping: every RTU has an actual number (its record index + 1,
// used internally and on the link) and a virtual number (shown to operators).
// mapping.dat holds, for actual site n = 1..512, the virtual number as three
// ASCII digits at offset 3 x (n - 1); without a readable mapping the
// numbers map to themselves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kSiteMappingSize = 1536;

// The client station's copy of the server station's mapping.dat, which the
// control-station link replaces when exactly 1,536 bytes arrive. Until then it
// holds the identity mapping.
extern std::array<uint8_t, kSiteMappingSize> SiteMappingMirror;

// Writes the virtual number of an actual site number text into out (4 bytes):
// the empty text for a number outside 1..512. Without a readable mapping the
// input comes back unchanged (cut to 3 characters).
void GetVirtualSiteNumber(const char* actual, char* out);
// The same with a mapping already loaded (LoadSiteMapping's table, or null
// when none was readable), for callers that label many sites at a time.
void VirtualSiteNumberIn(const uint8_t* mapping, const char* actual, char* out);
// Writes the lowest actual number ("%03u") that carries the virtual number
// into out (4 bytes), or the empty text when none does; rewrites the virtual
// number text (4 bytes) in place as "%03u". A text that is not a number from
// 1 to 999 gives the empty text and stays as it is.
void GetActualSiteNumber(char* out, char* virtualNumber);
// The same with a mapping already loaded (null when none was readable).
void ActualSiteNumberIn(const uint8_t* mapping, char* out, char* virtualNumber);

// The table of mapping.dat as the Site Number Mapping dialog edits it: entry
// a - 1 holds the three characters of actual site a's virtual number.
using SiteMappingTable = std::array<uint8_t, kSiteMappingSize>;

// The mapping GetVirtualSiteNumber uses, read once (the client station's copy,
// or mapping.dat read whole): false when none is readable (numbers then map to
// themselves), for callers that label many sites at a time.
bool LoadSiteMapping(SiteMappingTable& table);

// Every site mapped to itself ("%03u" of the actual number).
SiteMappingTable IdentitySiteMapping();
// Reads mapping.dat of the data folder (server station); false when it cannot
// be opened. Entries a short file lacks keep the identity, so that a Save
// makes the file whole again.
bool ReadSiteMappingFile(SiteMappingTable& table);
// Writes the whole table over mapping.dat in place; false when the file does
// not exist or the write failed (the file is then as it was).
bool WriteSiteMappingFile(const SiteMappingTable& table);
// Sets actual site's (1..512) virtual number (1..999) as "%03u"; false, with
// the table unchanged, for numbers outside those ranges.
bool SetVirtualSiteNumber(SiteMappingTable& table, uint32_t actual, uint32_t virtualNumber);
// The dialog's row of actual site (1..512): "%03u" of the actual number, five
// blanks and the entry's three characters.
std::string SiteMappingRowText(const SiteMappingTable& table, uint32_t actual);
