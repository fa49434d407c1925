#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace platform {

void* AllocateLarge(size_t bytes) {
  if (bytes < kLargeBufferBytes) return ::operator new(bytes);
  // aligned_alloc wants a multiple of the alignment.
  const size_t rounded = (bytes + kLargeBufferBytes - 1) / kLargeBufferBytes * kLargeBufferBytes;
  void* memory = std::aligned_alloc(kLargeBufferBytes, rounded);
  if (memory == nullptr) throw std::bad_alloc();
  // Only advice: where the kernel has no huge pages to give, the memory is ordinary.
  ::madvise(memory, rounded, MADV_HUGEPAGE);
  return memory;
}

void FreeLarge(void* memory, size_t bytes) noexcept {
  if (memory == nullptr) return;
  if (bytes < kLargeBufferBytes)
    ::operator delete(memory);
  else
    std::free(memory);
}

}  // namespace platform
