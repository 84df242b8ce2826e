#include "vennelcore/models/importance/booster_trees.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vennelcore::models {

namespace {

// A typed array of the binary model (UBJSON, as the library writes it):
// the element type, the count and the big-endian elements.
struct Array {
  char type = 0;
  std::int64_t count = 0;
  const unsigned char* data = nullptr;

  static std::size_t width(char type) {
    switch (type) {
      case 'i': case 'U': return 1;
      case 'I': return 2;
      case 'l': case 'd': return 4;
      case 'L': case 'D': return 8;
      default: return 0;
    }
  }
  template <std::size_t W>
  static std::uint64_t big_endian(const unsigned char* p) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < W; ++i) v = (v << 8) | p[i];
    return v;
  }
  std::int64_t integer(std::int64_t k) const {
    const auto at = static_cast<std::size_t>(k);
    switch (type) {
      case 'i': return static_cast<std::int8_t>(data[at]);
      case 'U': return data[at];
      case 'I': return static_cast<std::int16_t>(big_endian<2>(data + at * 2));
      case 'l': return static_cast<std::int32_t>(big_endian<4>(data + at * 4));
      case 'L': return static_cast<std::int64_t>(big_endian<8>(data + at * 8));
      default: return 0;
    }
  }
  float real(std::int64_t k) const {
    const auto at = static_cast<std::size_t>(k);
    if (type == 'd') return std::bit_cast<float>(static_cast<std::uint32_t>(big_endian<4>(data + at * 4)));
    return static_cast<float>(std::bit_cast<double>(big_endian<8>(data + at * 8)));
  }
  bool integers() const { return type == 'i' || type == 'U' || type == 'I' || type == 'l' || type == 'L'; }
  bool reals() const { return type == 'd' || type == 'D'; }
};

// A reader of the model's UBJSON that walks to the few fields the trees
// need and skips the rest. Anything it does not expect ends the reading
// (`ok` false), and the caller reads the dump instead.
class Ubj {
 public:
  explicit Ubj(std::string_view bytes) : s_(bytes) {}
  bool ok = true;

  char next() {
    if (at_ >= s_.size()) {
      ok = false;
      return 0;
    }
    return s_[at_++];
  }
  std::int64_t integer(char marker) {
    const std::size_t w = Array::width(marker);
    if (w == 0 || marker == 'd' || marker == 'D' || at_ + w > s_.size()) {
      ok = false;
      return 0;
    }
    const Array a{.type = marker, .count = 1, .data = bytes()};
    at_ += w;
    return a.integer(0);
  }
  std::string_view text() {  // after 'S', or a key
    const std::int64_t n = integer(next());
    if (!ok || n < 0 || at_ + static_cast<std::size_t>(n) > s_.size()) {
      ok = false;
      return {};
    }
    const std::string_view out = s_.substr(at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
    return out;
  }

  // The container header after '[' or '{': its element type (0: each
  // element carries its own) and count (-1: up to the closing mark).
  std::pair<char, std::int64_t> header() {
    char type = 0;
    std::int64_t count = -1;
    if (peek() == '$') {
      ++at_;
      type = next();
    }
    if (peek() == '#') {
      ++at_;
      count = integer(next());
    }
    if (type != 0 && count < 0) ok = false;
    return {type, count};
  }
  // Whether the next element of a container of `count` elements (-1: up to
  // `close`) is there, `done` counting those read.
  bool more(std::int64_t count, std::int64_t done, char close) {
    if (!ok) return false;
    if (count >= 0) return done < count;
    if (peek() == close) {
      ++at_;
      return false;
    }
    return true;
  }

  // A typed array after its '[' marker.
  Array array() {
    const auto [type, count] = header();
    const std::size_t w = Array::width(type);
    if (!ok || w == 0 || at_ + w * static_cast<std::size_t>(count) > s_.size()) {
      ok = false;
      return {};
    }
    Array a{.type = type, .count = count, .data = bytes()};
    at_ += w * static_cast<std::size_t>(count);
    return a;
  }

  void skip(char marker) {
    switch (marker) {
      case 'Z': case 'N': case 'T': case 'F': return;
      case 'C': next(); return;
      case 'S': case 'H': text(); return;
      case '[': case '{': {
        const auto [type, count] = header();
        const char close = marker == '[' ? ']' : '}';
        for (std::int64_t k = 0; more(count, k, close); ++k) {
          if (marker == '{') text();
          if (type != 0 && Array::width(type) != 0) {
            at_ += Array::width(type);
          } else {
            skip(type != 0 ? type : next());
          }
        }
        if (at_ > s_.size()) ok = false;
        return;
      }
      default: {
        const std::size_t w = Array::width(marker);
        if (w == 0 || at_ + w > s_.size()) ok = false;
        at_ += w;
      }
    }
  }

 private:
  char peek() const { return at_ < s_.size() ? s_[at_] : 0; }
  const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(s_.data()) + at_; }
  std::string_view s_;
  std::size_t at_ = 0;
};

// The arrays of one tree, node by node.
struct TreeArrays {
  Array left, right, index, cond, gain, cover, type;
};

// Reads the object whose '{' was just read, calling `field(key, marker)` for
// each entry; `field` consumes the value or returns false to skip it.
template <class F>
void object(Ubj& in, F&& field) {
  const auto [type, count] = in.header();
  if (type != 0) {
    in.ok = false;
    return;
  }
  for (std::int64_t k = 0; in.more(count, k, '}'); ++k) {
    const std::string_view key = in.text();
    const char marker = in.next();
    if (in.ok && !field(key, marker)) in.skip(marker);
  }
}

std::optional<TreeArrays> tree_arrays(Ubj& in) {
  TreeArrays t;
  object(in, [&](std::string_view key, char marker) {
    Array* into = key == "left_children"      ? &t.left
                  : key == "right_children"   ? &t.right
                  : key == "split_indices"    ? &t.index
                  : key == "split_conditions" ? &t.cond
                  : key == "loss_changes"     ? &t.gain
                  : key == "sum_hessian"      ? &t.cover
                  : key == "split_type"       ? &t.type
                                              : nullptr;
    if (into == nullptr || marker != '[') return false;
    *into = in.array();
    return true;
  });
  const std::int64_t n = t.left.count;
  const bool shaped = t.left.integers() && t.right.integers() && t.index.integers() && t.cond.reals() &&
                      t.gain.reals() && t.cover.reals() && t.right.count == n && t.index.count == n &&
                      t.cond.count == n && t.gain.count == n && t.cover.count == n &&
                      (t.type.count == 0 || (t.type.integers() && t.type.count == n));
  if (!in.ok || !shaped) return std::nullopt;
  return t;
}

// Element `k` of `a` as the dump shows it; a value that is not finite fails
// the reading (the dump parser decides about it).
double finite_dumped_value(const Array& a, std::int64_t k, bool& failed) {
  const float f = a.real(k);
  if (!std::isfinite(f)) failed = true;
  return dumped_value(f);
}

struct Reader {
  const std::optional<std::vector<std::string>>& names;
  bool failed = false;

  double value(const Array& a, std::int64_t k) { return finite_dumped_value(a, k, failed); }

  std::string feature(std::int64_t index) {
    if (!names) {
      std::string name(1, 'f');
      name += std::to_string(index);
      return name;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= names->size()) {
      failed = true;
      return {};
    }
    return (*names)[static_cast<std::size_t>(index)];
  }

  // The subtree at `nid`; `depth` bounds the walk of a malformed model.
  std::unique_ptr<XgbTree> node(const TreeArrays& t, std::int64_t nid, std::int64_t depth) {
    if (failed || nid < 0 || nid >= t.left.count || depth > t.left.count) {
      failed = true;
      return nullptr;
    }
    XgbTreeNode n;
    n.Number = nid;
    const std::int64_t left = t.left.integer(nid);
    if (left == -1) {
      n.LeafValue = value(t.cond, nid);
      n.Cover = value(t.cover, nid);
      n.IsLeaf = true;
      return std::make_unique<XgbTree>(std::move(n));
    }
    if (t.type.count > 0 && t.type.integer(nid) != 0) {
      failed = true;  // a categorical split prints its categories
      return nullptr;
    }
    const std::int64_t right = t.right.integer(nid);
    n.Feature = feature(t.index.integer(nid));
    n.SplitValue = value(t.cond, nid);
    n.LeftChild = left;
    n.RightChild = right;
    n.Gain = value(t.gain, nid);
    n.Cover = value(t.cover, nid);
    auto tree = std::make_unique<XgbTree>(std::move(n));
    tree->left = node(t, left, depth + 1);
    tree->right = node(t, right, depth + 1);
    return tree;
  }
};

// The same walk laid out for the interaction walk (flat_trees.h): one
// node after another, depth first, each split's feature first kept as its
// slot among the features met so far. A split value is only checked; the
// walk never reads it. `declined` marks a model this reading leaves to the
// other one although that one could read it (feature indices far out of
// any name list, without names).
struct ForestReader {
  explicit ForestReader(const std::optional<std::vector<std::string>>& feature_names)
      : names(feature_names) {}

  const std::optional<std::vector<std::string>>& names;
  bool failed = false;
  bool declined = false;
  // Slot + 1 of each feature index met (0: not yet), and the index of each slot.
  std::vector<std::uint32_t> slotOf;
  std::vector<std::int64_t> indexOf;
  // The node numbers of the tree being read met so far.
  std::vector<char> seen;
  bool repeated = false;

  double value(const Array& a, std::int64_t k) { return finite_dumped_value(a, k, failed); }

  std::uint32_t slot(std::int64_t index) {
    constexpr std::int64_t kMostUnnamed = 1 << 24;
    const std::int64_t bound = names ? static_cast<std::int64_t>(names->size()) : kMostUnnamed;
    if (index < 0 || index >= bound) {
      (names ? failed : declined) = true;
      return 0;
    }
    const auto at = static_cast<std::size_t>(index);
    if (at >= slotOf.size()) slotOf.resize(names ? names->size() : at + 1, 0);
    if (slotOf[at] == 0) {
      indexOf.push_back(index);
      slotOf[at] = static_cast<std::uint32_t>(indexOf.size());
    }
    return slotOf[at] - 1;
  }

  // The subtree at `nid` appended to `out`; its position there.
  std::int32_t node(const TreeArrays& t, std::int64_t nid, std::int64_t depth, std::vector<FlatNode>& out) {
    if (failed || declined || nid < 0 || nid >= t.left.count || depth > t.left.count) {
      failed = failed || !declined;
      return kNoFlatChild;
    }
    const auto at = static_cast<std::int32_t>(out.size());
    char& met = seen[static_cast<std::size_t>(nid)];
    repeated = repeated || met != 0;
    met = 1;
    const std::int64_t left = t.left.integer(nid);
    if (left == -1) {
      out.push_back({.gain = 0.0,
                     .cover = value(t.cover, nid),
                     .leafValue = value(t.cond, nid),
                     .number = nid,
                     .feature = 0,
                     .left = kNoFlatChild,
                     .right = kNoFlatChild,
                     .leaf = true});
      return at;
    }
    if (t.type.count > 0 && t.type.integer(nid) != 0) {
      failed = true;  // a categorical split prints its categories
      return kNoFlatChild;
    }
    const std::int64_t right = t.right.integer(nid);
    const std::uint32_t feature = slot(t.index.integer(nid));
    if (!std::isfinite(t.cond.real(nid))) failed = true;
    out.push_back({.gain = value(t.gain, nid),
                   .cover = value(t.cover, nid),
                   .leafValue = 0.0,
                   .number = nid,
                   .feature = feature,
                   .left = kNoFlatChild,
                   .right = kNoFlatChild,
                   .leaf = false});
    const std::int32_t l = node(t, left, depth + 1, out);
    const std::int32_t r = node(t, right, depth + 1, out);
    out[static_cast<std::size_t>(at)].left = l;
    out[static_cast<std::size_t>(at)].right = r;
    return at;
  }

  std::optional<FlatTree> tree(const TreeArrays& t) {
    seen.assign(static_cast<std::size_t>(t.left.count), 0);
    repeated = false;
    FlatTree out;
    out.nodes.reserve(static_cast<std::size_t>(t.left.count));
    node(t, 0, 0, out.nodes);
    if (failed || declined) return std::nullopt;
    out.repeatedNumbers = repeated;
    return out;
  }

  // The features' names, sorted and distinct, and every split's feature
  // turned from its slot into its position among them.
  std::vector<std::string> features(std::vector<FlatTree>& trees) const {
    std::vector<std::string> bySlot;
    bySlot.reserve(indexOf.size());
    for (const std::int64_t index : indexOf) {
      if (names) {
        bySlot.push_back((*names)[static_cast<std::size_t>(index)]);
      } else {
        std::string name(1, 'f');
        name += std::to_string(index);
        bySlot.push_back(std::move(name));
      }
    }
    std::vector<std::string> sorted = bySlot;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<std::uint32_t> position(bySlot.size());
    for (std::size_t k = 0; k < bySlot.size(); ++k)
      position[k] = static_cast<std::uint32_t>(std::lower_bound(sorted.begin(), sorted.end(), bySlot[k]) -
                                               sorted.begin());
    for (FlatTree& t : trees)
      for (FlatNode& n : t.nodes)
        if (!n.leaf) n.feature = position[n.feature];
    return sorted;
  }
};

bool printable_name(const std::string& name) {
  return name.find_first_of("<\n\r") == std::string::npos;
}

}  // namespace

namespace {

// The float's 9 significant digits as an integer N and the power of ten p
// with |value| = N * 10^p after rounding, computed exactly in 128-bit
// integers; none where the value lies outside the range that needs no more.
struct NineDigits {
  std::uint64_t digits;
  int exponent;
};

using Wide = unsigned __int128;

constexpr int kMostTens = 27;

constexpr auto kWideTens = [] {
  std::array<Wide, kMostTens + 1> p{};
  p[0] = 1;
  for (int i = 1; i <= kMostTens; ++i)
    p[static_cast<std::size_t>(i)] = p[static_cast<std::size_t>(i) - 1] * 10;
  return p;
}();

// num / den rounded to the nearest integer, a tie to the even one.
std::uint64_t rounded_quotient(Wide num, Wide den) {
  const Wide q = num / den, r = num % den, twice = r * 2;
  const bool up = twice > den || (twice == den && (q & 1) != 0);
  return static_cast<std::uint64_t>(q + (up ? 1 : 0));
}

// num / 2^k (k below 128), rounded as rounded_quotient rounds.
std::uint64_t rounded_shift(Wide num, int k) {
  if (k == 0) return static_cast<std::uint64_t>(num);
  const Wide q = num >> k, r = num & ((Wide(1) << k) - 1), half = Wide(1) << (k - 1);
  const bool up = r > half || (r == half && (q & 1) != 0);
  return static_cast<std::uint64_t>(q + (up ? 1 : 0));
}

std::optional<NineDigits> nine_digits(float magnitude) {
  const auto bits = std::bit_cast<std::uint32_t>(magnitude);
  const int biased = static_cast<int>((bits >> 23) & 0xffu);
  if (biased == 0) return std::nullopt;  // subnormal: far below the fast range
  const std::uint64_t m = (bits & 0x7fffffu) | 0x800000u;
  const int q = biased - 150;  // magnitude = m * 2^q
  constexpr std::uint64_t kLow = 100000000, kHigh = 1000000000;
  // The decimal exponent of the leading digit: floor(log10(2^(biased - 127)))
  // (78913 / 2^18 is log10(2) closely enough for every float's exponent),
  // that exponent or one below it; corrected below where it is one off.
  int lead = ((biased - 127) * 78913) >> 18;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int s = 8 - lead;  // N = round(magnitude * 10^s)
    if (s > kMostTens || -s > kMostTens) return std::nullopt;
    // The first digits before rounding decide whether `lead` was right;
    // dividing by a power of two is a shift.
    Wide truncated = 0;
    int shift = 0;
    Wide num = m, den = 1;
    if (s >= 0) {
      num *= kWideTens[static_cast<std::size_t>(s)];
    } else {
      den = kWideTens[static_cast<std::size_t>(-s)];
    }
    if (q >= 0) {
      if (q > 100 || (s > 0 && q > 14)) return std::nullopt;
      num <<= q;
      truncated = den == 1 ? num : num / den;
    } else {
      if (-q > 100 || den != 1) return std::nullopt;
      shift = -q;
      truncated = num >> shift;
    }
    if (truncated < kLow) {
      --lead;
      continue;
    }
    if (truncated >= kHigh) {
      ++lead;
      continue;
    }
    std::uint64_t n = den != 1 ? rounded_quotient(num, den) : rounded_shift(num, shift);
    int exponent = -s;
    if (n == kHigh) {  // 999999999.5 and above round to the next power of ten
      n = kLow;
      ++exponent;
    }
    return NineDigits{.digits = n, .exponent = exponent};
  }
  return std::nullopt;
}

double printed_and_read(float value) {
  char text[64];
  const auto printed = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9);
  double out = 0.0;
  std::from_chars(text, printed.ptr, out);
  return out;
}

}  // namespace

double dumped_value(float value) {
  // The dump prints a float with the precision that brings every float
  // back (9 significant digits, as "%.9g" does); its parser reads that text
  // as a double. The printing rounds the float's exact value to those
  // digits, and the reading rounds the decimal N * 10^p to the nearest
  // double; with N below 2^53 and |p| at most 22 both factors are exact
  // doubles, so one multiplication or division rounds the same way. Other
  // values go through the text.
  static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (!std::isfinite(value) || value == 0.0f) return printed_and_read(value);
  const std::optional<NineDigits> d = nine_digits(std::fabs(value));
  if (!d || d->exponent > 22 || d->exponent < -22) return printed_and_read(value);
  const auto n = static_cast<double>(d->digits);
  const double magnitude = d->exponent >= 0 ? n * kTens[d->exponent] : n / kTens[-d->exponent];
  return std::signbit(value) ? -magnitude : magnitude;
}

namespace {

// Whether the dump prints every feature name and type as this reading assumes.
bool plain_features(const XgbBooster& booster, const std::optional<std::vector<std::string>>& names) {
  if (names)
    for (const auto& n : *names)
      if (!printable_name(n)) return false;
  if (const auto types = booster.feature_types())
    for (const auto& t : *types)
      if (t != "q" && t != "float") return false;
  return true;
}

// Walks the trees of the model `raw`, handing the arrays of each of the
// first `wanted` to `take`, which returns false when it cannot take them.
// Whether the walk read a "gbtree" booster's trees to the end.
template <class Take>
bool read_model_trees(const std::string& raw, std::size_t wanted, Take&& take) {
  Ubj in(raw);
  std::string name;
  std::size_t taken = 0;
  bool trees_seen = false;
  const auto trees = [&](char marker) {
    if (marker != '[') return false;
    trees_seen = true;
    const auto [type, count] = in.header();
    if (type != 0 && type != '{') in.ok = false;
    for (std::int64_t k = 0; in.more(count, k, ']'); ++k) {
      if ((type == 0 ? in.next() : '{') != '{') in.ok = false;
      if (!in.ok) break;
      if (taken == wanted) {
        in.skip('{');
        continue;
      }
      const std::optional<TreeArrays> t = tree_arrays(in);
      if (!t || !take(*t)) {
        in.ok = false;
        break;
      }
      ++taken;
    }
    return true;
  };
  if (in.next() != '{') return false;
  object(in, [&](std::string_view key, char marker) {
    if (key != "learner" || marker != '{') return false;
    object(in, [&](std::string_view key, char marker) {
      if (key != "gradient_booster" || marker != '{') return false;
      object(in, [&](std::string_view key, char marker) {
        if (key == "name" && marker == 'S') {
          name = std::string(in.text());
          return true;
        }
        if (key != "model" || marker != '{') return false;
        object(in, [&](std::string_view key, char marker) { return key == "trees" && trees(marker); });
        return true;
      });
      return true;
    });
    return true;
  });
  return in.ok && trees_seen && name == "gbtree";
}

std::size_t wanted_trees(std::int64_t max_trees) {
  return max_trees > 0 ? static_cast<std::size_t>(max_trees) : SIZE_MAX;
}

}  // namespace

std::optional<std::vector<XgbTree>> booster_trees(const XgbBooster& booster, std::int64_t max_trees) {
  const auto names = booster.feature_names();
  if (!plain_features(booster, names)) return std::nullopt;
  const std::shared_ptr<const std::string> model = booster.model_for_trees();
  std::vector<XgbTree> out;
  Reader reader{.names = names};
  const bool read = read_model_trees(*model, wanted_trees(max_trees), [&](const TreeArrays& t) {
    std::unique_ptr<XgbTree> root = reader.node(t, 0, 0);
    if (reader.failed || !root) return false;
    out.push_back(std::move(*root));
    return true;
  });
  if (!read) return std::nullopt;
  return out;
}

BoosterTreeSource tree_source(const XgbBooster& booster) {
  BoosterTreeSource out{.names = booster.feature_names(), .model = nullptr};
  if (plain_features(booster, out.names)) out.model = booster.model_for_trees();
  return out;
}

std::optional<FlatForest> booster_forest(const BoosterTreeSource& source, std::int64_t max_trees) {
  if (!source.model) return std::nullopt;
  FlatForest out;
  ForestReader reader(source.names);
  const bool read = read_model_trees(*source.model, wanted_trees(max_trees), [&](const TreeArrays& t) {
    std::optional<FlatTree> tree = reader.tree(t);
    if (!tree) return false;
    out.trees.push_back(std::move(*tree));
    return true;
  });
  if (!read) return std::nullopt;
  out.features = reader.features(out.trees);
  return out;
}

std::optional<FlatForest> booster_forest(const XgbBooster& booster, std::int64_t max_trees) {
  return booster_forest(tree_source(booster), max_trees);
}

}  // namespace vennelcore::models
