#include "dbf/component/dbf_blob.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "dbf/component/dbf.h"

namespace dbf {
namespace {

// What the framework holds: its own position, the shared content. Reads leave the content's
// position alone; writes move it to their end.
class TBlobHandle : public db::TStream {
 public:
  TBlobHandle(TDbfBlobStream& content, db::TBlobStreamMode mode)
      : FContent(*content.AddReference()), FMode(mode) {}
  ~TBlobHandle() override {
    // A destructor cannot report: a data link that fails while hearing that the field changed
    // misses that notice only; the content itself is stored at post all the same.
    try {
      FContent.Release(FMode);
    } catch (const std::exception&) {
    }
  }
  TBlobHandle(const TBlobHandle&) = delete;
  TBlobHandle& operator=(const TBlobHandle&) = delete;

  int64_t Read(void* buffer, int64_t count) override {
    const std::string& bytes = FContent.Memory();
    const int64_t available = std::max<int64_t>(0, static_cast<int64_t>(bytes.size()) - FPosition);
    const int64_t got = std::clamp<int64_t>(count, 0, available);
    if (got > 0) std::memcpy(buffer, bytes.data() + FPosition, static_cast<size_t>(got));
    FPosition += got;
    return got;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    FContent.SetPosition(FPosition);
    const int64_t written = FContent.Write(buffer, count);
    FPosition = FContent.Position();
    FContent.SetDirty(true);
    return written;
  }
  int64_t Size() const override { return FContent.Size(); }
  void SetSize(int64_t size) override {
    FContent.SetSize(size);
    FPosition = std::min(FPosition, FContent.Size());
    FContent.SetDirty(true);
  }

 private:
  TDbfBlobStream& FContent;
  db::TBlobStreamMode FMode;
};

}  // namespace

void TDbfBlobStream::Release(db::TBlobStreamMode handleMode) {
  if (--FRefCount == 0) {
    delete this;
    return;
  }
  if (handleMode == db::bmWrite && FOwner && FField) FOwner->BlobChanged(*FField);
}

void TDbfBlobStream::SetMode(db::TBlobStreamMode mode) {
  FMode = mode;
  if (mode == db::bmWrite) FDirty = true;
}

std::unique_ptr<db::TStream> TDbfBlobStream::NewHandle(db::TBlobStreamMode mode) {
  return std::make_unique<TBlobHandle>(*this, mode);
}

}  // namespace dbf
