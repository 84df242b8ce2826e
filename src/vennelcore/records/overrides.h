#pragma once
// The settings text a parameters record carries (`config_overrides` of
// ModelParameters, InterpretParameters and InterpretTimeSeriesParameters)
// comes from the server. It is applied in one way only: through the
// configuration's experiment scope, which never lets it change a protected
// site setting (data directory, store addresses, credentials, JVM settings).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vennelcore/config/log_seam.h"
#include "vennelcore/config/overrides.h"
#include "vennelcore/core/value.h"

namespace vennelcore::records {

// The record's `config_overrides` (a record or its map): unset for null or
// empty text; TypeError-kind when it is not text or the record has no such
// field, KeyError-kind when a map lacks the key.
std::optional<std::string> config_overrides_of(const Value& parameters);

// The process-wide settings with the record's overrides in force for the life
// of the returned scope (which puts the previous settings back).
std::unique_ptr<config::ExperimentConfigScope> apply_config_overrides(
    const Value& parameters, const config::ConfigLogFn* logger = nullptr,
    std::optional<std::int64_t> num_classes = std::nullopt);

}  // namespace vennelcore::records
