// Byte streams as the dataset framework hands them out for blob fields: a stream with a
// position, and the memory stream most blob streams are. Positions and sizes are bytes; a
// stream is owned by whoever asked for it (TDataSet::CreateBlobStream hands over ownership).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace db {

class TStream {
 public:
  virtual ~TStream() = default;
  // Copies up to `count` bytes from the position on; returns how many, moving the position.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes `count` bytes at the position, growing the stream as needed.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Size() const = 0;
  // Cuts or grows (with zero bytes) the stream to `size`; the position stays, at most `size`.
  virtual void SetSize(int64_t size) = 0;
  int64_t Position() const { return FPosition; }
  void SetPosition(int64_t position) { FPosition = position < 0 ? 0 : position; }

  // The whole content, whatever the position.
  std::string ReadAll();
  // Replaces the content with `bytes` and leaves the position at its end.
  void Assign(std::string_view bytes);

 protected:
  int64_t FPosition = 0;
};

class TMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Size() const override { return static_cast<int64_t>(FMemory.size()); }
  void SetSize(int64_t size) override;
  void Clear();
  // The bytes themselves; valid until the next change.
  std::string& Memory() { return FMemory; }
  const std::string& Memory() const { return FMemory; }

 private:
  std::string FMemory;
};

}  // namespace db
