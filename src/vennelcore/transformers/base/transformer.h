#pragma once
// The common base of every feature transformer: the class facts the gene
// filters, the genome and the feature union read without an instance
// (TransformerClassInfo, one row per class in the catalogue), the input and
// output names, and the feature descriptions.
//
// A description is the identity of a feature: features are selected later by
// their description, so every internal parameter that tells one output from
// another must be part of `f_desc` or `f_desc_extra`.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/transformers/base/trace.h"
#include "vennelcore/vexo/base/exporter.h"

namespace vennelcore::transformers {

class Transformer;

// The model families a transformer may serve, in the configuration's order.
inline constexpr std::array<std::string_view, 7> kAllowedBoosters = {
    "gblinear", "gbtree", "dart", "tensorflow", "rulefit", "lightgbm", "ftrl"};

// Class-level capability flags. A class that sets none keeps these values.
struct ClassFlags {
  bool vexo = false;                   // can write itself into the scoring pipeline
  bool target_encoding_based = false;  // encodes columns from the target
  int interpretability = 10;           // highest interpretability knob it serves
  int interpretability_min = 0;        // lowest interpretability knob it serves
  bool tensorflow = false;             // runs neural networks
  bool dt_in_out = false;              // the feature union hands it frames as they are stored
  std::span<const std::string_view> allowed_boosters = kAllowedBoosters;
  bool can_use_gpu = false;

  // Whether the interpretability filter admits the class at knob k.
  bool admits_interpretability(int k) const { return interpretability >= k && interpretability_min <= k; }
  bool allows_booster(std::string_view booster) const;
};

// One constructor parameter: its name and its default as a Python literal
// ("42", "True", "[]", "None"); a null default marks a required parameter.
struct ParamSpec {
  std::string_view name;
  const char* default_literal = nullptr;
  bool required() const { return default_literal == nullptr; }
};

// Builds an instance from parameters already bound by name (every parameter
// of the row present, in row order).
using TransformerFactory = std::shared_ptr<Transformer> (*)(const core::ValueMap& bound);

// One row of the transformer catalogue.
struct TransformerClassInfo {
  std::string_view name;         // class name; also the name objects are stored under
  std::string_view pretty_name;  // empty: the class name with every "Transformer" removed
  ClassFlags flags;
  std::span<const ParamSpec> params;
  TransformerFactory factory = nullptr;  // null: built in code only (its parameters are objects)
  bool is_enabled = true;
  // The setting that lets the class run a GPU solver: `flags.can_use_gpu` is
  // fixed once, when the catalogue loads, from it and the experiment's GPU
  // count. Empty: the flag keeps its row value.
  std::string_view gpu_setting{};
  // Set: whether the class may be used is asked at every use (a class
  // property), and `is_enabled` is not read.
  bool (*enabled_fn)() = nullptr;
  // Set: keywords that name no parameter are collected, in call order, into
  // a dictionary bound as "kwargs" (else they are refused).
  bool takes_kwargs = false;

  bool enabled() const { return enabled_fn ? enabled_fn() : is_enabled; }
  std::string display_name() const;
};

// The display name rule: `name` with every occurrence of "Transformer" removed.
std::string strip_transformer_word(std::string_view name);

// The target handed to fit and transform: one value per row, or none.
using Target = std::optional<framekit::Column>;
// Keyword arguments passed through to transformers (`fit_params`).
using FitParams = core::ValueMap;

// Output name to description, in insertion order.
class DescMap {
 public:
  using Item = std::pair<std::string, std::string>;
  void set(const std::string& name, std::string desc);
  const std::string* find(std::string_view name) const;
  void clear() {
    items_.clear();
    index_.clear();
  }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::vector<Item>::const_iterator begin() const { return items_.begin(); }
  std::vector<Item>::const_iterator end() const { return items_.end(); }
  bool operator==(const DescMap& other) const { return items_ == other.items_; }

  template <class A>
  void save(A& ar) const {
    ar(items_);
  }
  template <class A>
  void load(A& ar) {
    std::vector<Item> items;
    ar(items);
    clear();
    for (Item& it : items) set(it.first, std::move(it.second));
  }

 private:
  std::vector<Item> items_;
  std::unordered_map<std::string, size_t> index_;
};

// `write_to_vexo` (from VexoExporter) writes a fitted transformer into the
// scoring pipeline; a class whose flag `vexo` is set overrides it.
class Transformer : public vexo::VexoExporter {
 public:
  virtual ~Transformer() = default;

  // The catalogue row of the instance's class.
  virtual const TransformerClassInfo& class_info() const = 0;
  const ClassFlags& flags() const { return class_info().flags; }
  std::string_view class_name() const { return class_info().name; }
  std::string pretty_name() const { return class_info().display_name(); }

  // Descriptions of the kept outputs, in output order; rebuilds
  // final_f_desc_g. Keyword arguments are accepted and ignored.
  // TypeError before the outputs are known (AttributeError instead for a
  // class whose output names do not exist until its first transform),
  // IndexError when f_desc is short, AttributeError when f_desc or the drop
  // list was never set.
  virtual std::vector<std::string> feature_desc(const FitParams& fit_params = {});
  // Calls feature_desc and returns the map it built.
  const DescMap& full_feature_desc();

  // AttributeError when the class never set them.
  virtual std::vector<std::string> input_feature_names() const;
  virtual std::vector<std::string> output_feature_names() const;
  // Whether unset output names stand for none (an AttributeError of
  // output_feature_names then means "no names"), rather than for names the
  // class first sets when it transforms.
  bool output_names_none_until_set() const { return output_names_start_as_none(); }

  // The drop list with the gene ids stripped: the transformer's own names.
  std::vector<std::string> dropped_names() const;

  const std::optional<std::vector<std::string>>& output_features_to_drop() const {
    return output_features_to_drop_;
  }
  // The feature union narrows it before a transformer runs (drop modes 0 and 2).
  void set_output_features_to_drop(std::optional<std::vector<std::string>> names) {
    output_features_to_drop_ = std::move(names);
  }

  // What a traced call of the instance shows of it.
  virtual TracedFields traced_fields() const;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(input_feature_names_, output_feature_names_, f_desc_, f_desc_extra_, output_features_to_drop_,
       final_f_desc_g_);
  }

 protected:
  Transformer() = default;
  // Whether the output names are there, as none, before they are known;
  // false for a class that first sets them in its transform, so that a
  // description before any transform finds no names at all.
  virtual bool output_names_start_as_none() const { return true; }
  Transformer(const Transformer&) = default;
  Transformer& operator=(const Transformer&) = default;

  std::optional<std::vector<std::string>> input_feature_names_;
  std::optional<std::vector<std::string>> output_feature_names_;
  std::optional<std::vector<std::string>> f_desc_;
  // Internal parameters that must appear in every description; none when null.
  core::Value f_desc_extra_;
  std::optional<std::vector<std::string>> output_features_to_drop_;
  DescMap final_f_desc_g_;
};

// A transformer over frames: what genes build and the feature union runs.
// fit returns the transformer; fit_transform is fit with everything, then
// transform of the frame alone.
class FrameTransformer : public Transformer {
 public:
  virtual FrameTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                                const FitParams& fit_params = {}) = 0;
  virtual framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                                    const FitParams& fit_params = {}) = 0;
  virtual framekit::Frame fit_transform(const framekit::Frame& X, const Target& y = std::nullopt,
                                        const FitParams& fit_params = {});

  // Transformers that remember past target values (the lag family) say so
  // and extend that history with rows whose target is known; the feature
  // union then computes the rows to predict from the newest values.
  virtual bool keeps_history() const { return false; }
  virtual void update_history(const framekit::Frame& X, const framekit::Column& y,
                              const FitParams& fit_params = {});

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<Transformer>(this));
  }
};

}  // namespace vennelcore::transformers
