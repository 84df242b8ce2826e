/*
 * Prepares the input of the text vectorisers: cells become strings, the vectoriser gets its
 * starting settings, and the column argument is reduced to its first entry. The functions keep no
 * state.
 */
#include "vennelcore/transformers/text/text_documents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/utils/list_utils.h"

namespace vennelcore::transformers {

std::vector<std::string> text_documents(const framekit::Column& col) {
  const framekit::SType st = col.stype();
  std::vector<std::string> docs(col.nrows());
  // Room for the longest "%f" result: the largest double has 309 digits before the point, and
  // sign, point, six decimals and the terminator bring it to 318 characters.
  char buf[512];
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const framekit::Scalar v = col.get(i);
    if (framekit::is_integer(st)) {
      docs[i] = v.is_na() ? "nan" : std::to_string(v.as_int());
    } else if (framekit::is_float(st)) {
      // A missing cell and a stored NaN take the same path and both read "nan".
      const double d = v.is_na() ? NAN : v.as_double();
      if (std::isnan(d)) {
        docs[i] = "nan";
      } else {
        std::snprintf(buf, sizeof buf, "%f", d);
        docs[i] = buf;
      }
    } else if (v.is_na()) {
      docs[i] = kTextNaToken;
    } else if (v.is_str()) {
      docs[i] = v.as_string();
    } else if (v.is_bool()) {
      docs[i] = v.as_bool() ? "True" : "False";
    } else {
      docs[i] = col.cast(framekit::SType::str32).get(i).as_string();
    }
  }
  return docs;
}

}  // namespace vennelcore::transformers

namespace vennelcore::transformers {

learnkit::TfidfVectorizer text_cluster_vectorizer(int max_ngram, std::optional<int> max_features) {
  return learnkit::TfidfVectorizer({.count = {.token_pattern = std::string(kTextTokenPattern),
                                              .ngram_max = max_ngram,
                                              .max_df = kTextDefaultMaxDf,
                                              .min_df = kTextDefaultMinDf,
                                              .max_features = max_features}});
}

std::vector<std::string> first_text_column(const core::Value& txt) {
  // Stays an empty list when `txt` is one, so the result is empty and the error comes later, from
  // text_cluster_column.
  core::Value first = core::Value::list({});
  if (txt.is_list()) {
    if (!txt.as_list().empty()) first = core::Value::list({txt.as_list().front()});
  } else {
    first = core::Value::list({txt});
  }
  // Flattening can yield several names from one entry: [["a", "b"], "c"] keeps ["a", "b"], which
  // set_up_text_clusters then cuts to "a".
  return list_of_strings(utils::unroll_list(first), "txt_cols");
}

}  // namespace vennelcore::transformers
