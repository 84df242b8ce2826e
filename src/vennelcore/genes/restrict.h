#pragma once
// Narrowing the gene kinds to those one experiment may use: by model family,
// interpretability, scoring-pipeline export, data size, target encoding,
// enablement, holidays and the black lists, with the frequency encoder as the
// fallback that keeps a kind for categorical columns.
#include <optional>
#include <string>

#include "vennelcore/genes/factories.h"
#include "vennelcore/genes/gene_class.h"
#include "vennelcore/genes/time_params.h"

namespace vennelcore::genes {

// Appends FrequentGene to `classes` when no kind in it is categorical.
GeneClassList& restore_cat(GeneClassList& classes);

GeneClassList restrict_by_booster(const GeneClassList& classes, const std::optional<std::string>& booster);
GeneClassList restrict_by_interp(const GeneClassList& classes, int interpretability);
GeneClassList restrict_by_vexo(const GeneClassList& classes);
// The filters below run the fallback on `classes` first, as it was passed.
GeneClassList restrict_by_blacklist(GeneClassList& classes);
GeneClassList restrict_by_train_shape(GeneClassList& classes, const TrainShape& train_shape);
GeneClassList restrict_by_no_target_encoding(GeneClassList& classes);
GeneClassList restrict_by_is_enabled(GeneClassList& classes);
GeneClassList restrict_by_no_holiday(GeneClassList& classes);

// All filters in their fixed order, sorted by transformer name.
// `interpretability` must be given (TypeError otherwise).
GeneClassList restrict_gene_classes(const GeneClassList& classes, std::optional<int> interpretability,
                                    const std::optional<std::string>& booster, const TimeSeriesGeneInfo* tsgi,
                                    bool do_te, const TrainShape& train_shape);

// A black-list setting as names: a list, or its text form ("" for none).
std::vector<std::string> setting_names(std::string_view key);

}  // namespace vennelcore::genes
