#pragma once
// Fixed texts of the stacked ensemble and its meta learners.
#include <string_view>

namespace vennelcore::ensemble::msg {

// The average meta learner.
inline constexpr std::string_view kAverageNeedsClasses = "AverageModel needs num_classes to predict";

}  // namespace vennelcore::ensemble::msg
