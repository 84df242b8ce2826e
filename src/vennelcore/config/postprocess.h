#pragma once
#include <string_view>
// Post-processing of a loaded or overridden configuration: derived switches,
// model-family rules, the list and map settings parsed from text, and the
// proof that the settings survive writing and reading TOML.

#include <cstdint>
#include <optional>

#include "vennelcore/config/config.h"

namespace vennelcore::config {

void postprocess_config(Config& config, const ConfigLogFn* logger = nullptr,
                        std::optional<std::int64_t> num_classes = std::nullopt);

// Makes sure at least one model family is enabled. With every family off,
// XGBoost is switched on unless LightGBM is available and asked for (the
// `default_booster` rule); LightGBM is not present on every host.
void ensure_one_model_family(Config& config, const ConfigLogFn* logger);
// The family `ensure_one_model_family` switched on since the latest
// `postprocess_config` because every enable_* setting was "off" ("XGBoost"
// or "LightGBM"); empty when the settings enable one themselves.
std::string_view forced_model_family();

}  // namespace vennelcore::config
