#pragma once
// Uninitialised, move-only scratch arrays on framekit Buffers: whole-column
// temporaries skip the zero-fill of std::vector and get the huge-page
// allocation of large Buffers.
#include <cstddef>
#include <memory>
#include <span>

#include "framekit/base/buffer.h"

namespace framekit {

template <class T>
class PodArray {
public:
    PodArray() = default;
    explicit PodArray(size_t n) : buf_(Buffer::allocate(n * sizeof(T))), n_(n) {}
    PodArray(PodArray&&) noexcept = default;
    PodArray& operator=(PodArray&&) noexcept = default;
    PodArray(const PodArray&) = delete;
    PodArray& operator=(const PodArray&) = delete;

    T* data() { return buf_ ? buf_->mutable_as<T>() : nullptr; }
    const T* data() const { return buf_ ? buf_->as<T>() : nullptr; }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T* begin() { return data(); }
    T* end() { return data() + n_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + n_; }
    std::span<const T> span() const { return {data(), n_}; }
    void swap(PodArray& o) noexcept {
        buf_.swap(o.buf_);
        std::swap(n_, o.n_);
    }
    // Hands the memory over, e.g. as a column's buffer.
    std::shared_ptr<Buffer> release() && {
        n_ = 0;
        return std::move(buf_);
    }

private:
    std::shared_ptr<Buffer> buf_;
    size_t n_ = 0;
};

}  // namespace framekit
