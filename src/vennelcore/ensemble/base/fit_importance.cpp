/*
 * Gathers what each (fold, model) task left on disk beside its predictions: the importance table,
 * the feature lists and, for a linear model, coefficients and scaler numbers. One loop finds each
 * pair's path prefix by its key and fills the ensemble record `b`. The feature, coefficient and
 * scaler files are deleted once read, so the collection can't be run twice over the same files.
 * Linear pairs fill `b.glm` by fold, then model, and that map is written at the end as a text
 * table and as JSON.
 */
#include <filesystem>
#include <fstream>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/ensemble/base/learner.h"
#include "vennelcore/ensemble/base/fit_steps.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/ensemble/base/names.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/models/importance/table_forms.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::ensemble {

namespace fs = std::filesystem;
namespace fk = framekit;

namespace {

// The select in `collect_importance_and_glm` asks for the columns by these names and in this
// order. The list is static, so the reference and the span taken over it stay valid.
const std::vector<std::string>& varimp_columns() {
  static const std::vector<std::string> cols = {"Interaction",  "Level",  "Gain",  "Unnormalized Gain",
                                                "LInteraction", "LLevel", "LGain", "LUnnormalized Gain"};
  return cols;
}

// The error_code overload answers false on a failed lookup instead of throwing, so a pair without
// linear-model files is passed over.
bool regular_file(const std::string& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Puts fold and model in front of the values: fold 1, model 0 and [0.5, 2.0] become [1, 0, 0.5,
// 2.0]. `glm_section` counts on these two leading places when it starts at position 2.
Value indexed(std::int64_t f, std::int64_t m, const Value::List& rest) {
  Value::List l{Value(f), Value(m)};
  l.insert(l.end(), rest.begin(), rest.end());
  return Value::list(std::move(l));
}

Value::List doubles_of(const Value& v) {
  Value::List out;
  for (const auto& x : v.as_sequence()) out.emplace_back(x.as_double());
  return out;
}

// The GLM entry of one pair (built in place, so a failure keeps what was filled).
void glm_entry(ValueMap& e, std::int64_t f, std::int64_t m, const std::string& model_path,
               const std::string& P, const std::shared_ptr<system::RundriverRuntimeContext>& context) {
  const auto model = experiment::load_model_file(model_path, context);
  VZ_ASSERT(model->feature_names_fitted.has_value(), "the linear model has no fitted feature names");
  const std::vector<std::string>& F = *model->feature_names_fitted;
  Value::List names;
  for (const auto& n : F) names.emplace_back(n);
  e.set("Features", indexed(f, m, names));
  const Value::List coefs = doubles_of(storage::load_obj<Value>(P + std::string(names::kGlmCoefsSuffix)));
  const auto n = static_cast<std::int64_t>(F.size());
  const auto c = static_cast<std::int64_t>(coefs.size());
  // Must stand before the division, since integer division by zero is undefined in C++; this way
  // the caller gets an exception it can catch.
  if (n == 0) throw ZeroDivisionError("integer division or modulo by zero");
  // The coefficients are one flat list with a run of n per class. With 3 features and 6
  // coefficients K is 2 and class 1 takes positions 3 to 5; with 3 coefficients K is 1 and one
  // unnumbered entry is written.
  const std::int64_t K = c / n;
  VZ_ASSERT(c % n == 0, core::pyformat(msg::kGlmCoefCount, {Value(c), Value(n)}));
  if (K > 1) {
    for (std::int64_t k = 0; k < K; ++k)
      e.set("Coefficients_Class_" + std::to_string(k),
            indexed(f, m, Value::List(coefs.begin() + k * n, coefs.begin() + (k + 1) * n)));
  } else {
    e.set("Coefficients", indexed(f, m, coefs));
  }
  const Value sc = storage::load_obj<Value>(P + std::string(names::kGlmScalersSuffix));
  const Value::List& s = sc.as_sequence();
  if (s.size() < 3) throw IndexError("tuple index out of range");
  e.set("Means", indexed(f, m, doubles_of(s[0])));
  e.set("Scales", indexed(f, m, doubles_of(s[1])));
  e.set("Variances", indexed(f, m, doubles_of(s[2])));
  // Both files are removed only after all reads and conversions succeeded, so an error above
  // leaves them on disk.
  storage::remove(P + std::string(names::kGlmScalersSuffix));
  storage::remove(P + std::string(names::kGlmCoefsSuffix));
}

// The section of one pair: a row per key, the indices dropped, headed by
// their positions from 2.
std::string glm_section(const ValueMap& e) {
  // The longest row sets the width and shorter rows are padded with nulls. For lengths 5 and 4 the
  // headings are 2, 3 and 4, and the second row's last cell is null.
  std::size_t width = 0;
  for (const auto& [k, v] : e) width = std::max(width, v.as_sequence().size());
  models::DumpTable t;
  for (std::size_t c = 2; c < width; ++c) {
    t.columns.push_back(std::to_string(c));
    t.cells.emplace_back();
  }
  for (const auto& [k, v] : e) {
    t.row_labels.push_back(k);
    const Value::List& l = v.as_sequence();
    for (std::size_t c = 2; c < width; ++c) {
      Value cell = c < l.size() ? l[c] : Value();
      if (cell.is_number() && std::isnan(cell.as_double())) cell = Value();
      // Cells are held per column, so position c goes to list c - 2. Each row appends to every
      // list, which keeps them as long as `row_labels`.
      t.cells[c - 2].push_back(cell);
    }
  }
  return models::psql_text(t);
}

}  // namespace

void collect_importance_and_glm(StackedBaseModels& b, const KeyedList<std::string>& preds_path,
                                const logging::LoggerArg& logger) {
  logging::loggerinfo(logger, std::string(msg::kComputingVarimp));
  b.full_feature_desc = Value::dict();
  b.ensemble_varimp.clear();
  b.original_features.clear();
  b.glm = Value::dict();
  bool got_glm = false;
  // A set, so a feature shared by several pairs is listed once and the final list is sorted.
  std::set<std::string> originals;
  const auto nfolds = b.num_folds.value_or(0);
  const auto nmodels = static_cast<std::int64_t>(b.models.size());
  try {
    for (std::int64_t f = 0; f < nfolds; ++f) {
      // The empty dicts are stored first and then filled through references, so finished entries
      // stay in `b.glm` if a later pair throws.
      b.glm.as_dict().set(Value(f), Value::dict());
      ValueMap& fold_map = b.glm.as_dict().at(Value(f)).as_dict();
      for (std::int64_t m = 0; m < nmodels; ++m) {
        fold_map.set(Value(m), Value::dict());
        const TaskKey key = b.key(f, m);
        const std::string* P = find_keyed(preds_path, key);
        if (P == nullptr) throw KeyError(core::py_repr(key.value()));
        const auto imp = storage::load_obj<ImportanceFile>(*P + std::string(names::kImpSuffix));
        const std::string feat_path = *P + std::string(names::kFeatSuffix);
        const Value feat = storage::load_obj<Value>(feat_path);
        storage::remove(feat_path);
        const Value::List& fl = feat.as_sequence();
        if (fl.size() != 2)
          throw ValueError(
              core::pyformat("expected 2 values to unpack, got %d", Value(std::int64_t(fl.size()))));
        // A pair saved without importance adds no table and no descriptions, but its feature names
        // below still count.
        if (imp.present) {
          if (fl[1].is_dict())
            for (const auto& [k, v] : fl[1].as_dict()) b.full_feature_desc.as_dict().set(k, v);
          const fk::Frame table = imp.table.to_frame();
          b.ensemble_varimp.push_back(
              {.fold = f, .model = m, .table = table.select(std::span<const std::string>(varimp_columns()))});
        }
        for (const auto& n : fl[0].as_sequence()) originals.insert(n.as_string());
        const std::string coefs = *P + std::string(names::kGlmCoefsSuffix),
                          scalers = *P + std::string(names::kGlmScalersSuffix);
        if (regular_file(coefs) && regular_file(scalers)) {
          // Set before the entry is built, so the tables are written even if this entry fails
          // halfway and the error is only logged.
          got_glm = true;
          const std::string* mp = find_keyed(b.models_path, key);
          if (mp == nullptr) throw KeyError(core::py_repr(key.value()));
          glm_entry(fold_map.at(Value(m)).as_dict(), f, m, *mp, *P, b.context);
        }
      }
    }
  } catch (const std::exception& e) {
    if (config::config().get_bool("hard_asserts")) throw;
    logging::loggererror(logger, core::pyformat(msg::kGlmArtifactFailed, Value(std::string(e.what()))));
  }
  b.original_features.assign(originals.begin(), originals.end());
  if (!got_glm) return;
  logging::loggerinfo(logger, std::string(msg::kWritingGlm));
  const fs::path wd = b.context && b.context->working_dir ? fs::path(*b.context->working_dir) : fs::path(".");
  std::string table = std::string(msg::kGlmHeader) + "\n";
  for (const auto& [f, fold_map] : b.glm.as_dict())
    for (const auto& [m, entry] : fold_map.as_dict()) {
      // Pairs without linear-model files have an empty dict here: they get no section in the text
      // table but remain as empty objects in the JSON.
      if (!entry.is_dict() || entry.as_dict().empty()) continue;
      table += core::pyformat(msg::kGlmSection, {f, m});
      table += glm_section(entry.as_dict());
    }
  storage::write_file_replace((wd / names::kGlmArtefactTable).string(), table);
  core::JsonDumpOptions o;
  o.indent = 4;
  storage::write_file_replace((wd / names::kGlmArtefactJson).string(), core::py_json_dumps(b.glm, o));
}

}  // namespace vennelcore::ensemble
