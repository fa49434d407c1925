// Copies of index pages, kept so that searches which come back to a page (the upper levels of
// a tree above all) need not read it again. Direct-mapped by page number (the block number
// over the blocks a page takes): a page may push out the one that shares its slot. The index file
// keeps it only while no other process can write the file, fills it from whole pages read and
// written (but for those it reads through the file's mapping instead), and forgets what a
// failed write or a cut of the file may have made stale. Slots are allocated 2 MB at a time
// as they are first used (in huge pages where the system allows: filling the cache then takes
// few page faults), so a small file takes little memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace dbf {

class TPageCache {
 public:
  // Holds up to `slots` pages of `pageSize` bytes, each `blocksPerPage` blocks of the file;
  // forgets everything held.
  void Reset(int32_t pageSize, int32_t slots, int32_t blocksPerPage);
  void Clear();
  // Copies the page at `block` into `buffer` (pageSize bytes) when held.
  bool Get(int32_t block, uint8_t* buffer);
  // The bytes held of the page at `block` (pageSize), valid until the cache next changes;
  // nullptr when not held.
  const uint8_t* Find(int32_t block);
  void Put(int32_t block, const uint8_t* buffer);
  void Forget(int32_t block);

 private:
  static constexpr size_t kSegmentBytes = size_t(2) << 20;
  // Frees a segment's memory (platform::FreeLarge).
  struct TSegmentFree {
    void operator()(uint8_t* segment) const;
  };
  size_t SlotOf(int32_t block) const {
    return static_cast<uint32_t>(block) / FBlocksPerPage % FBlocks.size();
  }
  // The bytes of a slot; its segment is allocated when `allocate` is set and it has none.
  uint8_t* SlotBytes(size_t slot, bool allocate);
  int32_t FPageSize = 0;
  uint32_t FBlocksPerPage = 1;
  size_t FSlotsPerSegment = 1;
  std::vector<int32_t> FBlocks;  // the block each slot holds, -1 none
  size_t FHeld = 0;              // slots that hold a block
  std::vector<std::unique_ptr<uint8_t, TSegmentFree>> FSegments;
};

}  // namespace dbf
