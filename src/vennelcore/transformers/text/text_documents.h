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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/column.h"
#include "vennelcore/core/value.h"
#include "vennelcore/learnkit/text/tfidf.h"

namespace vennelcore::transformers {

inline constexpr std::string_view kTextNaToken = "__VAZ__NA__";
inline constexpr std::string_view kTextTokenPattern = R"(\b\w+\b)";
inline constexpr std::int64_t kTextDefaultMinDf = 3;
inline constexpr double kTextDefaultMaxDf = 0.9;
// The tolerance at which the truncated SVD of a term matrix stops.
inline constexpr double kTextSvdTol = 0.05;
// The printf forms of numbers in a text column.
inline constexpr std::string_view kIntTextFormat = "%d";
inline constexpr std::string_view kRealTextFormat = "%f";

std::vector<std::string> text_documents(const framekit::Column& col);

// The tf-idf vectoriser of the text cluster transformers: the text token
// pattern and the ladder's first thresholds.
learnkit::TfidfVectorizer text_cluster_vectorizer(int max_ngram, std::optional<int> max_features);
// The one column a bound `txt_cols` names: its first entry (a lone name
// counts as a list of one).
std::vector<std::string> first_text_column(const core::Value& txt_cols);

}  // namespace vennelcore::transformers
