#pragma once
// Fixed texts of modelkit.

#include <string_view>

namespace vennelcore::utils::messages {

// Debug lines of the library steps of model loading (pyformat forms).
inline constexpr std::string_view kGotTf = "got_cpu_tf: %s got_gpu_tf: %s";
inline constexpr std::string_view kGotLgb = "got_cpu_lgb: %s got_gpu_lgb: %s";

// A stored None asked for its contribution support.
inline constexpr std::string_view kNoneHasNoPredContribs =
    "'NoneType' object has no attribute 'has_pred_contribs'";
// The worker answered something that is not a truth value ({} its text form).
inline constexpr std::string_view kNotATruthValue =
    "have_pred_contribs: the worker answered {}, not a truth value";

}  // namespace vennelcore::utils::messages
