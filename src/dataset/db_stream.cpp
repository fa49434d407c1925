/*
 * ReadAll and Assign work on any stream through its virtual Read, Write and SetSize, while
 * TMemoryStream keeps its bytes in a std::string and moves the FPosition the base class holds.
 */
#include "dataset/db_stream.h"

#include <algorithm>
#include <cstring>

namespace db {

std::string TStream::ReadAll() {
  std::string bytes(static_cast<size_t>(Size()), '\0');
  const int64_t saved = FPosition;
  FPosition = 0;
  // Read may return fewer bytes than Size, so the string is cut to what came back before the saved
  // position is put back.
  bytes.resize(static_cast<size_t>(Read(bytes.data(), static_cast<int64_t>(bytes.size()))));
  FPosition = saved;
  return bytes;
}

void TStream::Assign(std::string_view bytes) {
  SetSize(0);
  FPosition = 0;
  Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // A position past the end, which SetPosition allows, gives zero available, not a negative count.
  const int64_t available = std::max<int64_t>(0, Size() - FPosition);
  const int64_t got = std::clamp<int64_t>(count, 0, available);
  if (got > 0) std::memcpy(buffer, FMemory.data() + FPosition, static_cast<size_t>(got));
  FPosition += got;
  return got;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const size_t end = static_cast<size_t>(FPosition + count);
  // Writing past the end fills the gap before the position with zero bytes.
  if (end > FMemory.size()) FMemory.resize(end, '\0');
  std::memcpy(FMemory.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition += count;
  return count;
}

void TMemoryStream::SetSize(int64_t size) {
  FMemory.resize(static_cast<size_t>(std::max<int64_t>(0, size)), '\0');
  FPosition = std::min(FPosition, Size());
}

void TMemoryStream::Clear() {
  FMemory.clear();
  FPosition = 0;
}

}  // namespace db
