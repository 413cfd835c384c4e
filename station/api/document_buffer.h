// A document buffer of 5,000,000 UTF-16 units of address space, mapped once
// and used for one document after another (a REST reply, a pushed event).
// Pages are taken only as a document fills them; after a document beyond the
// first four megabytes (an RTU document of 512 RTUs is about three) those
// beyond are given back, so a kept buffer holds little more than a usual
// document. One thread at a time.
#pragma once

#include <sys/mman.h>

#include <cstddef>

#include "station/api/api_document.h"  // kApiDocumentBytes

class DocumentBuffer {
 public:
  DocumentBuffer() = default;
  ~DocumentBuffer() {
    if (data_ != nullptr) ::munmap(data_, kApiDocumentBytes);
  }
  DocumentBuffer(const DocumentBuffer&) = delete;
  DocumentBuffer& operator=(const DocumentBuffer&) = delete;

  // The buffer with an empty text; null when it cannot be mapped.
  char16_t* Take() {
    if (data_ == nullptr) {
      void* p = ::mmap(nullptr, kApiDocumentBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) return nullptr;
      data_ = static_cast<char16_t*>(p);
    }
    data_[0] = u'\0';
    return data_;
  }
  // The document of units units is done with.
  void Release(size_t units) {
    constexpr size_t kKeep = 4 << 20;
    if (data_ != nullptr && units * sizeof(char16_t) > kKeep)
      ::madvise(reinterpret_cast<char*>(data_) + kKeep, kApiDocumentBytes - kKeep, MADV_DONTNEED);
  }

 private:
  char16_t* data_ = nullptr;
};
