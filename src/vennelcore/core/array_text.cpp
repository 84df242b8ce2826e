#include "vennelcore/core/array_text.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace vennelcore::core {
namespace {

// The shortest fixed-point text with at most 8 decimals that reads back as
// the value rounded to 8 decimals, split at the point.
std::pair<std::string, std::string> numpy_fixed_parts(double v) {
  if (!std::isfinite(v)) return {std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf"), ""};
  std::string text = fmt::format("{:.8f}", v);
  const double rounded = std::stod(text);
  for (int d = 0; d < 8; ++d) {
    const std::string shorter = fmt::format("{:.{}f}", v, d);
    if (std::stod(shorter) == rounded) {
      text = shorter;
      break;
    }
  }
  const auto dot = text.find('.');
  if (dot == std::string::npos) return {text, ""};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

}  // namespace

std::string numpy_array_text(std::span<const double> values) {
  std::vector<std::pair<std::string, std::string>> parts;
  std::size_t int_width = 0;
  std::size_t frac_width = 0;
  for (const double v : values) {
    parts.push_back(numpy_fixed_parts(v));
    int_width = std::max(int_width, parts.back().first.size());
    frac_width = std::max(frac_width, parts.back().second.size());
  }
  std::string out = "[";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ' ';
    const auto& [whole, frac] = parts[i];
    out += std::string(int_width - whole.size(), ' ') + whole;
    if (whole == "nan" || whole == "inf" || whole == "-inf") {
      out += std::string(frac_width + 1, ' ');
      continue;
    }
    out += '.' + frac + std::string(frac_width - frac.size(), ' ');
  }
  return out + "]";
}

}  // namespace vennelcore::core
