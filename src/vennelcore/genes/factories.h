#pragma once
// Making one new gene of a kind on columns the caller chose: a random gene
// (mutable parameters and seed drawn) or the default gene of one column.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/genes/gene.h"
#include "vennelcore/genes/time_params.h"

namespace vennelcore::genes {

// Column type to the column names of that type, in insertion order.
using ColumnMap = std::vector<std::pair<std::string, std::vector<std::string>>>;
// Rows and columns of the training data.
using TrainShape = std::pair<std::int64_t, std::int64_t>;

Gene make_random_gene(const GeneClass& cls, const ColumnMap& cols, core::RandomState& rnd,
                      std::optional<TrainShape> train_shape = std::nullopt,
                      const std::vector<std::string>& output_features_to_drop = {},
                      const TimeSeriesGeneInfo* tsgi = nullptr,
                      const std::vector<std::string>& numerics = {});

// `random_state` none keeps none in the parameters; a lag gene that must then
// draw a parameter fails with AttributeError.
Gene make_default_gene(const GeneClass& cls, const std::string& colname, const std::string& coltype,
                       std::optional<std::int64_t> random_state = 42,
                       std::optional<TrainShape> train_shape = std::nullopt,
                       const std::vector<std::string>& output_features_to_drop = {},
                       const TimeSeriesGeneInfo* tsgi = nullptr,
                       const std::vector<std::string>& numerics = {});

}  // namespace vennelcore::genes
