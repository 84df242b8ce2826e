#pragma once
// A reproduction of Python 3's `random` module (the `random.Random` class on
// MT19937): the same seeding from an integer, the same draws and the same
// order of draws (unchanged from Python 3.6 to 3.11), with Python 3.6's
// messages, the interpreter the engine is hosted in.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/mt19937.h"

namespace vennelcore::core {

// `getstate()`: (3, (key..., pos), gauss_next).
struct PyRandomState {
  Mt19937::Key key{};
  int pos = Mt19937::kStateSize;
  std::optional<double> gauss_next;

  bool operator==(const PyRandomState&) const = default;
};

class PyRandom {
 public:
  // Unseeded generators start as `Random(0)`; see RandomState for why.
  PyRandom() { seed(0); }
  explicit PyRandom(std::int64_t seed_value) { seed(seed_value); }

  // `seed(n)` for an int: init_by_array over the 32-bit words of |n|, least
  // significant first. Clears the cached gauss value.
  void seed(std::int64_t seed_value);
  // `seed(x)` for a float: from hash(x) taken as an unsigned 64-bit number,
  // as Python seeds from any value that is not an int.
  void seed_float(double seed_value);

  PyRandomState getstate() const;
  void setstate(const PyRandomState& state);
  // setstate of the state (*key, pos, gauss_next), the key shared rather
  // than copied.
  void setstate_shared(std::shared_ptr<const Mt19937::Key> key, int pos, std::optional<double> gauss_next);

  // `random()`: a double in [0, 1).
  double random() { return mt_.next_double(); }
  // `getrandbits(k)` for 1 <= k <= 64.
  std::uint64_t getrandbits(int k);

  // `randrange(stop)`, `randrange(start, stop, step)`, `randint(a, b)`.
  std::int64_t randrange(std::int64_t stop);
  std::int64_t randrange(std::int64_t start, std::int64_t stop, std::int64_t step = 1);
  std::int64_t randint(std::int64_t a, std::int64_t b);

  // `uniform(a, b)`: a + (b - a) * random().
  double uniform(double a, double b) { return a + (b - a) * random(); }
  // `gauss(mu, sigma)`, with the second value of each pair cached.
  double gauss(double mu = 0.0, double sigma = 1.0);

  // `choice(seq)`.
  template <class T>
  const T& choice(std::span<const T> seq) {
    if (seq.empty()) throw IndexError("Cannot choose from an empty sequence");
    return seq[static_cast<std::size_t>(randbelow(seq.size()))];
  }
  template <class T>
  const T& choice(const std::vector<T>& seq) {
    return choice(std::span<const T>(seq));
  }

  // `shuffle(x)` in place.
  template <class T>
  void shuffle(std::span<T> values) {
    for (std::size_t i = values.size(); i > 1; --i) {
      const std::size_t last = i - 1;
      const auto j = static_cast<std::size_t>(randbelow(last + 1));
      std::swap(values[last], values[j]);
    }
  }
  template <class T>
  void shuffle(std::vector<T>& values) {
    shuffle(std::span<T>(values));
  }

  // `sample(population, k)`: k distinct positions' elements, in selection
  // order.
  template <class T>
  std::vector<T> sample(std::span<const T> population, std::int64_t k) {
    const std::vector<std::size_t> picks = sample_indices(population.size(), k);
    std::vector<T> out;
    out.reserve(picks.size());
    for (const std::size_t i : picks) out.push_back(population[i]);
    return out;
  }
  template <class T>
  std::vector<T> sample(const std::vector<T>& population, std::int64_t k) {
    return sample(std::span<const T>(population), k);
  }
  // The positions `sample` would pick from a population of `n`.
  std::vector<std::size_t> sample_indices(std::size_t n, std::int64_t k);

  // `_randbelow(n)`: a value in [0, n) from getrandbits(n.bit_length()) by
  // rejection. Python loops forever for n == 0; here it is a ValueError.
  std::uint64_t randbelow(std::uint64_t n);

  Mt19937& bit_generator() noexcept { return mt_; }

 private:
  Mt19937 mt_;
  std::optional<double> gauss_next_;
};

}  // namespace vennelcore::core
