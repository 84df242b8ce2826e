#pragma once
// Immutable, shared memory blocks that hold column data. A Buffer is either
// owned heap memory (64-byte aligned, so it can be viewed by vector code,
// Eigen maps and native model libraries) or a view into a memory-mapped file
// that stays mapped while any Buffer refers to it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace framekit {

inline constexpr size_t kBufferAlign = 64;

class Buffer {
public:
    // Uninitialised heap memory of `size` bytes, 64-byte aligned. The caller
    // fills it through mutable_data() before sharing it.
    static std::shared_ptr<Buffer> allocate(size_t size);
    // A copy of `size` bytes at `src`.
    static std::shared_ptr<Buffer> copy_of(const void* src, size_t size);
    // A view of [data, data + size) that keeps `owner` (for instance a
    // mapped file) alive.
    static std::shared_ptr<Buffer> view(std::shared_ptr<const void> owner, const void* data, size_t size);

    const std::byte* data() const { return data_; }
    std::byte* mutable_data() { return const_cast<std::byte*>(data_); }
    size_t size() const { return size_; }
    template <class T>
    const T* as() const { return reinterpret_cast<const T*>(data_); }
    template <class T>
    T* mutable_as() { return reinterpret_cast<T*>(mutable_data()); }
    template <class T>
    std::span<const T> span() const { return {as<T>(), size_ / sizeof(T)}; }
    bool is_view() const { return owner_ != nullptr; }

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer();

private:
    Buffer() = default;
    const std::byte* data_ = nullptr;
    size_t size_ = 0;
    bool owns_ = false;
    std::shared_ptr<const void> owner_;
};

using BufferPtr = std::shared_ptr<const Buffer>;

}  // namespace framekit
