/*
 * Takes the settings text out of a parameters record or its map and puts it in force through a
 * config scope. Reading comes first: it checks shape and type and reduces null and empty text to
 * an unset optional, which is then handed to the scope.
 */
#include "vennelcore/records/overrides.h"

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/records/record.h"

namespace vennelcore::records {

namespace {

constexpr std::string_view kField = "config_overrides";

}  // namespace

std::optional<std::string> config_overrides_of(const Value& parameters) {
  // Each branch below sets this pointer or throws, so it is not null when it is read.
  const Value* text = nullptr;
  if (RecordPtr r = as_record(parameters)) {
    if (r->kind().field_index(kField) == npos) {
      throw TypeError(fmt::format("a {} record carries no {}", r->kind_name(), kField));
    }
    text = &r->get(kField);
  } else if (parameters.is_dict()) {
    text = parameters.as_dict().find(Value(kField));
    if (text == nullptr) throw KeyError(std::string(kField));
  } else {
    throw TypeError(fmt::format("expected a parameters record or its map, got '{}'", parameters.type_name()));
  }
  if (text->is_null()) return std::nullopt;
  if (!text->is_string()) {
    throw TypeError(fmt::format("{} must be TOML text or None, not '{}'", kField, text->type_name()));
  }
  if (text->as_string().empty()) return std::nullopt;
  return text->as_string();
}

std::unique_ptr<config::ExperimentConfigScope> apply_config_overrides(
    const Value& parameters, const config::ConfigLogFn* logger, std::optional<std::int64_t> num_classes) {
  // The text is read before the scope is constructed, so bad parameters throw before any scope
  // exists. A scope is made even when there are no overrides.
  return std::make_unique<config::ExperimentConfigScope>(config_overrides_of(parameters), logger,
                                                         num_classes);
}

}  // namespace vennelcore::records
