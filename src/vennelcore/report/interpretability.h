#pragma once
// The report's interpretability section: what one interpretation run of the
// final model left in "lumex_experiment_<key>" (K-LIME summary and
// aggregated frame, LOCO frame, surrogate tree, surrogate partial
// dependence) as tables and figures for the template, and the per-row
// record of the individual rows.
//
// Every file is read from the interpretation folder, which must lie inside
// the experiment base directory; figure files are named from feature names
// made safe for a file name (a short hash keeps names that would clash
// apart). Partial dependence and ICE on the final model are not computed
// here: their maps are empty and the per-row records carry the fallback.

#include <memory>
#include <optional>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/template_object.h"

namespace framekit {
class Frame;
}

namespace vennelcore::report {

class ModelInterpretabilityInformation final : public TemplateTable<ModelInterpretabilityInformation> {
 public:
  // ValueError "file {0} was not found for lumex_experiment_{1}" without
  // "klimeData.json"; for results that are not multinomial, the error of
  // reading "agg_frame.bin". Draws "klime_global.png" into `images_dir`.
  ModelInterpretabilityInformation(std::string lumex_key, records::RecordPtr experiment,
                                   records::RecordPtr train_data, records::RecordPtr valid_data,
                                   records::RecordPtr test_data, std::optional<std::string> tmp_dir,
                                   std::string images_dir, std::string output_type, Value individual_rows,
                                   std::int64_t out_of_range, logging::LoggerArg logger);
  ~ModelInterpretabilityInformation() override;

  // Feature -> template value of "pdp_surrogate_<name>.png", drawn once.
  Value get_surrogate_pdp_plots() const;
  // The template value of "dtSurrogate_<key>.png", drawn once.
  Value get_decision_tree_plot() const;
  // Row id -> plot entry of "loco_<row>.png" for the rows the LOCO frame holds.
  Value get_loco_plots() const;
  // (positive table, negative table) of the global K-LIME coefficients, or none.
  Value top_reason_codes(std::int64_t table_len) const;
  // (cluster table, k-means variables), or none.
  Value cluster_descriptions() const;
  // Row id -> reason-code table of the rows the aggregated frame holds, or none.
  Value record_reason_code_df(std::int64_t table_len) const;
  // Row id -> feature -> ICE plot entry: empty (not computed here).
  Value get_vaz_ice_plots(const Value& top_n) const;
  // Row id -> the row's "Name"/"Value" table.
  Value get_formatted_individuals(const Value& top_n) const;
  // Row id -> {"loco", "ice", "klime", "formatted"} with their fallbacks.
  Value get_individual_info(const Value& pdp_ice_top_n, const Value& row_table_top_n,
                            const Value& out_of_range) const;

  static constexpr std::string_view kClassName = "ModelInterpretabilityInformation";
  static const std::span<const Getter<ModelInterpretabilityInformation>> kGetters;
  static const std::span<const Method<ModelInterpretabilityInformation>> kMethods;

  std::string _lumex_key;
  records::RecordPtr _experiment, _train_data, _valid_data, _test_data;
  std::optional<std::string> _tmp_dir;
  std::string _images_dir, _output_type;
  std::string _lumex_folder;
  Value _individual_rows;
  mutable Value _individual_row_map = Value::dict();
  std::int64_t out_of_range;
  logging::LoggerArg _logger;
  Value _klime_dict = Value::dict();
  mutable Value _plots = Value::dict();

 private:
  std::string lumex_file(const std::string& name) const;
  bool multinomial() const;
  // A file name part for `name`, unique among the names given so far.
  std::string safe_name(const std::string& name) const;

  std::shared_ptr<framekit::Frame> agg_;
  mutable Value safe_names_ = Value::dict();
};

}  // namespace vennelcore::report
