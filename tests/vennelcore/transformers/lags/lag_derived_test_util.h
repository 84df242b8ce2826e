#pragma once
// A small sales history shared by the lag-derived transformers' tests: two
// stores at times 1..3 (store B has no time 2), and the rows scored at time
// 4 for stores A, B and a store C never seen. With lag sizes 1, 2, 3 the
// scored rows' lags are 10, 8, 6 (A), 10, -1, 6 (B) and -1, -1, -1 (C).
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/lags/lag_rows.h"

namespace vennelcore::transformers::testing {

inline Frame sales_history() {
  return Frame{{"t", ints({1, 2, 3, 1, 3})},
               {"store", texts({"A", "A", "A", "B", "B"})},
               {"sales", reals({6, 8, 10, 6, 10})}};
}

inline Column sales_target() {
  return reals({6, 8, 10, 6, 10});
}

inline Frame scored_rows() {
  return Frame{{"t", ints({4, 4, 4})}, {"store", texts({"A", "B", "C"})}};
}

inline LagRows scored_lags() {
  LagRows m(3, 3);
  m << 10, 8, 6, 10, -1, 6, -1, -1, -1;
  return m;
}

inline std::vector<double> reals_of(const Frame& f, std::string_view name) {
  std::vector<double> out;
  for (std::size_t i = 0; i < f.nrows(); ++i) out.push_back(f.column(name).get(i).as_double());
  return out;
}

// The message of the error `f` raises, or "" when it raises none.
template <class E, class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "";
}

}  // namespace vennelcore::transformers::testing
