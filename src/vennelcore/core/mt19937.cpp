#include "vennelcore/core/mt19937.h"

#include <algorithm>
#include <string>

#include "vennelcore/core/errors.h"

namespace vennelcore::core {

namespace {
constexpr int kShift = 397;
constexpr std::uint32_t kMatrixA = 0x9908b0dfU;
constexpr std::uint32_t kUpperMask = 0x80000000U;
constexpr std::uint32_t kLowerMask = 0x7fffffffU;

// A raw state's position: how many of its words are drawn.
void check_state_pos(int pos) {
  if (pos < 0 || pos > Mt19937::kStateSize)
    throw ValueError("generator state position must be in [0, 624], got " + std::to_string(pos));
}
}  // namespace

Mt19937::Mt19937(const Mt19937& other)
    : key_(other.key_), pos_(other.pos_), shared_(other.shared_), next_(other.next_) {
  words_ = shared_ ? shared_->data() : key_.data();
}

Mt19937& Mt19937::operator=(const Mt19937& other) {
  if (this == &other) return *this;
  key_ = other.key_;
  pos_ = other.pos_;
  shared_ = other.shared_;
  next_ = other.next_;
  words_ = shared_ ? shared_->data() : key_.data();
  return *this;
}

void Mt19937::own_words() {
  if (shared_) {
    key_ = *shared_;
    shared_.reset();
  }
  words_ = key_.data();
}

void Mt19937::init_genrand(std::uint32_t seed) {
  next_.reset();
  shared_.reset();
  words_ = key_.data();
  key_[0] = seed;
  for (int i = 1; i < kStateSize; ++i) {
    const std::uint32_t prev = key_[static_cast<std::size_t>(i - 1)];
    key_[static_cast<std::size_t>(i)] = 1812433253U * (prev ^ (prev >> 30)) + static_cast<std::uint32_t>(i);
  }
  pos_ = kStateSize;
}

void Mt19937::init_by_array(std::span<const std::uint32_t> init_key) {
  static constexpr std::uint32_t kZero[1] = {0};
  if (init_key.empty()) init_key = kZero;
  init_genrand(19650218U);
  auto& mt = key_;
  const auto length = static_cast<int>(init_key.size());
  int i = 1;
  int j = 0;
  for (int k = std::max(kStateSize, length); k > 0; --k) {
    const std::uint32_t prev = mt[static_cast<std::size_t>(i - 1)];
    mt[static_cast<std::size_t>(i)] = (mt[static_cast<std::size_t>(i)] ^ ((prev ^ (prev >> 30)) * 1664525U)) +
                                      init_key[static_cast<std::size_t>(j)] + static_cast<std::uint32_t>(j);
    ++i;
    ++j;
    if (i >= kStateSize) {
      mt[0] = mt[kStateSize - 1];
      i = 1;
    }
    if (j >= length) j = 0;
  }
  for (int k = kStateSize - 1; k > 0; --k) {
    const std::uint32_t prev = mt[static_cast<std::size_t>(i - 1)];
    mt[static_cast<std::size_t>(i)] =
        (mt[static_cast<std::size_t>(i)] ^ ((prev ^ (prev >> 30)) * 1566083941U)) -
        static_cast<std::uint32_t>(i);
    ++i;
    if (i >= kStateSize) {
      mt[0] = mt[kStateSize - 1];
      i = 1;
    }
  }
  mt[0] = 0x80000000U;
  pos_ = kStateSize;
}

void Mt19937::regenerate() {
  if (next_) {
    shared_ = std::move(next_);
    words_ = shared_->data();
  } else {
    own_words();
    regenerate_key(key_);
  }
  pos_ = 0;
}

Mt19937::Key Mt19937::regenerated(const Key& key) {
  Key out = key;
  regenerate_key(out);
  return out;
}

void Mt19937::regenerate_key(Key& mt) {
  int kk = 0;
  for (; kk < kStateSize - kShift; ++kk) {
    const std::uint32_t y =
        (mt[static_cast<std::size_t>(kk)] & kUpperMask) | (mt[static_cast<std::size_t>(kk + 1)] & kLowerMask);
    mt[static_cast<std::size_t>(kk)] =
        mt[static_cast<std::size_t>(kk + kShift)] ^ (y >> 1) ^ ((y & 1U) ? kMatrixA : 0U);
  }
  for (; kk < kStateSize - 1; ++kk) {
    const std::uint32_t y =
        (mt[static_cast<std::size_t>(kk)] & kUpperMask) | (mt[static_cast<std::size_t>(kk + 1)] & kLowerMask);
    mt[static_cast<std::size_t>(kk)] =
        mt[static_cast<std::size_t>(kk + (kShift - kStateSize))] ^ (y >> 1) ^ ((y & 1U) ? kMatrixA : 0U);
  }
  const std::uint32_t y = (mt[kStateSize - 1] & kUpperMask) | (mt[0] & kLowerMask);
  mt[kStateSize - 1] = mt[kShift - 1] ^ (y >> 1) ^ ((y & 1U) ? kMatrixA : 0U);
}

void Mt19937::set_raw(const Key& key, int pos) {
  check_state_pos(pos);
  key_ = key;
  shared_.reset();
  words_ = key_.data();
  pos_ = pos;
  next_.reset();
}

void Mt19937::set_raw_shared(std::shared_ptr<const Key> key, int pos, std::shared_ptr<const Key> next) {
  check_state_pos(pos);
  shared_ = std::move(key);
  words_ = shared_->data();
  pos_ = pos;
  if (pos == kStateSize)
    next_ = std::move(next);
  else
    next_.reset();
}

}  // namespace vennelcore::core
