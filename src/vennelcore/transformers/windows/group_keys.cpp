#include "vennelcore/transformers/windows/group_keys.h"

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "vennelcore/core/pytext.h"
#include "vennelcore/core/value.h"

namespace vennelcore::transformers {
namespace {

enum class Common { integers, reals, bools, own };

Common common_type(const framekit::Frame& X, const std::vector<std::string>& columns) {
  bool ints = false, reals = false, bools = false, other = false;
  for (const std::string& c : columns) {
    switch (X.column(c).ltype()) {
      case framekit::LType::int_:
        ints = true;
        break;
      case framekit::LType::real:
        reals = true;
        break;
      case framekit::LType::bool_:
        bools = true;
        break;
      default:
        other = true;
    }
  }
  if (other || (bools && (ints || reals))) return Common::own;
  if (bools) return Common::bools;
  return reals ? Common::reals : Common::integers;
}

std::string real_text(double v) {
  return std::isnan(v) ? std::string("nan") : core::py_str(core::Value(v));
}

// One column's values as codes in first-appearance order, with each code's
// text form. The values are factorised first so that only distinct values
// are written as text.
struct ColumnCodes {
  std::vector<std::uint32_t> row;
  std::vector<std::string> texts;
  // The code of a missing text, which the key marks apart from the text
  // "None" it is written as; none for other columns.
  std::optional<std::uint32_t> absent_text;
};

template <class K, class Text>
ColumnCodes factorise(std::size_t n, const K& key_of, const Text& text_of) {
  using Key = decltype(key_of(std::size_t{0}));
  ColumnCodes out;
  out.row.resize(n);
  std::unordered_map<Key, std::uint32_t> seen;
  for (std::size_t i = 0; i < n; ++i) {
    auto [it, fresh] = seen.try_emplace(key_of(i), static_cast<std::uint32_t>(out.texts.size()));
    if (fresh) out.texts.push_back(text_of(i));
    out.row[i] = it->second;
  }
  return out;
}

ColumnCodes column_codes(const framekit::Column& col, Common common) {
  const std::size_t n = col.nrows();
  const framekit::LType lt = col.ltype();
  if (lt == framekit::LType::str) {
    ColumnCodes out = factorise(
        n, [&](std::size_t i) { return col.is_na(i) ? std::string_view("\0none", 5) : col.str(i); },
        [&](std::size_t i) { return col.is_na(i) ? std::string("None") : std::string(col.str(i)); });
    for (std::size_t i = 0; i < n; ++i)
      if (col.is_na(i)) {
        out.absent_text = out.row[i];
        break;
      }
    return out;
  }
  if (lt == framekit::LType::real || (lt == framekit::LType::int_ && common == Common::reals)) {
    const framekit::Column f = col.cast(framekit::SType::float64);
    const auto v = f.span<double>();
    // Every NaN is one value, written "nan".
    const auto bits = [&](std::size_t i) {
      return std::isnan(v[i]) ? std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN())
                              : std::bit_cast<std::uint64_t>(v[i]);
    };
    return factorise(n, bits, [&](std::size_t i) { return real_text(v[i]); });
  }
  if (lt == framekit::LType::bool_) {
    const auto k = [&](std::size_t i) { return col.is_na(i) ? 2 : (col.get(i).as_bool() ? 1 : 0); };
    return factorise(n, k, [&](std::size_t i) {
      const int c = k(i);
      return std::string(c == 2 ? "nan" : (c == 1 ? "True" : "False"));
    });
  }
  // Integers and date-times (milliseconds since the epoch); a missing one
  // is written "nan".
  const framekit::Column f = col.cast(framekit::SType::int64);
  const auto v = f.span<std::int64_t>();
  return factorise(
      n, [&](std::size_t i) { return v[i]; },
      [&](std::size_t i) { return col.is_na(i) ? std::string("nan") : std::to_string(v[i]); });
}

// A piece is its length, ":" and its text; a missing text is the one
// character "~", which no length begins with.
constexpr char kAbsentText = '~';

void append_piece(std::string& key, const ColumnCodes& c, std::uint32_t code) {
  if (c.absent_text == code) {
    key += kAbsentText;
    return;
  }
  const std::string& piece = c.texts[code];
  key += std::to_string(piece.size());
  key += ':';
  key += piece;
}

}  // namespace

GroupCodes group_codes(const framekit::Frame& X, const std::vector<std::string>& columns) {
  GroupCodes out;
  const std::size_t n = X.nrows();
  if (columns.empty()) {
    out.row.assign(n, 0);
    out.keys.emplace_back();
    return out;
  }
  const Common common = common_type(X, columns);
  std::vector<ColumnCodes> cols;
  for (const std::string& c : columns) cols.push_back(column_codes(X.column(c), common));
  // Tuples of codes, one column at a time: the pair of the tuple so far and
  // the next column's code is numbered in first-appearance order, which
  // keeps the numbering of whole tuples in that order.
  std::vector<std::uint32_t> codes = cols[0].row;
  for (std::size_t c = 1; c < cols.size(); ++c) {
    std::unordered_map<std::uint64_t, std::uint32_t> seen;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t k = (static_cast<std::uint64_t>(codes[i]) << 32) | cols[c].row[i];
      codes[i] = seen.try_emplace(k, static_cast<std::uint32_t>(seen.size())).first->second;
    }
  }
  // A row of each tuple.
  std::vector<std::size_t> first;
  for (std::size_t i = 0; i < n; ++i)
    if (codes[i] == first.size()) first.push_back(i);
  const std::size_t count = first.size();
  out.keys.resize(count);
  for (std::size_t g = 0; g < count; ++g)
    for (const ColumnCodes& c : cols) append_piece(out.keys[g], c, c.row[first[g]]);
  out.row = std::move(codes);
  return out;
}

std::vector<std::string> key_pieces(const std::string& key) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < key.size()) {
    if (key[i] == kAbsentText) {
      out.emplace_back("None");
      ++i;
      continue;
    }
    const std::size_t colon = key.find(':', i);
    const std::size_t len = std::stoul(key.substr(i, colon - i));
    out.push_back(key.substr(colon + 1, len));
    i = colon + 1 + len;
  }
  return out;
}

}  // namespace vennelcore::transformers
