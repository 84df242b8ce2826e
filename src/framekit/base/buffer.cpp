#include "framekit/base/buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace framekit {

namespace {

// 64-byte aligned memory of `size` bytes; `raw` is what std::free takes
// back. A small block (a few rows' column) is carved out of a plain malloc
// block larger by what malloc's own alignment leaves to make up, so that one
// row's column fits the allocator's fast bins: aligned_alloc splits and frees
// chunks around every block, which costs more than a row's whole column.
std::byte* allocate_aligned(size_t size, void*& raw) {
    // aligned_alloc needs a size that is a multiple of the alignment; a
    // zero-size buffer still gets a valid, distinct pointer.
    size_t rounded = (size + kBufferAlign - 1) / kBufferAlign * kBufferAlign;
    if (rounded == 0) rounded = kBufferAlign;
    constexpr size_t kSmall = 4096;
    if (rounded <= kSmall) {
        raw = std::malloc(rounded + kBufferAlign - alignof(std::max_align_t));
        if (!raw) throw std::bad_alloc();
        const auto at = (reinterpret_cast<uintptr_t>(raw) + kBufferAlign - 1) & ~uintptr_t(kBufferAlign - 1);
        return reinterpret_cast<std::byte*>(at);
    }
    // Large blocks are aligned to 2 MiB and asked to use huge pages: first
    // touch of fresh memory (page faults) otherwise dominates whole-column
    // operations on millions of rows.
    constexpr size_t kHuge = size_t(2) << 20;
    bool huge = rounded >= 2 * kHuge;
    if (huge) rounded = (rounded + kHuge - 1) / kHuge * kHuge;
    void* p = std::aligned_alloc(huge ? kHuge : kBufferAlign, rounded);
    if (!p) throw std::bad_alloc();
    if (huge) madvise(p, rounded, MADV_HUGEPAGE);
    raw = p;
    return static_cast<std::byte*>(p);
}

// Columns of a few rows are this small: their bytes share one block with the
// buffer and its reference counts.
constexpr size_t kInlineMax = 512;

// Hands out the shared pointer's block (control block and buffer) with
// `extra` bytes behind it, one malloc in all, and tells where those bytes
// begin.
template <class T>
struct TailAllocator {
    using value_type = T;
    size_t extra = 0;
    std::byte** tail = nullptr;

    TailAllocator(size_t e, std::byte** t) : extra(e), tail(t) {}
    template <class U>
    TailAllocator(const TailAllocator<U>& other) : extra(other.extra), tail(other.tail) {}

    T* allocate(size_t n) {
        const size_t head = n * sizeof(T);
        void* p = std::malloc(head + extra);
        if (!p) throw std::bad_alloc();
        if (tail) *tail = static_cast<std::byte*>(p) + head;
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U>
    bool operator==(const TailAllocator<U>& other) const {
        return extra == other.extra;
    }
};

}  // namespace

std::shared_ptr<Buffer> Buffer::allocate(size_t size) {
    if (size <= kInlineMax) {
        // Room for the bytes at 64-byte alignment behind the buffer (a
        // zero-size buffer still gets a valid, distinct pointer).
        const size_t rounded =
            std::max<size_t>((size + kBufferAlign - 1) / kBufferAlign * kBufferAlign, kBufferAlign);
        std::byte* tail = nullptr;
        auto b = std::allocate_shared<Buffer>(TailAllocator<Buffer>(rounded + kBufferAlign, &tail), Key{});
        const auto at = (reinterpret_cast<uintptr_t>(tail) + kBufferAlign - 1) & ~uintptr_t(kBufferAlign - 1);
        b->data_ = reinterpret_cast<std::byte*>(at);
        b->size_ = size;
        return b;
    }
    auto b = std::make_shared<Buffer>(Key{});
    b->data_ = allocate_aligned(size, b->raw_);
    b->size_ = size;
    b->owns_ = true;
    return b;
}

std::shared_ptr<Buffer> Buffer::copy_of(const void* src, size_t size) {
    auto b = allocate(size);
    if (size) std::memcpy(b->mutable_data(), src, size);
    return b;
}

std::shared_ptr<Buffer> Buffer::view(std::shared_ptr<const void> owner, const void* data, size_t size) {
    auto b = std::make_shared<Buffer>(Key{});
    b->data_ = static_cast<const std::byte*>(data);
    b->size_ = size;
    b->owner_ = std::move(owner);
    return b;
}

std::shared_ptr<Buffer> Buffer::deferred(size_t size, std::function<void(std::byte*)> fill) {
    auto b = std::make_shared<Buffer>(Key{});
    b->size_ = size;
    b->fill_ = std::make_unique<Fill>();
    b->fill_->fill = std::move(fill);
    b->pending_.store(true, std::memory_order_release);
    return b;
}

const std::byte* Buffer::fill_now() const {
    std::lock_guard lock(fill_->mutex);
    if (!pending_.load(std::memory_order_relaxed)) return data_;
    void* raw = nullptr;
    std::byte* at = allocate_aligned(size_, raw);
    std::unique_ptr<void, decltype(&std::free)> mem(raw, &std::free);
    fill_->fill(at);
    data_ = at;
    raw_ = mem.release();
    owns_ = true;
    // What the fill held (a mapped file, say) is released with it.
    fill_->fill = nullptr;
    pending_.store(false, std::memory_order_release);
    return data_;
}

Buffer::~Buffer() {
    if (owns_) std::free(raw_);
}

}  // namespace framekit
