#pragma once
// The characters of one text column within one chunk of a CSV read
// (internal to the CSV reader): in a region of a buffer that the read's
// chunks share, given to the chunk before it is parsed, so that the text of
// the whole column ends up in one buffer without a copy; or, without a
// region or once the region is full, in memory of its own.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace framekit::csv {

class TextBuf {
  public:
    size_t size() const { return region_ ? size_ : own_.size(); }
    bool empty() const { return size() == 0; }
    const char* data() const { return region_ ? region_ : own_.data(); }
    // Whether the text is in the region given by attach().
    bool in_region() const { return region_ != nullptr; }

    // Writes into [at, at + cap) from now on; the text held so far (if
    // any) is dropped.
    void attach(char* at, size_t cap) {
        own_.clear();
        region_ = at;
        cap_ = cap;
        size_ = 0;
    }
    void clear() {
        if (region_)
            size_ = 0;
        else
            own_.clear();
    }
    void append(const char* p, size_t n) {
        if (region_) {
            if (size_ + n <= cap_) {
                std::memcpy(region_ + size_, p, n);
                size_ += n;
                return;
            }
            spill(n);
        }
        own_.append(p, n);
    }
    void append(std::string_view s) { append(s.data(), s.size()); }
    // Cuts the text back to its first n bytes (n at most size()).
    void shrink_to(size_t n) {
        if (region_)
            size_ = std::min(size_, n);
        else
            own_.resize(std::min(own_.size(), n));
    }
    // Room for n bytes in memory of its own (nothing for a region).
    void reserve(size_t n) {
        if (!region_) own_.reserve(n);
    }
    // Gives the memory of its own back and leaves the region.
    void release() {
        region_ = nullptr;
        cap_ = size_ = 0;
        std::string().swap(own_);
    }
    // The text held in memory of its own (not in a region), moved out.
    std::string take_own() { return region_ ? std::string() : std::move(own_); }

  private:
    // Moves the text out of a full region into memory of its own, with
    // room for n more bytes.
    void spill(size_t n) {
        own_.reserve(std::max(size_ + n, 2 * cap_));
        own_.assign(region_, size_);
        region_ = nullptr;
        cap_ = size_ = 0;
    }

    char* region_ = nullptr;
    size_t cap_ = 0;
    size_t size_ = 0;
    std::string own_;
};

}  // namespace framekit::csv
