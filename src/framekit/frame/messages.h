#pragma once
// Fixed messages of framekit's frame operations, in one place so that a
// message is found by grepping one file.
#include <string>
#include <string_view>

#include "framekit/base/types.h"

namespace framekit::messages {

inline std::string column_not_found(std::string_view name) {
    return "Column `" + std::string(name) + "` does not exist in the Frame";
}

inline constexpr std::string_view kKeyNotUnique = "Cannot set a key: the values are not unique";
inline constexpr std::string_view kNotKeyed = "The join frame is not keyed";
inline constexpr std::string_view kJoinKeyColumns =
    "The key columns of a join must be one column per key name, all of one length";
inline constexpr std::string_view kRowSelectorFrame = "A row selector frame must have one integer column";
inline constexpr std::string_view kRbindForceHint =
    "; if you want to rbind the frames anyway filling missing values with NAs, then use `force=True`";

inline std::string row_filter_type(SType s) {
    return "A row filter must be a boolean column, not " + std::string(stype_name(s));
}

}  // namespace framekit::messages
