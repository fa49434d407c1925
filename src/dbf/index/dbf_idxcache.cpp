/*
 * A direct-mapped cache of whole pages. Put copies a page into the slot that SlotOf picks, and
 * Find and Get return it only while that slot still records the same block. Forget and Clear mark
 * slots empty without freeing memory. Segment memory is allocated through SlotBytes on first use.
 */
#include "dbf/index/dbf_idxcache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/large_buffer.h"

namespace dbf {

void TPageCache::Reset(int32_t pageSize, int32_t slots, int32_t blocksPerPage) {
  // A zero page size leaves FBlocks empty, so Put returns at once. For example, Reset(4096, 0, 8)
  // holds nothing.
  FPageSize = pageSize > 0 && slots > 0 ? pageSize : 0;
  FBlocksPerPage = static_cast<uint32_t>(std::max(blocksPerPage, 1));
  FBlocks.assign(FPageSize > 0 ? static_cast<size_t>(slots) : 0, -1);
  FHeld = 0;
  // For example, 4096-byte pages give 512 slots a segment, so 1000 slots need two segments.
  FSlotsPerSegment = FPageSize > 0 ? std::max<size_t>(1, kSegmentBytes / size_t(FPageSize)) : 1;
  FSegments.clear();
  FSegments.resize((FBlocks.size() + FSlotsPerSegment - 1) / FSlotsPerSegment);
}

void TPageCache::Clear() {
  if (FHeld > 0) std::fill(FBlocks.begin(), FBlocks.end(), -1);
  FHeld = 0;
}

void TPageCache::TSegmentFree::operator()(uint8_t* segment) const {
  platform::FreeLarge(segment, kSegmentBytes);
}

uint8_t* TPageCache::SlotBytes(size_t slot, bool allocate) {
  std::unique_ptr<uint8_t, TSegmentFree>& segment = FSegments[slot / FSlotsPerSegment];
  if (!segment) {
    if (!allocate) return nullptr;
    // A slot is read only after a whole page was put there: what the system gives (zeros,
    // backed as it is touched) needs no filling first.
    segment.reset(static_cast<uint8_t*>(platform::AllocateLarge(kSegmentBytes)));
    if (!segment) throw std::bad_alloc();
  }
  // With 512 slots a segment, slot 513 lies in segment 1, 4096 bytes in.
  return segment.get() + slot % FSlotsPerSegment * size_t(FPageSize);
}

bool TPageCache::Get(int32_t block, uint8_t* buffer) {
  const uint8_t* held = Find(block);
  if (held == nullptr) return false;
  std::memcpy(buffer, held, static_cast<size_t>(FPageSize));
  return true;
}

const uint8_t* TPageCache::Find(int32_t block) {
  // FHeld is 0 whenever FBlocks is empty, so SlotOf never takes a modulo by zero.
  if (FHeld == 0 || block < 0) return nullptr;
  const size_t slot = SlotOf(block);
  return FBlocks[slot] == block ? SlotBytes(slot, true) : nullptr;
}

void TPageCache::Put(int32_t block, const uint8_t* buffer) {
  if (FBlocks.empty() || block < 0) return;
  const size_t slot = SlotOf(block);
  std::memcpy(SlotBytes(slot, true), buffer, static_cast<size_t>(FPageSize));
  // Only a slot that was empty adds to FHeld; replacing another block keeps the count.
  if (FBlocks[slot] < 0) ++FHeld;
  FBlocks[slot] = block;
}

void TPageCache::Forget(int32_t block) {
  if (FHeld == 0 || block < 0) return;
  const size_t slot = SlotOf(block);
  if (FBlocks[slot] != block) return;
  FBlocks[slot] = -1;
  --FHeld;
}

}  // namespace dbf
