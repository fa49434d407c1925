#include "export/page_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/exceptions.h"
#include "platform/word_scan.h"

namespace exporter {
namespace {

// Non-zero when one of the eight bytes is special: " and & are the bytes b with (b | 4) ==
// '&', < and > those with (b | 2) == '>'. The lowest set bit marks the first special byte
// exactly (a borrow only sets bits above a true match).
uint64_t SpecialBits(uint64_t word) {
  using platform::kEveryByte;
  return platform::BytesEqual(word | kEveryByte * 0x04, '&') |
         platform::BytesEqual(word | kEveryByte * 0x02, '>') | platform::ZeroBytes(word);
}

// Per byte: its entity's length and text; 0 for a byte written as it is. The characters HTML
// writes as entities, and the zero byte, which it does not allow (U+FFFD, the replacement
// character, instead).
struct TEntity {
  uint8_t Length;
  char Text[7];
};
constexpr std::array<TEntity, 256> kEntities = [] {
  std::array<TEntity, 256> entities{};
  entities[0] = {3, {'\xEF', '\xBF', '\xBD'}};
  entities['&'] = {5, {'&', 'a', 'm', 'p', ';'}};
  entities['<'] = {4, {'&', 'l', 't', ';'}};
  entities['>'] = {4, {'&', 'g', 't', ';'}};
  entities['"'] = {6, {'&', 'q', 'u', 'o', 't', ';'}};
  return entities;
}();

bool IsSpecial(char c) {
  return kEntities[static_cast<unsigned char>(c)].Length != 0;
}

// Writes all of `text`; 0, or the errno of the failure (a write that stores nothing counts
// as a full disk).
int WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 ? errno : ENOSPC;
    }
  }
  return 0;
}

}  // namespace

TPageFile::TPageFile(const std::string& path) : FPath(path) {
  do {
    FFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (FFd < 0 && errno == EINTR);
  if (FFd < 0)
    throw platform::Exception(
        fmt::format("Cannot create file \"{}\". {}", path, std::strerror(errno)));
  FBuffer.Reserve(kBufferSize + kBufferSize / 4);  // a row's worth of room past the mark
}

TPageFile::TPageFile(int fd) : FFd(fd), FOwnsFd(false) {
  FBuffer.Reserve(kBufferSize + kBufferSize / 4);
}

TPageFile::~TPageFile() {
  StopWriter();
  if (FFd >= 0 && FOwnsFd) ::close(FFd);
}

void TPageFile::AppendEscaped(std::string_view text) {
  // A piece at a time, so that the room asked for stays small whatever the text's length;
  // eight bytes at a time where none needs an entity.
  constexpr size_t kPiece = 1 << 16;
  constexpr size_t kLongestEntity = 6;  // &quot;
  for (size_t at = 0; at < text.size(); at += kPiece) {
    const std::string_view piece = text.substr(at, kPiece);
    // 8 more for the word copies past the end of what is written.
    char* const begin = FBuffer.Reserve(piece.size() * kLongestEntity + 8);
    char* const dest =
        platform::CopyEscaped(piece, begin, SpecialBits, IsSpecial, [](char c, char*& out) {
          const TEntity& entity = kEntities[static_cast<unsigned char>(c)];
          std::memcpy(out, entity.Text, kLongestEntity);
          out += entity.Length;
        });
    FBuffer.Commit(static_cast<size_t>(dest - begin));
  }
}

void TPageFile::EscapeTail(size_t from) {
  const std::string_view tail = FBuffer.View(from);
  const size_t first = platform::FindSpecial(tail, SpecialBits, IsSpecial);
  if (first == tail.size()) return;
  // What comes before the first special byte stays where it is.
  FScratch.assign(tail.substr(first));
  FBuffer.Truncate(from + first);
  AppendEscaped(FScratch);
}

void TPageFile::Line(std::string_view text) {
  FBuffer.Append(text);
  FBuffer.Append("\r\n");
}

// Waits until the writer has finished what it was given; throws if that failed.
void TPageFile::WaitIdle(std::unique_lock<std::mutex>& lock) {
  FChanged.wait(lock, [this] { return !FPending; });
  if (FError != 0) Fail(FError);
}

void TPageFile::HandOver() {
  if (!FWriter.joinable()) {
    // The second buffer comes back to the caller as the one to fill: give it full size now
    // rather than growing it piece by piece.
    FWriting.Reserve(kBufferSize + kBufferSize / 4);
    FWriter = std::thread(&TPageFile::WriterLoop, this);
  }
  std::unique_lock<std::mutex> lock(FMutex);
  WaitIdle(lock);
  std::swap(FBuffer, FWriting);
  FPending = true;
  FChanged.notify_all();
}

void TPageFile::WriterLoop() {
  std::unique_lock<std::mutex> lock(FMutex);
  for (;;) {
    FChanged.wait(lock, [this] { return FPending || FStopping; });
    if (!FPending) return;
    lock.unlock();
    // Nothing is handed over after a failure: HandOver throws on it first.
    const int error = WriteAll(FFd, FWriting.View());
    lock.lock();
    FWriting.Clear();
    FError = error;
    FPending = false;
    FChanged.notify_all();
  }
}

void TPageFile::StopWriter() {
  if (!FWriter.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    FStopping = true;
  }
  FChanged.notify_all();
  FWriter.join();
}

void TPageFile::Close() {
  if (FWriter.joinable()) {
    std::unique_lock<std::mutex> lock(FMutex);
    WaitIdle(lock);
  }
  StopWriter();
  if (const int error = WriteAll(FFd, FBuffer.View())) Fail(error);
  FBuffer.Clear();
  const int fd = FFd;
  FFd = -1;
  if (FOwnsFd && ::close(fd) != 0 && errno != EINTR) Fail(errno);
}

void TPageFile::Fail(int error) const {
  if (!FOwnsFd)
    throw platform::Exception(fmt::format("cannot write the output: {}", std::strerror(error)));
  throw platform::Exception(
      fmt::format("Error while writing \"{}\". {}", FPath, std::strerror(error)));
}

}  // namespace exporter
