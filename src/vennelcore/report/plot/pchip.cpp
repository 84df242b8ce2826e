#include "vennelcore/report/plot/pchip.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/report/plot/messages.h"

namespace vennelcore::report {
namespace {

double sign(double v) {
  return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0;
}

double edge_slope(double h0, double h1, double m0, double m1) {
  double d = ((2 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
  if (sign(d) != sign(m0)) {
    d = 0;
  } else if (sign(m0) != sign(m1) && std::fabs(d) > 3.0 * std::fabs(m0)) {
    d = 3.0 * m0;
  }
  return d;
}

}  // namespace

std::vector<double> linspace(double start, double stop, int n) {
  std::vector<double> out;
  if (n <= 0) return out;
  if (n == 1) return {start};
  const double step = (stop - start) / (n - 1);
  for (int i = 0; i < n; ++i) out.push_back(static_cast<double>(i) * step + start);
  out.back() = stop;
  return out;
}

std::vector<double> pchip_interpolate(const std::vector<double>& x, const std::vector<double>& y,
                                      const std::vector<double>& x_new) {
  const size_t n = x.size();
  if (n < 2) throw ValueError(core::pyformat(msg::kPchipPoints, static_cast<std::int64_t>(n)));
  if (y.size() != n)
    throw ValueError(core::pyformat(msg::kPchipLengths, static_cast<std::int64_t>(n),
                                    static_cast<std::int64_t>(y.size())));
  for (size_t i = 1; i < n; ++i)
    if (!(x[i] > x[i - 1])) throw ValueError(std::string(msg::kPchipOrder));
  std::vector<double> h(n - 1), m(n - 1), d(n, 0.0);
  for (size_t k = 0; k + 1 < n; ++k) {
    h[k] = x[k + 1] - x[k];
    m[k] = (y[k + 1] - y[k]) / h[k];
  }
  if (n == 2) {
    d[0] = d[1] = m[0];
  } else {
    for (size_t k = 1; k + 1 < n; ++k) {
      const bool flat = sign(m[k]) != sign(m[k - 1]) || m[k] == 0 || m[k - 1] == 0;
      if (flat) continue;
      const double w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
      const double whmean = (w1 / m[k - 1] + w2 / m[k]) / (w1 + w2);
      d[k] = 1.0 / whmean;
    }
    d[0] = edge_slope(h[0], h[1], m[0], m[1]);
    d[n - 1] = edge_slope(h[n - 2], h[n - 3], m[n - 2], m[n - 3]);
  }
  std::vector<double> out;
  out.reserve(x_new.size());
  for (double v : x_new) {
    // The piece [x_k, x_k+1) holding v; the last knot belongs to the last piece.
    size_t k;
    if (std::isnan(v)) {
      out.push_back(v);
      continue;
    }
    if (v < x[0]) {
      k = 0;
    } else if (v >= x[n - 1]) {
      k = n - 2;
    } else {
      k = static_cast<size_t>(std::upper_bound(x.begin(), x.end(), v) - x.begin()) - 1;
    }
    const double t = (d[k] + d[k + 1] - 2 * m[k]) / h[k];
    const double c0 = t / h[k];
    const double c1 = (m[k] - d[k]) / h[k] - t;
    const double c2 = d[k];
    const double c3 = y[k];
    const double s = v - x[k];
    // The polynomial summed from the constant term up, by powers.
    double res = 0.0, z = 1.0;
    for (double c : {c3, c2, c1, c0}) {
      res = res + c * z;
      z *= s;
    }
    out.push_back(res);
  }
  return out;
}

}  // namespace vennelcore::report
