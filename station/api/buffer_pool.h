// Large working buffers shared by the threads that build and send documents
// (each REST connection may be served by another worker thread): the buffer
// given back last is the next one taken, so its pages are already in memory
// and a thread's first document does not fault in megabytes of fresh pages.
// At most kept buffers are kept; any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

template <typename T>
class BufferPool {
 public:
  explicit BufferPool(size_t kept) : kept_(kept) {}
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // A kept buffer (as it was given back), else a new default-initialised one.
  std::unique_ptr<T> Take() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<T> buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
      }
    }
    return std::unique_ptr<T>(new T);
  }
  void Give(std::unique_ptr<T> buffer) {
    if (buffer == nullptr) return;
    std::lock_guard<std::mutex> hold(mutex_);
    if (free_.size() < kept_) free_.push_back(std::move(buffer));
  }

 private:
  const size_t kept_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<T>> free_;
};

// A buffer taken from a pool for a scope, given back at its end.
template <typename T>
class PooledBuffer {
 public:
  explicit PooledBuffer(BufferPool<T>& pool) : pool_(pool), buffer_(pool.Take()) {}
  ~PooledBuffer() { pool_.Give(std::move(buffer_)); }
  PooledBuffer(const PooledBuffer&) = delete;
  PooledBuffer& operator=(const PooledBuffer&) = delete;
  T& operator*() const { return *buffer_; }
  T* operator->() const { return buffer_.get(); }

 private:
  BufferPool<T>& pool_;
  std::unique_ptr<T> buffer_;
};
