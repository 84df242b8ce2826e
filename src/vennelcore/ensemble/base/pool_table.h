#pragma once
// The eight worker pools of the stacked fit, by model kind and device, in
// the order pools are built, filled and finished and in which the summary
// line names them. The CPU half is ordered XGB, TF, LGBM, OTHER.

#include <array>
#include <cstddef>
#include <string_view>

namespace vennelcore::ensemble {

struct PoolRow {
  std::string_view text;  // as the summary line prints it
  std::string_view kind;  // MainModel::pool_kind()
  bool uses_gpu;
};

inline constexpr std::array<PoolRow, 8> kStackingPools = {{
    {.text = "XGB-GPU", .kind = "XGB", .uses_gpu = true},
    {.text = "LGBM-GPU", .kind = "LGBM", .uses_gpu = true},
    {.text = "TF-GPU", .kind = "TF", .uses_gpu = true},
    {.text = "OTHER-GPU", .kind = "OTHER", .uses_gpu = true},
    {.text = "XGB-CPU", .kind = "XGB", .uses_gpu = false},
    {.text = "TF-CPU", .kind = "TF", .uses_gpu = false},
    {.text = "LGBM-CPU", .kind = "LGBM", .uses_gpu = false},
    {.text = "OTHER-CPU", .kind = "OTHER", .uses_gpu = false},
}};

// The position of the pool that runs a model of `kind` on GPUs or not.
constexpr std::size_t stacking_pool_of(std::string_view kind, bool uses_gpu) {
  for (std::size_t i = 0; i < kStackingPools.size(); ++i)
    if (kStackingPools[i].kind == kind && kStackingPools[i].uses_gpu == uses_gpu) return i;
  return uses_gpu ? 3 : 7;  // an unknown kind runs with the others
}

}  // namespace vennelcore::ensemble
