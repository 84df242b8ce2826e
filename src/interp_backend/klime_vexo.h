#pragma once
// The K-LIME models as a scoring pipeline: "klime_vexo.zip", holding
// "model.ini" (its section "columns" names the pipeline's inputs, then
// "model_pred") and "pipeline.vexo". From a row of the inputs the pipeline
// fills missing values with the training means, finds the row's cluster (the
// nearest k-means centre in standardised units, or the level of the cluster
// column), turns each categorical input into its level indicators (a
// missing or unseen level: all 0) and gives the reason codes "rc_<feature>" (coefficient times
// value), "rc_Intercept", "cluster_klime" and "predict_klime" (their sum), as
// the interpretation's K-LIME frame holds them.

#include <optional>
#include <string>
#include <vector>

#include "interp_backend/klime.h"
#include "interp_backend/klime_inputs.h"

namespace interp_backend {

struct KlimeVexoSpec {
  // The pipeline's inputs (a categorical one by its level indicators), the
  // linear models' columns and their missing-value fills.
  std::vector<LinearInput> inputs;
  std::vector<std::string> columns;
  std::vector<double> fills;
  const KlimeResult* klime = nullptr;
  // The column whose levels (klime->cluster_names) are the clusters; none
  // for k-means clusters.
  std::optional<std::string> cluster_col;
};

// Why no pipeline can be written for these models, or none when one can:
// clusters from the surrogate tree's leaves are not written, nor names that
// "model.ini" cannot carry.
std::optional<std::string> klime_vexo_refusal(const KlimeVexoSpec& s, bool tree_clusters);

// Writes the archive at `path` (through a temporary name beside it); the
// same models and inputs give the same bytes.
void write_klime_vexo(const std::string& path, const KlimeVexoSpec& s);

}  // namespace interp_backend
