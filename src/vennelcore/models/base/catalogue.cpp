/*
 * Answers which model classes exist, which class serves a booster and whether that class can be
 * built in this process. The first two come from a constant table, the last from a map of
 * factories filled at run time through set_model_factory. A class therefore has to be in the table
 * and have its factory installed before make_model succeeds. The map is shared by all threads and
 * is touched only under its mutex.
 */
#include "vennelcore/models/base/catalogue.h"

#include <array>
#include <map>
#include <mutex>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/messages.h"

namespace vennelcore::models {

namespace {

constexpr std::string_view kNoFtrl = "the FTRL family is not available in this build yet";

// Booster lookup walks the rows in order and takes the first match. Rows with empty boosters are
// reachable by name only. The array size has to follow the rows: too large a size would add blank
// entries.
constexpr std::array<ModelClassInfo, 10> kModels = {{
    {.name = "MainModel",
     .base = "",
     .boosters = "",
     .vaz_model = false,
     .unavailable = "abstract model base"},
    {.name = "XGBoostModel",
     .base = "MainModel",
     .boosters = "gbtree,dart",
     .vaz_model = true,
     .unavailable = ""},
    {.name = "GLMModel",
     .base = "XGBoostModel",
     .boosters = "gblinear",
     .vaz_model = true,
     .unavailable = ""},
    {.name = "GBMModel", .base = "XGBoostModel", .boosters = "", .vaz_model = true, .unavailable = ""},
    {.name = "XGBoostModelDefaultsQuick",
     .base = "XGBoostModel",
     .boosters = "",
     .vaz_model = true,
     .unavailable = ""},
    {.name = "GLMModelDefaultsQuick",
     .base = "GLMModel",
     .boosters = "",
     .vaz_model = true,
     .unavailable = ""},
    {.name = "TensorFlowModel",
     .base = "MainModel",
     .boosters = "tensorflow",
     .vaz_model = true,
     .unavailable = ""},
    {.name = "LightGBMModel", .base = "MainModel", .boosters = "lightgbm", .vaz_model = true, .unavailable = ""},
    {.name = "FTRLModel", .base = "MainModel", .boosters = "ftrl", .vaz_model = true, .unavailable = ""},
    {.name = "RuleFitModel",
     .base = "LightGBMModel",
     .boosters = "rulefit",
     .vaz_model = true,
     .unavailable = ""},
}};

// The transparent comparator lets lookups use a string_view without building a string.
struct Factories {
  std::mutex mu;
  std::map<std::string, ModelFactory, std::less<>> by_name;
};
// Created on first call, so a factory can be installed even while other static objects are still
// being initialised.
Factories& factories() {
  static Factories f;
  return f;
}

// Compares whole names between commas. For "gbtree,dart" and "dart", the first piece is 0 to 6,
// the second starts at 7 and ends at the string's size, 11, and matches. An empty list still
// yields one empty piece, which equals an empty booster.
bool lists(std::string_view boosters, std::string_view booster) {
  std::size_t start = 0;
  while (start <= boosters.size()) {
    const std::size_t end = std::min(boosters.find(',', start), boosters.size());
    if (boosters.substr(start, end - start) == booster) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::span<const ModelClassInfo> model_catalogue() {
  return kModels;
}

const ModelClassInfo* find_model_class(std::string_view name) {
  for (const ModelClassInfo& m : kModels)
    if (m.name == name) return &m;
  return nullptr;
}

const ModelClassInfo* model_class_for_booster(std::string_view booster) {
  // Without this test an empty name would match the empty list of the first row and return the
  // abstract base.
  if (booster.empty()) return nullptr;
  for (const ModelClassInfo& m : kModels)
    if (lists(m.boosters, booster)) return &m;
  return nullptr;
}

bool can_build_model_class(std::string_view name) {
  // set_model_factory accepts any name, so a factory alone does not prove that the class is in the
  // table.
  if (!find_model_class(name)) return false;
  std::lock_guard lock(factories().mu);
  return factories().by_name.contains(name);
}

bool can_build_booster(std::string_view booster) {
  const ModelClassInfo* info = model_class_for_booster(booster);
  return info && can_build_model_class(info->name);
}

bool is_vaz_model_class(std::string_view name) {
  const ModelClassInfo* m = find_model_class(name);
  return m && m->vaz_model;
}

void set_model_factory(std::string_view class_name, ModelFactory factory) {
  std::lock_guard lock(factories().mu);
  if (factory)
    factories().by_name[std::string(class_name)] = std::move(factory);
  else
    factories().by_name.erase(std::string(class_name));
}

std::unique_ptr<MainModel> make_model(std::string_view class_name,
                                      std::shared_ptr<system::RundriverRuntimeContext> context,
                                      const std::optional<std::string>& unfitted_pipeline_path,
                                      Names transformed_features, const ValueMap& kwargs) {
  const ModelClassInfo* info = find_model_class(class_name);
  if (!info) throw KeyError(std::string(class_name));
  // The factory is copied out and called after the lock is released. A factory that asks this
  // catalogue something would otherwise deadlock on the mutex, and a concurrent removal could
  // destroy it during the call.
  ModelFactory f;
  {
    std::lock_guard lock(factories().mu);
    const auto it = factories().by_name.find(class_name);
    if (it != factories().by_name.end()) f = it->second;
  }
  // The table's reason counts only when no factory was found; an installed factory wins over it.
  if (!f && !info->unavailable.empty())
    throw RuntimeError(pyformat(messages::kModelUnavailable, Value(info->name), Value(info->unavailable)));
  if (!f) throw RuntimeError(pyformat(messages::kModelNoFactory, Value(info->name)));
  return f(std::move(context), unfitted_pipeline_path, std::move(transformed_features), kwargs);
}

}  // namespace vennelcore::models
