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
  // The words in use are either the generator's own or a shared key's: a
  // copy reads the same words.
  Mt19937(const Mt19937& other);
  Mt19937& operator=(const Mt19937& other);

  // Reference `init_genrand`: one 32-bit seed.
  void init_genrand(std::uint32_t seed);
  // Reference `init_by_array`: a key of 32-bit words (empty keys are treated
  // as one zero word, as callers that seed from an integer zero do).
  void init_by_array(std::span<const std::uint32_t> key);

  // Next tempered 32-bit output.
  std::uint32_t next_uint32() {
    if (pos_ >= kStateSize) regenerate();
    std::uint32_t y = words_[pos_++];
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

  const Key& key() const noexcept { return shared_ ? *shared_ : key_; }
  int pos() const noexcept { return pos_; }
  // Installs a raw state; `pos` must be in [0, 624].
  void set_raw(const Key& key, int pos);
  // Installs a raw state whose key is read where it lies, not copied (the
  // generator copies it only when it regenerates without `next`); with
  // `pos` 624, `next` (when given) is the key its regeneration gives
  // (regenerated(*key)), which the next draw takes instead of regenerating:
  // a state installed again and again (a seed's) is regenerated once and
  // never copied. The state reads as set_raw(*key, pos) leaves it; `pos`
  // must be in [0, 624].
  void set_raw_shared(std::shared_ptr<const Key> key, int pos, std::shared_ptr<const Key> next);
  // The key that regenerating `key` gives.
  static Key regenerated(const Key& key);

 private:
  void regenerate();
  static void regenerate_key(Key& mt);

  // The own words, which regenerating and seeding write; out of use while
  // shared_ holds the key.
  void own_words();

  Key key_{};
  // The words drawn from: key_'s, or shared_'s while it is set.
  const std::uint32_t* words_ = key_.data();
  int pos_ = kStateSize;
  std::shared_ptr<const Key> shared_;
  // The regeneration of the key, while pos_ is 624 and one is known.
  std::shared_ptr<const Key> next_;
};

}  // namespace vennelcore::core
