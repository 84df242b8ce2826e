#pragma once
// Loops over typed column values for the element-wise kernels: values are
// read as doubles (a missing value as NaN) and written back through
// from_double (NaN as the output type's missing value).
#include <cmath>
#include <cstddef>
#include <vector>
#include <type_traits>

#include "vexo_runtime/column.h"

namespace vexo_runtime {

template <class F>
void map_unary(const Column& in, Column& out, F&& f) {
  const std::size_t n = in.size();
  visit_numeric(in, [&](const auto* src) {
    visit_numeric(out, [&](auto* dst) {
      using D = std::remove_pointer_t<decltype(dst)>;
      for (std::size_t i = 0; i < n; ++i) dst[i] = from_double<D>(f(to_double(src[i])));
    });
  });
}

// The map of a sparse column into a sparse column of type `to`, when f keeps
// zero at (positive) zero; false, with `out` untouched, when it does not.
// The values are those map_unary gives the dense form.
template <class F>
bool map_sparse(const Column& in, VType to, F&& f, std::vector<Column>& out) {
  const double zero = f(0.0);
  if (zero != 0.0 || std::signbit(zero)) return false;
  Column o = Column::make_sparse(to, in.rows);
  o.reserve_sparse(in.nz.size());
  visit_numeric(in, [&](const auto* src) {
    for (std::size_t e = 0; e < in.nz.size(); ++e) o.push_sparse(in.nz[e], f(to_double(src[e])));
  });
  out.clear();
  out.push_back(std::move(o));
  return true;
}

template <class F>
void map_binary(const Column& a, const Column& b, Column& out, F&& f) {
  const std::size_t n = a.size();
  visit_numeric(a, [&](const auto* pa) {
    visit_numeric(b, [&](const auto* pb) {
      visit_numeric(out, [&](auto* dst) {
        using D = std::remove_pointer_t<decltype(dst)>;
        for (std::size_t i = 0; i < n; ++i) dst[i] = from_double<D>(f(to_double(pa[i]), to_double(pb[i])));
      });
    });
  });
}

}  // namespace vexo_runtime
