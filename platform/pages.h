// Zero-filled tables in mappings of their own, for the station's large fixed
// tables of plain records (the RTU mirror, the hot keys, the UI texts). Their
// pages cost nothing until written, like the data segment; unlike it, the
// sanitizer build's leak checker does not scan them at every exit (it scans
// the data segment word by word, which took most of a test process's run).
// The table ends at an inaccessible page, so a write past its end faults.
// Never freed. Only for tables that hold no pointers to heap memory.
#pragma once

#include <cstddef>
#include <type_traits>

namespace platform {

// bytes zeroed bytes aligned to 64, ending at a guard page; aborts when the
// mapping fails (it is made at start-up, before anything could be lost).
void* MapZeroedPages(size_t bytes);

// One T in such a mapping, zeroed: T must be a plain record (or an array of them).
template <typename T>
T& ZeroedTable() {
  static_assert(std::is_trivially_default_constructible_v<std::remove_all_extents_t<T>> &&
                    std::is_trivially_destructible_v<std::remove_all_extents_t<T>>,
                "a zeroed table holds plain records only");
  return *static_cast<T*>(MapZeroedPages(sizeof(T)));
}

}  // namespace platform
