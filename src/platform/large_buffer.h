// Memory for buffers of many megabytes that are filled once and then read all over, such as a
// tag build's keys and sort items: handed out in huge pages where the kernel offers them on
// request (transparent huge pages in "madvise" mode, Debian's default). A million-key build
// touches some 150 MB; in 4 KiB pages that is tens of thousands of page faults and a TLB miss
// on almost every random access, which cost as much as the sort itself.
#pragma once

#include <cstddef>
#include <new>

namespace platform {

// Allocations of at least this many bytes are aligned to a huge page and marked for huge
// pages; smaller ones come from operator new as usual.
inline constexpr size_t kLargeBufferBytes = size_t(2) << 20;

void* AllocateLarge(size_t bytes);
void FreeLarge(void* memory, size_t bytes) noexcept;

// A standard allocator over AllocateLarge, for std::vector and the like.
template <class T>
struct TLargeAllocator {
  using value_type = T;
  TLargeAllocator() = default;
  template <class U>
  TLargeAllocator(const TLargeAllocator<U>&) noexcept {}
  T* allocate(size_t count) {
    if (count > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateLarge(count * sizeof(T)));
  }
  void deallocate(T* memory, size_t count) noexcept { FreeLarge(memory, count * sizeof(T)); }
  template <class U>
  bool operator==(const TLargeAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace platform
