// Copies of index pages, kept so that searches which come back to a page (the upper levels of
// a tree above all) need not read it again. Direct-mapped by block number: a page may push out
// the one that shares its slot. The index file keeps it only while no other process can write
// the file, fills it from whole pages read and written, and forgets what a failed write or a
// cut of the file may have made stale. The slots lie in one allocation that is reserved, not
// filled, so memory is taken only as slots are used.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace dbf {

class TPageCache {
 public:
  // Holds up to `slots` pages of `pageSize` bytes; forgets everything held.
  void Reset(int32_t pageSize, int32_t slots);
  void Clear();
  // Copies the page at `block` into `buffer` (pageSize bytes) when held.
  bool Get(int32_t block, uint8_t* buffer) const;
  void Put(int32_t block, const uint8_t* buffer);
  void Forget(int32_t block);

 private:
  size_t SlotOf(int32_t block) const { return static_cast<uint32_t>(block) % FBlocks.size(); }
  uint8_t* SlotBytes(size_t slot) const { return FBytes.get() + slot * size_t(FPageSize); }
  int32_t FPageSize = 0;
  std::vector<int32_t> FBlocks;  // the block each slot holds, -1 none
  std::unique_ptr<uint8_t[]> FBytes;
};

}  // namespace dbf
