// Memory for buffers of many megabytes that are filled once and then read all over, such as a
// tag build's keys and sort items or the index page cache: mapped as it is first touched, in
// huge pages where the kernel gives them on request (transparent huge pages in "madvise" mode,
// Debian's default). A million-key build touches some 150 MB; in 4 KiB pages that is tens of
// thousands of page faults and a TLB miss on almost every random access, which cost as much
// as the sort itself.
#pragma once

#include <cstddef>
#include <new>

namespace platform {

// Zero-filled memory of `bytes`, starting on a huge-page border; nullptr when the system has
// none to give. Freed with FreeLarge(memory, the same bytes).
void* AllocateLarge(size_t bytes);
void FreeLarge(void* memory, size_t bytes) noexcept;

// From this size on, TLargeAllocator takes its memory from AllocateLarge; smaller blocks come
// from operator new as usual.
inline constexpr size_t kLargeBufferBytes = size_t(2) << 20;

// A standard allocator for std::vector and the like whose size may reach many megabytes.
template <class T>
struct TLargeAllocator {
  using value_type = T;
  TLargeAllocator() = default;
  template <class U>
  TLargeAllocator(const TLargeAllocator<U>&) noexcept {}
  T* allocate(size_t count) {
    if (count > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = count * sizeof(T);
    if (bytes < kLargeBufferBytes) return static_cast<T*>(::operator new(bytes));
    void* memory = AllocateLarge(bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, size_t count) noexcept {
    const size_t bytes = count * sizeof(T);
    if (bytes < kLargeBufferBytes)
      ::operator delete(memory);
    else
      FreeLarge(memory, bytes);
  }
  template <class U>
  bool operator==(const TLargeAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace platform
