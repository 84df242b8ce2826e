#include "vennelcore/core/rng_python.h"

#include <bit>
#include <cmath>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

namespace vennelcore::core {

namespace {
constexpr double kTwoPi = 2.0 * 3.141592653589793;

// Python's hash of a float on a 64-bit build: the value as a fraction,
// reduced modulo the Mersenne prime 2**61 - 1, with its sign; -1 becomes -2.
std::int64_t py_float_hash(double v) {
  constexpr int kBits = 61;
  constexpr std::uint64_t kModulus = (std::uint64_t{1} << kBits) - 1;
  if (std::isinf(v)) return v > 0 ? 314159 : -314159;
  if (std::isnan(v)) return 0;
  int e = 0;
  double m = std::frexp(v, &e);
  const bool negative = m < 0;
  if (negative) m = -m;
  // 28 bits at a time.
  std::uint64_t x = 0;
  while (m != 0) {
    x = ((x << 28) & kModulus) | x >> (kBits - 28);
    m *= 268435456.0;
    e -= 28;
    const auto y = static_cast<std::uint64_t>(m);
    m -= static_cast<double>(y);
    x += y;
    if (x >= kModulus) x -= kModulus;
  }
  e = e >= 0 ? e % kBits : kBits - 1 - ((-1 - e) % kBits);
  x = ((x << e) & kModulus) | x >> (kBits - e);
  auto h = static_cast<std::int64_t>(x);
  if (negative) h = -h;
  return h == -1 ? -2 : h;
}

// n as little-endian 32-bit words; zero is one zero word.
std::vector<std::uint32_t> little_endian_words(std::uint64_t n) {
  std::vector<std::uint32_t> words;
  do {
    words.push_back(static_cast<std::uint32_t>(n & 0xffffffffU));
    n >>= 32;
  } while (n != 0);
  return words;
}
}  // namespace

void PyRandom::seed(std::int64_t seed_value) {
  // |n| as the key; the magnitude of INT64_MIN still fits in uint64.
  const std::uint64_t magnitude =
      seed_value < 0 ? 0U - static_cast<std::uint64_t>(seed_value) : static_cast<std::uint64_t>(seed_value);
  mt_.init_by_array(little_endian_words(magnitude));
  gauss_next_.reset();
}

void PyRandom::seed_float(double seed_value) {
  mt_.init_by_array(little_endian_words(static_cast<std::uint64_t>(py_float_hash(seed_value))));
  gauss_next_.reset();
}

PyRandomState PyRandom::getstate() const {
  return PyRandomState{mt_.key(), mt_.pos(), gauss_next_};
}

void PyRandom::setstate(const PyRandomState& state) {
  mt_.set_raw(state.key, state.pos);
  gauss_next_ = state.gauss_next;
}

void PyRandom::setstate_shared(std::shared_ptr<const Mt19937::Key> key, int pos,
                               std::optional<double> gauss_next) {
  mt_.set_raw_shared(std::move(key), pos, nullptr);
  gauss_next_ = gauss_next;
}

std::uint64_t PyRandom::getrandbits(int k) {
  // Python 3.6 refuses zero bits as well (later versions return 0).
  if (k <= 0) throw ValueError("number of bits must be greater than zero");
  if (k > 64) throw OverflowError(fmt::format("getrandbits({}) does not fit in 64 bits", k));
  if (k <= 32) return mt_.next_uint32() >> (32 - k);
  // Least significant word first; the last word keeps its top bits.
  const std::uint64_t low = mt_.next_uint32();
  const std::uint64_t high = mt_.next_uint32() >> (64 - k);
  return (high << 32) | low;
}

std::uint64_t PyRandom::randbelow(std::uint64_t n) {
  if (n == 0) throw ValueError("randbelow needs a positive bound");
  const int k = std::bit_width(n);
  std::uint64_t r = getrandbits(k);
  while (r >= n) r = getrandbits(k);
  return r;
}

std::int64_t PyRandom::randrange(std::int64_t stop) {
  if (stop > 0) return static_cast<std::int64_t>(randbelow(static_cast<std::uint64_t>(stop)));
  throw ValueError("empty range for randrange()");
}

std::int64_t PyRandom::randrange(std::int64_t start, std::int64_t stop, std::int64_t step) {
  // Widths computed in 128 bits: stop - start can exceed int64.
  const __int128 width = static_cast<__int128>(stop) - start;
  if (step == 1) {
    if (width > 0) {
      return static_cast<std::int64_t>(start +
                                       static_cast<__int128>(randbelow(static_cast<std::uint64_t>(width))));
    }
    throw ValueError(fmt::format("empty range for randrange() ({},{}, {})", start, stop, width));
  }
  __int128 n = 0;
  auto floor_div = [](__int128 a, __int128 b) {
    __int128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
  };
  if (step > 0) {
    n = floor_div(width + step - 1, step);
  } else if (step < 0) {
    n = floor_div(width + step + 1, step);
  } else {
    throw ValueError("zero step for randrange()");
  }
  if (n <= 0) throw ValueError("empty range for randrange()");
  return static_cast<std::int64_t>(
      start + static_cast<__int128>(step) * static_cast<__int128>(randbelow(static_cast<std::uint64_t>(n))));
}

std::int64_t PyRandom::randint(std::int64_t a, std::int64_t b) {
  // randrange(a, b + 1), widened so that b == INT64_MAX does not overflow.
  const __int128 width = static_cast<__int128>(b) - a + 1;
  if (width <= 0) {
    throw ValueError(
        fmt::format("empty range for randrange() ({},{}, {})", a, static_cast<__int128>(b) + 1, width));
  }
  return static_cast<std::int64_t>(a + static_cast<__int128>(randbelow(static_cast<std::uint64_t>(width))));
}

double PyRandom::gauss(double mu, double sigma) {
  std::optional<double> z = gauss_next_;
  gauss_next_.reset();
  if (!z) {
    const double x2pi = random() * kTwoPi;
    const double g2rad = std::sqrt(-2.0 * std::log(1.0 - random()));
    z = std::cos(x2pi) * g2rad;
    gauss_next_ = std::sin(x2pi) * g2rad;
  }
  return mu + *z * sigma;
}

std::vector<std::size_t> PyRandom::sample_indices(std::size_t n, std::int64_t k) {
  if (k < 0 || static_cast<std::uint64_t>(k) > n) {
    throw ValueError("Sample larger than population or is negative");
  }
  const auto count = static_cast<std::size_t>(k);
  std::vector<std::size_t> result(count);
  // Python picks the cheaper of a pool copy and a set of seen positions by
  // comparing memory sizes; the branch decides the draws, so keep the rule.
  std::uint64_t setsize = 21;
  if (k > 5) {
    const double exponent = std::ceil(std::log(static_cast<double>(k * 3)) / std::log(4.0));
    setsize += std::uint64_t{1} << (2 * static_cast<int>(exponent));
  }
  if (n <= setsize) {
    std::vector<std::size_t> pool(n);
    for (std::size_t i = 0; i < n; ++i) pool[i] = i;
    for (std::size_t i = 0; i < count; ++i) {
      const auto j = static_cast<std::size_t>(randbelow(n - i));
      result[i] = pool[j];
      pool[j] = pool[n - i - 1];
    }
  } else {
    std::unordered_set<std::size_t> selected;
    selected.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      auto j = static_cast<std::size_t>(randbelow(n));
      while (selected.contains(j)) j = static_cast<std::size_t>(randbelow(n));
      selected.insert(j);
      result[i] = j;
    }
  }
  return result;
}

}  // namespace vennelcore::core
