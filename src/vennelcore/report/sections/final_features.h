#pragma once
// The final-features section of the report: the final model's features
// with their importance, description and transformer kind, the original
// columns behind them, the histograms of the most important original
// columns and of the target (drawn while the section is built), and on the
// template's request the importance summaries, the features of one kind of
// transformation and the importance charts (each drawn once per count).

#include <optional>
#include <span>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/tables/json_table.h"
#include "vennelcore/report/tables/template_object.h"

namespace vennelcore::report {

class FinalFeaturesInformation final : public TemplateTable<FinalFeaturesInformation> {
 public:
  FinalFeaturesInformation(records::RecordPtr experiment, records::RecordPtr train_data,
                           std::optional<std::string> tmp_dir, std::string images_dir,
                           std::string output_type, logging::LoggerArg logger = nullptr);

  void set_original_features();
  void set_features_table();
  Value get_feature_importance_formatted(const Value& num_features) const;
  std::int64_t get_num_original_features_used() const;
  std::int64_t get_num_transformed_features_survived() const;
  std::int64_t get_num_transformed_features_used() const;
  Value get_transformers_used() const;
  // The path written.
  std::string _get_feature_importance_plot(const Value& num_features) const;
  std::string _get_original_feature_importance_plot(const Value& num_features) const;
  void set_template(Value tpl) const { _template = std::move(tpl); }
  Value get_original_feature_importance_plot(const Value& num_features) const;
  Value get_feature_importance_plot(const Value& num_features) const;
  // Failures are logged with their stack and leave `_feature_hist_info` as it was.
  void set_feature_hist_plots(std::int64_t num_features = 8);
  void set_target_hist_plots();
  // None when no transformer name matches the pattern.
  Value get_transformation_category(const std::string& pattern, std::int64_t nrows = 10) const;

  records::RecordPtr _experiment, _train_data;
  std::optional<std::string> _tmp_dir;
  std::string _images_dir, _output_type;
  JsonTable _feature_importance, _original_features;
  mutable Value _template;
  // Cache key to the path of a drawn figure.
  mutable Value _plots = Value::dict();
  Value _feature_hist_info, _target_hist_info;
  logging::LoggerArg _logger;

  static constexpr std::string_view kClassName = "FinalFeaturesInformation";
  static const std::span<const Getter<FinalFeaturesInformation>> kGetters;
  static const std::span<const Method<FinalFeaturesInformation>> kMethods;

 private:
  Value cached_plot(std::string_view key_pattern, const Value& num_features, bool final_features) const;
};

}  // namespace vennelcore::report
