#include "vennelcore/report/plot/ticks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vennelcore/core/pytext.h"

namespace vennelcore::report {

int tick_bins(double length_pt, double font_pt, bool vertical) {
  const double per = font_pt * (vertical ? 2.0 : 3.0);
  const int n = static_cast<int>(std::floor(length_pt / per));
  return std::clamp(n, 1, 9);
}

std::vector<double> nice_ticks(double vmin, double vmax, int nbins) {
  if (!(vmax > vmin) || !std::isfinite(vmin) || !std::isfinite(vmax)) return {vmin};
  static const double kSteps[] = {1, 2, 2.5, 5, 10};
  const double dv = vmax - vmin;
  const double scale = std::pow(10.0, std::floor(std::log10(dv / nbins)));
  // Ticks are computed on a grid offset near the values, as the locator does,
  // to keep large offsets from eating precision.
  const double raw = dv / nbins / scale;
  std::vector<double> best;
  for (double s : kSteps) {
    if (s + 1e-12 < raw) continue;
    const double step = s * scale;
    double lo = std::floor(vmin / step + 1e-10) * step;
    double hi = std::ceil(vmax / step - 1e-10) * step;
    std::vector<double> t;
    for (double v = lo; v <= hi + step * 0.5; v += step) {
      const double r = std::round(v / step) * step;
      t.push_back(std::fabs(r) < step * 1e-10 ? 0.0 : r);
    }
    int inside = 0;
    for (double v : t)
      if (v >= vmin - step * 1e-10 && v <= vmax + step * 1e-10) ++inside;
    if (inside >= 2 && static_cast<int>(t.size()) - 1 <= nbins + 1) {
      best = t;
      break;
    }
    best = t;
  }
  // Keep the ticks inside the view.
  std::vector<double> out;
  const double slack = (vmax - vmin) * 1e-10;
  for (double v : best)
    if (v >= vmin - slack && v <= vmax + slack) out.push_back(v);
  return out;
}

std::string shortest_decimal(double v) {
  return core::py_float_repr(v);
}

std::vector<std::string> format_ticks(const std::vector<double>& ticks) {
  std::vector<std::string> out;
  if (ticks.empty()) return out;
  double amax = 0;
  for (double t : ticks) amax = std::max(amax, std::fabs(t));
  // The fewest decimals (up to 10) at which every tick prints as its value.
  int decimals = 0;
  for (; decimals < 10; ++decimals) {
    bool ok = true;
    for (double t : ticks) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*f", decimals, t);
      if (std::fabs(std::strtod(buf, nullptr) - t) > std::max(1e-9 * amax, 1e-12)) {
        ok = false;
        break;
      }
    }
    if (ok) break;
  }
  const bool sci = amax >= 1e6 || (amax > 0 && amax < 1e-4);
  for (double t : ticks) {
    char buf[64];
    if (sci)
      std::snprintf(buf, sizeof buf, "%g", t);
    else
      std::snprintf(buf, sizeof buf, "%.*f", decimals, t);
    std::string s = buf;
    if (s == "-0" || s.rfind("-0.", 0) == 0) {
      bool zero = s.find_first_not_of("-0.") == std::string::npos;
      if (zero) s = s.substr(1);
    }
    if (!s.empty() && s[0] == '-') s = "\u2212" + s.substr(1);
    out.push_back(s);
  }
  return out;
}

void expand_view(double& lo, double& hi, double margin) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    lo = 0;
    hi = 1;
  }
  if (hi < lo) std::swap(lo, hi);
  if (hi == lo) {
    // The locator's rule for a singular view.
    const double d = lo == 0 ? 0.05 : std::fabs(lo) * 0.05;
    lo -= d;
    hi += d;
    return;
  }
  const double d = (hi - lo) * margin;
  lo -= d;
  hi += d;
}

}  // namespace vennelcore::report
