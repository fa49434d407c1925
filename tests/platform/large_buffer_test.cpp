#include "platform/large_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

using platform::TLargeAllocator;

// Small and large vectors, grown across the threshold and back: every allocation goes back
// the way it came (the sanitizer build checks the pairing), large ones on a huge-page border.
TEST(LargeBuffer, VectorsOfEverySizeHoldTheirElements) {
  for (const size_t count : {size_t(0), size_t(1), size_t(1000), size_t(600000), size_t(3000000)}) {
    SCOPED_TRACE(count);
    std::vector<int32_t, TLargeAllocator<int32_t>> numbers(count);
    std::iota(numbers.begin(), numbers.end(), 0);
    if (count * sizeof(int32_t) >= platform::kLargeBufferBytes) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(numbers.data()) % platform::kLargeBufferBytes, 0u);
    }
    numbers.push_back(-1);  // grows into a new allocation
    numbers.shrink_to_fit();
    ASSERT_EQ(numbers.size(), count + 1);
    for (size_t i = 0; i < count; i += 4099) EXPECT_EQ(numbers[i], int32_t(i));
    EXPECT_EQ(numbers.back(), -1);
  }
}
