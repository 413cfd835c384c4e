/*
 * Maps whole pages for the table plus one more, makes the extra page inaccessible and places the
 * table against it.
 */
#include "platform/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

void* MapZeroedPages(size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t body = (bytes + page - 1) / page * page;
  void* base = mmap(nullptr, body + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) {
    std::fprintf(stderr, "ossary: cannot map %zu bytes for a table\n", bytes);
    std::abort();
  }
  char* guard = static_cast<char*>(base) + body;
  mprotect(guard, page, PROT_NONE);
  // The table ends as near the guard page as its alignment allows.
  const size_t offset = (body - bytes) / 64 * 64;
  // With 4096-byte pages, 7000 bytes give a body of 8192 and an offset of 1152, which ends 40
  // bytes short of the guard.
  return static_cast<char*>(base) + offset;
}

}  // namespace platform
