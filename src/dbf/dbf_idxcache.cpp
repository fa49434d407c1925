/*
 * Direct-mapped page cache: block b lives in slot b mod the slot count, and FBlocks records which
 * block each slot holds, so Get copies a page out only on an exact match. Put overwrites whatever
 * shared the slot, while Forget and Clear only mark slots empty. A non-positive size or slot count
 * leaves no slots, so every call does nothing.
 */
#include "dbf/dbf_idxcache.h"

#include <algorithm>
#include <cstring>

namespace dbf {

void TPageCache::Reset(int32_t pageSize, int32_t slots) {
  FPageSize = pageSize > 0 && slots > 0 ? pageSize : 0;
  FBlocks.assign(FPageSize > 0 ? static_cast<size_t>(slots) : 0, -1);
  // Not value-initialised: the pages of a large allocation are taken when first written.
  FBytes.reset(FPageSize > 0 ? new uint8_t[FBlocks.size() * size_t(FPageSize)] : nullptr);
}

void TPageCache::Clear() {
  std::fill(FBlocks.begin(), FBlocks.end(), -1);
}

bool TPageCache::Get(int32_t block, uint8_t* buffer) const {
  if (FBlocks.empty() || block < 0) return false;
  const size_t slot = SlotOf(block);
  // With 8 slots, blocks 3 and 11 share slot 3, so asking for 11 while 3 is held misses.
  if (FBlocks[slot] != block) return false;
  std::memcpy(buffer, SlotBytes(slot), static_cast<size_t>(FPageSize));
  return true;
}

void TPageCache::Put(int32_t block, const uint8_t* buffer) {
  if (FBlocks.empty() || block < 0) return;
  const size_t slot = SlotOf(block);
  std::memcpy(SlotBytes(slot), buffer, static_cast<size_t>(FPageSize));
  FBlocks[slot] = block;
}

void TPageCache::Forget(int32_t block) {
  if (FBlocks.empty() || block < 0) return;
  const size_t slot = SlotOf(block);
  if (FBlocks[slot] == block) FBlocks[slot] = -1;
}

}  // namespace dbf
