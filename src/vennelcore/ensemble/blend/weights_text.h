#pragma once
// A weight vector as the blenders log it: each entry in fixed point with
// `decimals` places, joined by ", " inside brackets: "[0.250, 0.750]".

#include <cstddef>
#include <span>
#include <string>

#include <fmt/format.h>

namespace vennelcore::ensemble {

inline std::string weights_text(std::span<const double> w, int decimals) {
  std::string out = "[";
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("{:.{}f}", w[i], decimals);
  }
  return out + "]";
}

}  // namespace vennelcore::ensemble
