#pragma once
// A reproduction of NumPy's legacy `RandomState`: the same seeding, the same
// draws and the same order of draws, so that a seed gives the numbers the
// system has always given (splits, samples, initial weights).
//
// Only the routines the engine uses are here. Each documents which NumPy call
// it stands for; results are flat vectors (NumPy's `size` becomes a count).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/mt19937.h"

namespace vennelcore::core {

// The whole state of a RandomState, as `get_state()` gives it:
// ('MT19937', key, pos, has_gauss, cached_gaussian).
struct RandomStateState {
  Mt19937::Key key{};
  int pos = Mt19937::kStateSize;
  bool has_gauss = false;
  double cached_gaussian = 0.0;

  bool operator==(const RandomStateState&) const = default;
};

class RandomState {
 public:
  // Unseeded generators start as `RandomState(0)` would; the engine always
  // seeds explicitly, and an entropy seed would make runs unrepeatable.
  RandomState() { seed(0); }
  explicit RandomState(std::int64_t seed_value) { seed(seed_value); }
  explicit RandomState(std::span<const std::int64_t> seed_words) { seed(seed_words); }

  // `seed(int)`: init_genrand; the seed must be in [0, 2**32 - 1].
  void seed(std::int64_t seed_value);
  // The ValueError `seed` raises for a seed outside that range, for callers
  // that refuse such a seed before they have anything to seed.
  static void check_seed(std::int64_t seed_value);
  // `seed(array)`: init_by_array over the words; each in [0, 2**32 - 1].
  void seed(std::span<const std::int64_t> seed_words);

  RandomStateState get_state() const;
  void set_state(const RandomStateState& state);
  // set_state of the state (*key, pos, has_gauss, cached_gaussian), the key
  // shared rather than copied; with pos 624, `next` (when given) is the key
  // its regeneration gives (Mt19937::regenerated(*key)), so that the next
  // draw need not regenerate it.
  void set_state_shared(std::shared_ptr<const Mt19937::Key> key, int pos, bool has_gauss,
                        double cached_gaussian, std::shared_ptr<const Mt19937::Key> next);

  // `random_sample()` / `random_sample(n)` / `rand(n)`: doubles in [0, 1).
  double random_sample();
  std::vector<double> random_sample(std::int64_t n);
  std::vector<double> rand(std::int64_t n) { return random_sample(n); }

  // `randint(low, high)` / `randint(low, high, size=n)` for int64 results in
  // [low, high) (NumPy's `randint(high)` is `randint(0, high)` here).
  std::int64_t randint(std::int64_t low, std::int64_t high);
  std::vector<std::int64_t> randint(std::int64_t low, std::int64_t high, std::int64_t n);

  // `standard_normal`, `normal(loc, scale)`: the polar method, keeping the
  // second value of each pair for the next call.
  double standard_normal();
  std::vector<double> standard_normal(std::int64_t n);
  double normal(double loc = 0.0, double scale = 1.0);
  std::vector<double> normal(double loc, double scale, std::int64_t n);

  // `uniform(low, high)`: low + (high - low) * u.
  double uniform(double low = 0.0, double high = 1.0);
  std::vector<double> uniform(double low, double high, std::int64_t n);

  // `shuffle(x)` in place, for any contiguous sequence.
  template <class T>
  void shuffle(std::span<T> values) {
    for (std::size_t i = values.size(); i > 1; --i) {
      const std::size_t last = i - 1;
      const auto j = static_cast<std::size_t>(random_interval(last));
      if (j != last) std::swap(values[last], values[j]);
    }
  }
  template <class T>
  void shuffle(std::vector<T>& values) {
    shuffle(std::span<T>(values));
  }

  // `permutation(n)`: a shuffled 0..n-1; `permutation(seq)`: a shuffled copy.
  std::vector<std::int64_t> permutation(std::int64_t n);
  template <class T>
  std::vector<T> permutation(std::span<const T> values) {
    std::vector<T> out(values.begin(), values.end());
    shuffle(std::span<T>(out));
    return out;
  }

  // `choice(n, size, replace, p)`: indices into a population of `n`.
  // `p`, when given, must have `n` non-negative entries summing to 1.
  std::vector<std::int64_t> choice(std::int64_t n, std::int64_t size, bool replace = true,
                                   std::optional<std::span<const double>> p = std::nullopt);
  // The draws of `choice(n, size)` (with replacement, no `p`) counted per
  // index instead of listed: counts[i] grows by how often i was drawn, and
  // the generator ends where that choice leaves it. `counts` holds n entries.
  void choice_counts(std::int64_t n, std::int64_t size, std::span<std::uint32_t> counts);
  // `choice(n)` with no size: one index.
  std::int64_t choice_one(std::int64_t n, bool replace = true,
                          std::optional<std::span<const double>> p = std::nullopt);
  // `choice(a, size, replace, p)` for a 1-d population.
  template <class T>
  std::vector<T> choice(std::span<const T> a, std::int64_t size, bool replace = true,
                        std::optional<std::span<const double>> p = std::nullopt) {
    check_population(static_cast<std::int64_t>(a.size()), size, true);
    const std::vector<std::int64_t> idx =
        choice_indices(static_cast<std::int64_t>(a.size()), size, replace, p);
    std::vector<T> out;
    out.reserve(idx.size());
    for (const std::int64_t i : idx) out.push_back(a[static_cast<std::size_t>(i)]);
    return out;
  }
  template <class T>
  T choice_one(std::span<const T> a, bool replace = true,
               std::optional<std::span<const double>> p = std::nullopt) {
    return choice(a, 1, replace, p).front();
  }

  // The bounded draw behind `shuffle`: a value in [0, max] by masked
  // rejection, from 32-bit draws when `max` fits in 32 bits.
  std::uint64_t random_interval(std::uint64_t max);

  Mt19937& bit_generator() noexcept { return mt_; }
  const Mt19937& bit_generator() const noexcept { return mt_; }

 private:
  double gauss();
  std::uint64_t bounded_masked(std::uint64_t rng);
  void check_population(std::int64_t pop_size, std::int64_t size, bool is_array) const;
  std::vector<std::int64_t> choice_indices(std::int64_t pop_size, std::int64_t size, bool replace,
                                           std::optional<std::span<const double>> p);

  Mt19937 mt_;
  bool has_gauss_ = false;
  double gauss_ = 0.0;
};

}  // namespace vennelcore::core
