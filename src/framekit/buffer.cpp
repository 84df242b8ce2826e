#include "framekit/buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace framekit {

std::shared_ptr<Buffer> Buffer::allocate(size_t size) {
    std::shared_ptr<Buffer> b(new Buffer());
    // aligned_alloc needs a size that is a multiple of the alignment; a
    // zero-size buffer still gets a valid, distinct pointer.
    size_t rounded = (size + kBufferAlign - 1) / kBufferAlign * kBufferAlign;
    if (rounded == 0) rounded = kBufferAlign;
    void* p = std::aligned_alloc(kBufferAlign, rounded);
    if (!p) throw std::bad_alloc();
    b->data_ = static_cast<std::byte*>(p);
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
    std::shared_ptr<Buffer> b(new Buffer());
    b->data_ = static_cast<const std::byte*>(data);
    b->size_ = size;
    b->owner_ = std::move(owner);
    return b;
}

Buffer::~Buffer() {
    if (owns_) std::free(const_cast<std::byte*>(data_));
}

}  // namespace framekit
