#include "framekit/base/buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace framekit {
namespace {

// Owned memory of every size class (small ones share a block with the
// buffer, larger ones have their own): 64-byte aligned, writable up to the
// next multiple of 64, never overlapping another buffer, and its bytes kept
// while buffers around it come and go.
TEST(Buffer, AllocatedMemoryIsAlignedAndItsOwn) {
    for (size_t size : {0, 1, 7, 63, 64, 65, 511, 512, 513, 4096, 5000}) {
        SCOPED_TRACE(size);
        const size_t rounded =
            size == 0 ? kBufferAlign : (size + kBufferAlign - 1) / kBufferAlign * kBufferAlign;
        std::vector<std::shared_ptr<Buffer>> kept;
        for (int i = 0; i < 8; ++i) {
            auto b = Buffer::allocate(size);
            EXPECT_EQ(b->size(), size);
            EXPECT_FALSE(b->is_view());
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b->data()) % kBufferAlign, 0u);
            std::memset(b->mutable_data(), 0x40 + i, rounded);
            auto passing = Buffer::allocate(size);  // made and dropped between the kept ones
            std::memset(passing->mutable_data(), 0xFF, rounded);
            kept.push_back(std::move(b));
        }
        for (int i = 0; i < 8; ++i) {
            const std::byte* d = kept[i]->data();
            for (size_t j = 0; j < rounded; ++j) {
                ASSERT_EQ(d[j], std::byte(0x40 + i)) << i << " at " << j;
            }
        }
        auto copy = Buffer::copy_of(kept[3]->data(), size);
        if (size) {
            EXPECT_EQ(std::memcmp(copy->data(), kept[3]->data(), size), 0);
        }
    }
}

}  // namespace
}  // namespace framekit
