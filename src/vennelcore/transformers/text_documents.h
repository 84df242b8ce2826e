#pragma once
// The one text form of a text column's cells, shared by every transformer
// that vectorises text and by their scoring-pipeline exports: a text as it
// is, a missing text as the fill token, a number of an integer column as
// "%d" and of a real column as "%f" (1.5 gives "1.500000"), a missing number
// as "nan", a truth value as "True" or "False".
//
// The vectorisers' ladder of document-frequency thresholds starts from
// (3, 0.9) (learnkit::fit_widening).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/column.h"

namespace vennelcore::transformers {

inline constexpr std::string_view kTextNaToken = "__VAZ__NA__";
inline constexpr std::string_view kTextTokenPattern = R"(\b\w+\b)";
inline constexpr std::int64_t kTextDefaultMinDf = 3;
inline constexpr double kTextDefaultMaxDf = 0.9;
// The printf forms of numbers in a text column.
inline constexpr std::string_view kIntTextFormat = "%d";
inline constexpr std::string_view kRealTextFormat = "%f";

std::vector<std::string> text_documents(const framekit::Column& col);

}  // namespace vennelcore::transformers
