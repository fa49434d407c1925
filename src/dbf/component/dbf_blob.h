// The content of one memo or blob field of the table component, held between the memo file
// and the field objects: loaded once per memo, changed in memory while a record is edited,
// stored when the record is posted. The component keeps one per field until the table closes;
// every stream it hands out for that field is a handle (TStream, with a position of its own)
// onto the same content. Reference-counted: the component's slot and each handle hold one
// reference, and the last release frees it. The content's own position marks where the last
// write ended; what lies beyond it is dropped when the content is stored.
#pragma once

#include <cstdint>
#include <memory>

#include "dataset/db_fields.h"
#include "dataset/db_stream.h"
#include "dataset/db_types.h"

namespace dbf {

class TDbf;

class TDbfBlobStream : public db::TMemoryStream {
 public:
  // One reference: the component's slot.
  TDbfBlobStream(TDbf& owner, db::TField& field) : FOwner(&owner), FField(&field) {}

  TDbfBlobStream* AddReference() {
    ++FRefCount;
    return this;
  }
  // Drops one reference and frees the stream at the last. A handle that was asked for in
  // write mode tells the component, while it still holds the stream, that the field changed.
  void Release(db::TBlobStreamMode handleMode = db::bmRead);
  // The mode of the latest request; a write request makes the content dirty until it is
  // stored or forgotten.
  void SetMode(db::TBlobStreamMode mode);
  db::TBlobStreamMode Mode() const { return FMode; }
  // Drops the tie to the stored memo: the next request loads it again; changes are lost.
  void Forget() {
    FDirty = false;
    FMemoBlock = 0;
  }
  // The component closes: later releases tell nobody.
  void Detach() {
    FOwner = nullptr;
    FField = nullptr;
  }
  // A new handle onto this content, holding one more reference, at position 0.
  std::unique_ptr<db::TStream> NewHandle(db::TBlobStreamMode mode);

  // Changed since it was loaded or stored.
  bool Dirty() const { return FDirty; }
  void SetDirty(bool dirty) { FDirty = dirty; }
  // First block of the memo the content came from (or was stored as); 0 for none.
  int32_t MemoBlock() const { return FMemoBlock; }
  void SetMemoBlock(int32_t block) { FMemoBlock = block; }
  // Bytes of that memo as stored in the memo file (before any translation); 0 when the
  // content is new, so that storing it appends it to the memo file.
  int32_t ReadSize() const { return FReadSize; }
  void SetReadSize(int32_t size) { FReadSize = size; }
  int32_t RefCount() const { return FRefCount; }
  // The field the content belongs to; nullptr once the component has closed.
  db::TField* Field() const { return FField; }

 private:
  ~TDbfBlobStream() override = default;

  TDbf* FOwner;
  db::TField* FField;
  db::TBlobStreamMode FMode = db::bmRead;
  bool FDirty = false;
  int32_t FMemoBlock = 0;
  int32_t FReadSize = 0;
  int32_t FRefCount = 1;
};

}  // namespace dbf
