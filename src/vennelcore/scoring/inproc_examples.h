#pragma once
// The Python snippets of the package's in-process example script: single
// rows and batches scored by `scorer` (or, in the interpretation package,
// turned into reason codes by `lumex_scorer`), contributions with their
// sanity check, and the feature transform. Each returns lines joined by
// "\n", none after the last; sample values go in as the literals the
// sampling holds, column names as Python literals or, after "# ", as
// comment text.
#include <string>
#include <vector>

#include "vennelcore/core/rng_python.h"
#include "vennelcore/scoring/scoring_samples.h"

namespace vennelcore::scoring {

// Python's list literal of texts: "['', 'NA']".
std::string py_text_list(const std::vector<std::string>& texts);

// One "print(scorer.score([" ... "]))" block per sample row 0 .. count-1.
std::string make_inproc_score_example(int count, const Sampling& sampling, bool lumex = false);
std::string make_quantile_bin_example(int count, const Sampling& sampling);
std::string make_lumex_df_example(int count, const Sampling& sampling);
std::string make_inproc_score_pred_contribs_example(int count, const Sampling& sampling);
std::string make_inproc_transform_example(int count, const Sampling& sampling);

// The frame `df` of every sample row, its batch score, and the framekit CSV
// workflow reading with `missing_values` as its NA texts.
std::string make_inproc_score_batch_example(const Sampling& sampling,
                                            const std::vector<std::string>& missing_values,
                                            bool lumex = false);
std::string make_inproc_score_batch_pred_contribs_example(int num_classes);
// Draws `n_rows` target values from `rng` (not reseeded).
std::string make_inproc_transform_batch_example(int n_rows, const SchemaColumn& target_col,
                                                core::PyRandom& rng);

}  // namespace vennelcore::scoring
