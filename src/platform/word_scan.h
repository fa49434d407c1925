// Tests on eight bytes at once for the per-field hot paths (text conversion, escaping): a
// 64-bit word loaded from unaligned memory, and masks that have the high bit set in the bytes
// that match. The lowest set bit of a mask marks the first match exactly (a match can set
// false bits only above itself), so FirstMatch gives the first matching byte's index.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform {

static_assert(std::endian::native == std::endian::little, "word scans assume little-endian");

constexpr uint64_t kEveryByte = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline uint64_t LoadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// High bit set in (at least the first of) the bytes of `word` that are zero.
inline uint64_t ZeroBytes(uint64_t word) {
  return (word - kEveryByte) & ~word & kHighBits;
}
inline uint64_t BytesEqual(uint64_t word, uint8_t c) {
  return ZeroBytes(word ^ (kEveryByte * c));
}
// High bit set in (at least the first of) the bytes that are not '0'..'9'. A byte below '0'
// borrows and one far above it carries, but only into the bytes after it.
inline uint64_t NonDigitBytes(uint64_t word) {
  const uint64_t values = word - kEveryByte * '0';
  return ((values + kEveryByte * 0x76) | values) & kHighBits;
}
inline bool IsAscii(uint64_t word) {
  return (word & kHighBits) == 0;
}
// Index of the first matching byte of a nonzero mask (or of the first nonzero byte).
inline size_t FirstMatch(uint64_t mask) {
  return static_cast<size_t>(std::countr_zero(mask)) / 8;
}

// The 1..8 bytes [p, end) at the low end of a word, zeros above. `begin` is the start of
// the text: when it lies eight bytes or more before `end`, one load ending at `end` does.
inline uint64_t LoadTail(const char* begin, const char* p, const char* end) {
  const auto count = static_cast<size_t>(end - p);
  if (end - begin >= 8) return LoadWord(end - 8) >> (8 * (8 - count));
  uint64_t word = 0;
  std::memcpy(&word, p, count);
  return word;
}

// The length of text[0, length) without its trailing blanks, a word at a time from the end
// (the blanks of a fixed-width field are often more than its text).
inline size_t TrimmedLength(const char* text, size_t length) {
  constexpr uint64_t kBlanks = kEveryByte * ' ';
  for (; length >= 8; length -= 8)
    if (const uint64_t other = LoadWord(text + length - 8) ^ kBlanks)
      return length - static_cast<size_t>(std::countl_zero(other)) / 8;
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

// Index of the first byte `c` in text[0, length), or `length` when there is none.
inline size_t FindByte(const char* text, size_t length, uint8_t c) {
  size_t i = 0;
  for (; i + 8 <= length; i += 8)
    if (const uint64_t mask = BytesEqual(LoadWord(text + i), c)) return i + FirstMatch(mask);
  while (i < length && static_cast<uint8_t>(text[i]) != c) ++i;
  return i;
}

// Index of the first special byte of `text`, or text.size() when there is none;
// `specialBits` and `isSpecial` as for CopyEscaped below. A text of eight bytes or more ends
// with one word that overlaps the last whole one: the bytes looked at twice matched nothing
// the first time, so the lowest set bit is still the first special byte.
template <class SpecialBits, class IsSpecial>
size_t FindSpecial(std::string_view text, const SpecialBits& specialBits,
                   const IsSpecial& isSpecial) {
  const char* const source = text.data();
  const size_t size = text.size();
  if (size < 8) {
    size_t i = 0;
    while (i < size && !isSpecial(source[i])) ++i;
    return i;
  }
  size_t i = 0;
  for (; i + 8 <= size; i += 8)
    if (const uint64_t mask = specialBits(LoadWord(source + i))) return i + FirstMatch(mask);
  if (i == size) return size;
  const uint64_t mask = specialBits(LoadWord(source + size - 8));
  return mask == 0 ? size : size - 8 + FirstMatch(mask);
}

// Copies `text` to `dest` and returns the end of what it wrote: runs without a special byte
// eight bytes at a time (`specialBits(word)` marks the special bytes of a word as above), each
// special byte written by `escape(c, dest)`, which advances `dest`. `isSpecial(c)` tells the
// bytes of the tail that no whole word holds. `dest` needs room for the escaped text and
// eight bytes more: a word is copied before it is looked at.
template <class SpecialBits, class IsSpecial, class Escape>
char* CopyEscaped(std::string_view text, char* dest, const SpecialBits& specialBits,
                  const IsSpecial& isSpecial, const Escape& escape) {
  const char* const source = text.data();
  const size_t size = text.size();
  size_t i = 0;
  while (i + 8 <= size) {
    const uint64_t word = LoadWord(source + i);
    std::memcpy(dest, source + i, 8);
    const uint64_t mask = specialBits(word);
    if (mask == 0) {
      dest += 8;
      i += 8;
      continue;
    }
    const size_t plain = FirstMatch(mask);
    dest += plain;
    i += plain;
    escape(source[i++], dest);
  }
  for (; i < size; ++i) {
    if (isSpecial(source[i]))
      escape(source[i], dest);
    else
      *dest++ = source[i];
  }
  return dest;
}

}  // namespace platform
