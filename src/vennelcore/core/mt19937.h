#pragma once
// The Mersenne Twister MT19937 with the two seeding routines of its reference
// implementation. Both NumPy's legacy generator and Python's `random` run on
// it, so reproducing their streams starts here.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace vennelcore::core {

class Mt19937 {
 public:
  static constexpr int kStateSize = 624;
  using Key = std::array<std::uint32_t, kStateSize>;

  Mt19937() { init_genrand(5489U); }

  // Reference `init_genrand`: one 32-bit seed.
  void init_genrand(std::uint32_t seed);
  // Reference `init_by_array`: a key of 32-bit words (empty keys are treated
  // as one zero word, as callers that seed from an integer zero do).
  void init_by_array(std::span<const std::uint32_t> key);

  // Next tempered 32-bit output.
  std::uint32_t next_uint32() {
    if (pos_ >= kStateSize) regenerate();
    std::uint32_t y = key_[static_cast<std::size_t>(pos_++)];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680U;
    y ^= (y << 15) & 0xefc60000U;
    y ^= (y >> 18);
    return y;
  }

  // Two draws, the first giving the high word.
  std::uint64_t next_uint64() {
    const std::uint64_t high = next_uint32();
    const std::uint64_t low = next_uint32();
    return (high << 32) | low;
  }

  // A double in [0, 1) with 53 random bits from two draws: 27 high bits of
  // the first and 26 of the second.
  double next_double() {
    const std::uint32_t a = next_uint32() >> 5;
    const std::uint32_t b = next_uint32() >> 6;
    return (a * 67108864.0 + b) / 9007199254740992.0;
  }

  const Key& key() const noexcept { return key_; }
  int pos() const noexcept { return pos_; }
  // Installs a raw state; `pos` must be in [0, 624].
  void set_raw(const Key& key, int pos);
  // Installs a raw state whose every word is drawn (`pos` 624) together with
  // `next`, the key its regeneration gives (regenerated(key)), which the
  // next draw takes instead of regenerating: a state installed again and
  // again (a seed's) is regenerated once. The state reads as set_raw leaves
  // it.
  void set_raw_drawn(const Key& key, std::shared_ptr<const Key> next);
  // The key that regenerating `key` gives.
  static Key regenerated(const Key& key);

 private:
  void regenerate();
  static void regenerate_key(Key& mt);

  Key key_{};
  int pos_ = kStateSize;
  // The regeneration of key_, while pos_ is 624 and one is known.
  std::shared_ptr<const Key> next_;
};

}  // namespace vennelcore::core
