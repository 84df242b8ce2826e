/*
 * Encodes columns of whole-number codes as 0/1 columns and passes the unselected columns on after
 * them. Both fit overloads lead to one routine that stores each selected column's code range, the
 * running offsets of those ranges and, in automatic mode, the positions that occurred. Both
 * transform overloads go through encode, which checks the input against that fitted state and
 * lists the columns to set in each row; they differ in how they lay the result out. A fit must
 * come first, or encode throws.
 */
#include "vennelcore/learnkit/estimators/one_hot.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

using core::pyformat;
using core::Value;

namespace {

constexpr std::string_view kOneHotWho = "OneHotEncoder";

// The input as row-major doubles; every value finite.
struct CodeMatrix {
  size_t rows = 0;
  size_t cols = 0;
  std::vector<double> v;
  double at(size_t i, size_t j) const { return v[i * cols + j]; }
};

// A flat array of 5 values becomes 5 rows by 1 column. The finite check covers unselected columns
// as well, so NaN and infinity are refused even where no code is read.
CodeMatrix read_matrix(const framekit::NdArray& X) {
  if (X.dtype() == framekit::DType::str) throw ValueError(std::string(messages::kOneHotNotIntegers));
  CodeMatrix m;
  m.rows = X.ndim() == 1 ? X.size() : X.rows();
  m.cols = X.ndim() == 1 ? 1 : X.cols();
  m.v = X.to_doubles();
  for (double x : m.v)
    if (!std::isfinite(x)) throw ValueError(std::string(messages::kOneHotNotFinite));
  return m;
}

// 3.0 gives 3, while -1 and 2.5 throw. It is called for selected columns only, so a column that is
// passed on may hold fractions and negative values.
int64_t code_at(const CodeMatrix& m, size_t i, size_t j) {
  const double x = m.at(i, j);
  if (x < 0 || x != std::floor(x)) throw ValueError(std::string(messages::kOneHotNotIntegers));
  return static_cast<int64_t>(x);
}

// The selected input positions, ascending and without repeats.
std::vector<int64_t> selection(const OneHotParams::Features& f, size_t cols) {
  std::vector<int64_t> sel;
  if (std::holds_alternative<std::monostate>(f)) {
    for (size_t j = 0; j < cols; ++j) sel.push_back(static_cast<int64_t>(j));
  } else if (const auto* mask = std::get_if<std::vector<bool>>(&f)) {
    // An empty mask is accepted for any column count and selects nothing; any other mask needs
    // exactly one flag per column.
    if (!mask->empty() && mask->size() != cols)
      throw ValueError(pyformat(messages::kOneHotMaskLength, static_cast<int64_t>(mask->size()),
                                static_cast<int64_t>(cols)));
    for (size_t j = 0; j < mask->size(); ++j)
      if ((*mask)[j]) sel.push_back(static_cast<int64_t>(j));
  } else {
    // A negative position is an error; it does not count from the end.
    for (int64_t p : std::get<std::vector<int64_t>>(f)) {
      if (p < 0 || static_cast<size_t>(p) >= cols)
        throw ValueError(pyformat(messages::kOneHotPosition, p, static_cast<int64_t>(cols)));
      sel.push_back(p);
    }
    // Positions {2, 0, 2} become {0, 2}. The rest of the code pairs the k-th selected column with
    // the k-th range and offset, and a repeat would encode the same column twice.
    std::sort(sel.begin(), sel.end());
    sel.erase(std::unique(sel.begin(), sel.end()), sel.end());
  }
  return sel;
}

bool is_number_type(framekit::DType d) { return d != framekit::DType::str; }

[[noreturn]] void wrong_kind(const Value& v, const std::string& key, std::string_view want) {
  throw ValueError(pyformat(messages::kBadParamValue, key, std::string(kOneHotWho), std::string(want), v));
}

}  // namespace

// What encode hands to both transforms. An output row is `width` one-hot columns followed by the
// passed ones, so passed[p] lands in column width + p. The input matrix is kept so that those
// values can be copied without reading the array again.
struct OneHotEncoder::Encoded {
  size_t rows = 0;
  size_t width = 0;                 // one-hot columns
  // A row can have fewer entries than there are selected columns, because an ignored code or one
  // that never occurred adds none.
  std::vector<std::vector<int64_t>> hot;  // per row, its one-hot columns ascending
  std::vector<int64_t> passed;      // unselected input positions
  CodeMatrix input;
};

OneHotEncoder& OneHotEncoder::fit(const framekit::NdArray& X) {
  const CodeMatrix m = read_matrix(X);
  if (m.rows == 0) throw ValueError(pyformat(messages::kOneHotNoRows, static_cast<int64_t>(m.cols)));
  // Checked here as well as in set_params, since the constructor and the mutable params() can
  // store a dtype without any check.
  if (!is_number_type(params_.dtype))
    throw ValueError(pyformat(messages::kOneHotDtype, std::string(framekit::dtype_name(params_.dtype))));
  std::vector<int64_t> sel = selection(params_.categorical_features, m.cols);
  // Holds the largest code plus one: codes 0, 2 and 5 give 6. The pass runs in every mode, because
  // it also refuses negative and fractional codes and supplies the values that given counts are
  // compared with.
  std::vector<int64_t> n_values(sel.size(), 0);
  for (size_t k = 0; k < sel.size(); ++k)
    for (size_t i = 0; i < m.rows; ++i)
      n_values[k] = std::max(n_values[k], code_at(m, i, static_cast<size_t>(sel[k])) + 1);
  // With a count of 4 the codes 0 to 3 fit; a code of 4 makes `seen` 5 and throws.
  if (const auto* n = std::get_if<int64_t>(&params_.n_values)) {
    for (int64_t seen : n_values)
      if (seen > *n) throw ValueError(pyformat(messages::kOneHotOutOfBounds, *n));
    // The given count replaces the observed one, so the output width does not depend on which
    // codes the training rows happen to hold.
    std::fill(n_values.begin(), n_values.end(), *n);
  } else if (const auto* each = std::get_if<std::vector<int64_t>>(&params_.n_values)) {
    // Counts follow the sorted selection, not the order in which positions were given: with
    // positions {4, 1} and counts {3, 2}, column 1 gets 3 codes and column 4 gets 2.
    if (each->size() != sel.size()) throw ValueError(std::string(messages::kOneHotCountShape));
    // A code at or above its column's count would land in the next column's
    // block; refuse it.
    for (size_t k = 0; k < sel.size(); ++k)
      if (n_values[k] > (*each)[k])
        throw ValueError(pyformat(messages::kOneHotCodeOutOfBounds, sel[k], n_values[k] - 1, (*each)[k]));
    n_values = *each;
  }
  // Ranges {3, 2} give offsets {0, 3, 5}, so code 1 of the second column is position 3 + 1 = 4.
  // The last entry is the total, which is 0 when nothing is selected.
  std::vector<int64_t> offsets{0};
  for (int64_t n : n_values) offsets.push_back(offsets.back() + n);
  std::vector<int64_t> active;
  // With those offsets, codes 0 and 2 in the first column and only 1 in the second give active
  // positions {0, 2, 4}. Scanning `seen` in order keeps them ascending. In the other modes the
  // list stays empty.
  if (n_values_auto()) {
    std::vector<bool> seen(static_cast<size_t>(offsets.back()), false);
    for (size_t i = 0; i < m.rows; ++i)
      for (size_t k = 0; k < sel.size(); ++k)
        seen[static_cast<size_t>(offsets[k] + code_at(m, i, static_cast<size_t>(sel[k])))] = true;
    for (size_t c = 0; c < seen.size(); ++c)
      if (seen[c]) active.push_back(static_cast<int64_t>(c));
  }
  // Members change only from here on, after the last check, so a fit that throws leaves the
  // previous fit intact.
  n_features_ = static_cast<int64_t>(m.cols);
  selected_v_ = std::move(sel);
  n_values_v_ = std::move(n_values);
  offsets_ = std::move(offsets);
  active_ = std::move(active);
  fitted_ = true;
  return *this;
}

OneHotEncoder::Encoded OneHotEncoder::encode(const framekit::NdArray& X) const {
  if (!fitted_) throw ValueError(pyformat(messages::kNotFitted, std::string(kOneHotWho)));
  Encoded e;
  e.input = read_matrix(X);
  const CodeMatrix& m = e.input;
  // This has to come before is_sel is filled: the fitted positions are valid indexes only for the
  // fitted column count.
  if (static_cast<int64_t>(m.cols) != n_features_)
    throw ValueError(pyformat(messages::kOneHotShape, n_features_, static_cast<int64_t>(m.cols)));
  e.rows = m.rows;
  std::vector<bool> is_sel(m.cols, false);
  for (int64_t p : selected_v_) is_sel[static_cast<size_t>(p)] = true;
  for (size_t j = 0; j < m.cols; ++j)
    if (!is_sel[j]) e.passed.push_back(static_cast<int64_t>(j));
  // Output position of each code, -1 for a code that sets no column.
  std::vector<int64_t> out_col(static_cast<size_t>(offsets_.empty() ? 0 : offsets_.back()), -1);
  // Active positions {0, 2, 4} out of 5 give width 3 and out_col {0, -1, 1, -1, 2}; positions 1
  // and 3 never occurred at fit and set nothing.
  if (n_values_auto()) {
    for (size_t k = 0; k < active_.size(); ++k) out_col[static_cast<size_t>(active_[k])] = static_cast<int64_t>(k);
    e.width = active_.size();
  } else {
    // With given counts each position is its own output column, whether or not its code occurred.
    for (size_t c = 0; c < out_col.size(); ++c) out_col[c] = static_cast<int64_t>(c);
    e.width = out_col.size();
  }
  // Collected over the whole matrix before anything is thrown, so the error lists every unknown
  // code, row by row and with repeats.
  std::vector<int64_t> unknown;
  e.hot.resize(m.rows);
  for (size_t i = 0; i < m.rows; ++i) {
    for (size_t k = 0; k < selected_v_.size(); ++k) {
      const int64_t code = code_at(m, i, static_cast<size_t>(selected_v_[k]));
      // The range test must precede the lookup. In a column with range 3, code 3 would fall on the
      // next column's first position, or past the end of out_col for the last column.
      if (code >= n_values_v_[k]) {
        unknown.push_back(code);
        continue;
      }
      const int64_t c = out_col[static_cast<size_t>(offsets_[k] + code)];
      if (c >= 0) e.hot[i].push_back(c);
    }
    std::sort(e.hot[i].begin(), e.hot[i].end());
  }
  if (!unknown.empty()) {
    // The setting matters only once an unknown code has turned up. With "ignore" nothing is left
    // to do, as the loop added no entry for those codes.
    if (params_.handle_unknown != "error" && params_.handle_unknown != "ignore")
      throw ValueError(pyformat(messages::kOneHotHandleUnknown, params_.handle_unknown));
    if (params_.handle_unknown == "error") {
      std::string listed = "[";
      // Codes 7 and 9 are listed as "[7 9]", with blanks and no commas.
      for (size_t u = 0; u < unknown.size(); ++u) listed += (u ? " " : "") + std::to_string(unknown[u]);
      throw ValueError(pyformat(messages::kOneHotUnknown, listed + "]"));
    }
  }
  return e;
}

framekit::NdArray OneHotEncoder::transform(const framekit::NdArray& X) const {
  const Encoded e = encode(X);
  const size_t width = e.width + e.passed.size();
  std::vector<double> out(e.rows * width, 0.0);
  for (size_t i = 0; i < e.rows; ++i) {
    for (int64_t c : e.hot[i]) out[i * width + static_cast<size_t>(c)] = 1.0;
    for (size_t p = 0; p < e.passed.size(); ++p)
      out[i * width + e.width + p] = e.input.at(i, static_cast<size_t>(e.passed[p]));
  }
  framekit::NdArray result = framekit::NdArray::from_vector(out, e.rows, width);
  // Columns passed on make the whole result float64, as a stacked array is.
  if (!e.passed.empty() || params_.dtype == framekit::DType::float64) return result;
  // Each entry is 0 or 1 at this point, so the conversion has no fractional input value to cut
  // off.
  return result.astype(params_.dtype);
}

void OneHotEncoder::fit(const Data& x, const std::vector<double>& /*y*/) {
  const auto* m = std::get_if<RowMatrix>(&x);
  if (!m) throw TypeError(pyformat(messages::kWantsDense, std::string(kOneHotWho)));
  // RowMatrix stores its rows one after another, which is the order from_vector is given elsewhere
  // here, so the buffer is copied without reordering.
  fit(framekit::NdArray::from_vector(std::vector<double>(m->data(), m->data() + m->size()),
                                     static_cast<size_t>(m->rows()), static_cast<size_t>(m->cols())));
}

Data OneHotEncoder::transform(const Data& x) const {
  const auto* m = std::get_if<RowMatrix>(&x);
  if (!m) throw TypeError(pyformat(messages::kWantsDense, std::string(kOneHotWho)));
  const Encoded e = encode(framekit::NdArray::from_vector(std::vector<double>(m->data(), m->data() + m->size()),
                                                          static_cast<size_t>(m->rows()),
                                                          static_cast<size_t>(m->cols())));
  const auto width = static_cast<Eigen::Index>(e.width + e.passed.size());
  const auto passed_value = [&](size_t i, size_t p) { return e.input.at(i, static_cast<size_t>(e.passed[p])); };
  // `sparse` decides the form here only; the array overload is dense either way. The dtype setting
  // plays no part, as both forms hold doubles.
  if (!params_.sparse) {
    RowMatrix out = RowMatrix::Zero(static_cast<Eigen::Index>(e.rows), width);
    for (size_t i = 0; i < e.rows; ++i) {
      for (int64_t c : e.hot[i]) out(static_cast<Eigen::Index>(i), c) = 1.0;
      for (size_t p = 0; p < e.passed.size(); ++p)
        out(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(e.width + p)) = passed_value(i, p);
    }
    return out;
  }
  // setFromTriplets adds up entries that share a cell. None do: each selected column has its own
  // block of positions, and passed columns start at e.width. Zeros among the passed values are
  // skipped so that they take no storage.
  std::vector<Eigen::Triplet<double>> entries;
  for (size_t i = 0; i < e.rows; ++i) {
    const auto r = static_cast<Eigen::Index>(i);
    for (int64_t c : e.hot[i]) entries.emplace_back(r, c, 1.0);
    for (size_t p = 0; p < e.passed.size(); ++p)
      if (passed_value(i, p) != 0) entries.emplace_back(r, static_cast<Eigen::Index>(e.width + p), passed_value(i, p));
  }
  SparseRowMatrix out(static_cast<Eigen::Index>(e.rows), width);
  out.setFromTriplets(entries.begin(), entries.end());
  return out;
}

// Writes the variants back in the forms set_params reads, with the empty alternative as "auto" or
// "all".
core::ValueMap OneHotEncoder::get_params() const {
  Value n_values("auto");
  if (const auto* n = std::get_if<int64_t>(&params_.n_values)) n_values = Value(*n);
  if (const auto* each = std::get_if<std::vector<int64_t>>(&params_.n_values)) {
    core::Value::List l;
    for (int64_t v : *each) l.emplace_back(v);
    n_values = Value::list(std::move(l));
  }
  Value features("all");
  if (const auto* mask = std::get_if<std::vector<bool>>(&params_.categorical_features)) {
    core::Value::List l;
    for (bool b : *mask) l.emplace_back(b);
    features = Value::list(std::move(l));
  }
  if (const auto* pos = std::get_if<std::vector<int64_t>>(&params_.categorical_features)) {
    core::Value::List l;
    for (int64_t p : *pos) l.emplace_back(p);
    features = Value::list(std::move(l));
  }
  return {{Value("n_values"), n_values},
          {Value("categorical_features"), features},
          {Value("dtype"), Value(std::string(framekit::dtype_name(params_.dtype)))},
          {Value("sparse"), Value(params_.sparse)},
          {Value("handle_unknown"), Value(params_.handle_unknown)}};
}

void OneHotEncoder::set_params(const core::ValueMap& values) {
  // Changes gather in a copy that is stored after the loop, so an exception at any key leaves the
  // settings as they were.
  OneHotParams p = params_;
  for (const auto& [k, v] : values) {
    const std::string key = k.is_string() ? k.as_string() : std::string();
    if (key == "n_values") {
      if (v.is_string() && v.as_string() == "auto") {
        p.n_values = std::monostate{};
      } else if (v.is_int()) {
        p.n_values = v.as_int();
      } else if (v.is_sequence()) {
        std::vector<int64_t> each;
        for (const Value& n : v.as_sequence()) each.push_back(params::integer(n, key, kOneHotWho));
        p.n_values = std::move(each);
      } else {
        wrong_kind(v, key, "\"auto\", an integer or a list of integers");
      }
    } else if (key == "categorical_features") {
      if (v.is_string() && v.as_string() == "all") {
        // The first element decides how a list is read: flags [true, false] select column 0, while
        // positions [1, 0] select columns 0 and 1. An empty list is read as positions and selects
        // nothing, just as an empty mask does.
        p.categorical_features = std::monostate{};
      } else if (v.is_sequence() && !v.empty() && v.as_sequence().front().is_bool()) {
        std::vector<bool> mask;
        for (const Value& b : v.as_sequence()) mask.push_back(params::flag(b, key, kOneHotWho));
        p.categorical_features = std::move(mask);
      } else if (v.is_sequence()) {
        std::vector<int64_t> pos;
        for (const Value& n : v.as_sequence()) pos.push_back(params::integer(n, key, kOneHotWho));
        p.categorical_features = std::move(pos);
      } else {
        wrong_kind(v, key, "\"all\", a list of flags or a list of positions");
      }
    } else if (key == "dtype") {
      // Starts as the one type that is refused, so an unrecognised name and the text type itself
      // end in the same error below.
      framekit::DType d = framekit::DType::str;
      try {
        d = framekit::dtype_from_name(params::text(v, key, kOneHotWho));
      } catch (const std::invalid_argument&) {
      }
      if (!is_number_type(d)) throw ValueError(pyformat(messages::kOneHotDtype, v));
      p.dtype = d;
    } else if (key == "sparse") {
      p.sparse = params::flag(v, key, kOneHotWho);
    } else if (key == "handle_unknown") {
      p.handle_unknown = params::text(v, key, kOneHotWho);
    } else {
      params::unknown(k, kOneHotWho);
    }
  }
  params_ = std::move(p);
}

}  // namespace vennelcore::learnkit
