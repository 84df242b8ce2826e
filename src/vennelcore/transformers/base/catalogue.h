#pragma once
// The transformer catalogue: one ordered table of every transformer class,
// walked by start-up and by the gene catalogue. A class answers its flags,
// display name and constructor parameters from its row; genes build
// transformers by parameter name through the row's factory.
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "vennelcore/core/value.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

// Rows in declaration order.
std::span<const TransformerClassInfo> transformer_catalogue();
// The row of a class; KeyError for a class not in the catalogue.
const TransformerClassInfo& transformer_class(std::string_view name);
// nullptr for a class not in the catalogue (yet).
const TransformerClassInfo* find_transformer_class(std::string_view name);

// Every parameter of the row, in row order: the given value, else the
// default. TypeError for an unknown keyword or a missing required one.
core::ValueMap bind_params(const TransformerClassInfo& info, const core::ValueMap& kwargs);
// bind_params, then the row's factory. TypeError for a row without one.
std::shared_ptr<Transformer> make_transformer(std::string_view name, const core::ValueMap& kwargs);

// The load-time GPU rule: on when the class's setting is on and the
// experiment has GPUs; the count is asked for only when the setting is on.
bool gpu_flag_at_load(bool setting_on, const std::function<int()>& num_gpus_per_experiment);
// Fixes `can_use_gpu` of every row with a GPU setting, and the smart text
// transformer's GPU flag, from the live configuration and GPU count. Runs
// once per process, from start-up after the configuration is loaded; later
// calls, and later changes of the settings or of the GPUs, leave the flags
// as they are.
void load_transformer_gpu_flags();
// Fixes the interpretability bounds of the text-network classes from the
// network family's availability (text_network_bounds). Once per process,
// from start-up; later calls change nothing.
void load_text_network_flags(bool have_tf);

// Unique names, known display names, every row registered for loading.
// AssertionError naming the faulty row; called once by start-up.
void check_transformer_catalogue();

}  // namespace vennelcore::transformers
