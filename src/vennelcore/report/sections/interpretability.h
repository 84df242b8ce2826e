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
// apart).
//
// Partial dependence and ICE of the final model are computed on the
// interpretation data (the first `lumex_sample_size` training rows plus the
// individual rows beyond them, narrowed to the interpretation's columns),
// cached per feature in the experiment folder, and drawn on demand: the
// first figure set that misses a feature's file draws all of that
// feature's PDP and ICE figures at once.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/dependence/figure_names.h"
#include "vennelcore/report/dependence/final_model_predict.h"
#include "vennelcore/report/tables/report_table.h"
#include "vennelcore/report/tables/template_object.h"

namespace framekit {
class Frame;
}

namespace vennelcore::report {

class ModelInterpretabilityInformation final : public TemplateTable<ModelInterpretabilityInformation> {
 public:
  // ValueError "file {0} was not found for lumex_experiment_{1}" without
  // "klimeData.json"; for results that are not multinomial, the error of
  // reading "agg_frame.bin". Loads the K-LIME results and draws the global
  // K-LIME figure (set_klime_json, set_klime_bin, set_klime_global_plot).
  ModelInterpretabilityInformation(std::string lumex_key, records::RecordPtr experiment,
                                   records::RecordPtr train_data, records::RecordPtr valid_data,
                                   records::RecordPtr test_data, std::optional<std::string> tmp_dir,
                                   std::string images_dir, std::string output_type, Value individual_rows,
                                   std::int64_t out_of_range, logging::LoggerArg logger);
  ~ModelInterpretabilityInformation() override;

  // The K-LIME summary ("klimeData.json") into `_klime_dict` and, for
  // results that are not multinomial, the aggregated frame ("agg_frame.bin");
  // each read once. The global K-LIME figure "klime_global.png", drawn once
  // and recorded in `_plots` as {"desc", "filename", "relative_path"}.
  void set_klime_json();
  void set_klime_bin();
  void set_klime_global_plot();
  // Keeps the template the section's figures bind to and renders every plot
  // entry that names a file ("absolute_path") again for it.
  void set_template(Value tpl) const;
  // Feature -> its surrogate partial-dependence table (column name -> values)
  // from "pdp.json", read once.
  Value get_pdp_dataframes() const;
  // Feature -> template value of "pdp_surrogate_<name>.png", drawn once.
  Value get_surrogate_pdp_plots() const;
  // The template value of "dtSurrogate_<key>.png", drawn once.
  Value get_decision_tree_plot() const;
  // Row id -> plot entry of "loco_<row>.png" for the rows the LOCO frame holds.
  Value get_loco_plots() const;
  // The text of the class a two-class model's probabilities (and so every
  // surrogate's numbers and contributions) are of: its second label; none
  // for other models.
  Value positive_class() const;
  // The aggregated K-LIME frame as a table for the templates; none for
  // multinomial results.
  Value klime_agg_table() const;
  // The experiment's classes as its result names them (the texts of a
  // text-labelled target); empty for a regression or a result without them.
  std::vector<std::string> experiment_labels() const;
  // (positive table, negative table) of the global K-LIME coefficients, or none.
  Value top_reason_codes(std::int64_t table_len) const;
  // (cluster table, k-means variables), or none.
  Value cluster_descriptions() const;
  // Row id -> reason-code table of the rows the aggregated frame holds, or none.
  Value record_reason_code_df(std::int64_t table_len) const;
  // Feature -> figure record ("desc", "absolute_path", "rendered_image") of
  // the plain, out-of-range and residual PDP figures of the top features,
  // in training-column order.
  Value get_vaz_pdp_plots(const Value& top_n) const;
  Value get_vaz_pdp_out_of_range_plots(const Value& top_n) const;
  Value get_vaz_pdp_residual_plots(const Value& top_n) const;
  // Row id -> feature -> figure record of the plain and out-of-range ICE
  // figures; rows without any figure are left out.
  Value get_vaz_ice_plots(const Value& top_n) const;
  Value get_vaz_ice_out_of_range_plots(const Value& top_n) const;
  // Row id -> the row's "Name"/"Value" table.
  Value get_formatted_individuals(const Value& top_n) const;
  // Row id -> {"loco", "ice", "klime", "formatted"} with their fallbacks.
  Value get_individual_info(const Value& pdp_ice_top_n, const Value& row_table_top_n,
                            const Value& out_of_range) const;

  // The training frame, its first `lumex_sample_size` rows and then the
  // individual rows beyond them (their positions go to
  // `_individual_row_map`); every row when it has no more. When it has
  // more, a chosen row beyond it is an IndexError. The frame must lie
  // inside the experiment base.
  framekit::Frame _get_train_dataset() const;
  // That frame narrowed to the columns of "lumex-<key>-sample.csv" (or,
  // without it, "lumex-<key>.csv") in the file's order; ValueError
  // without either.
  framekit::Frame _get_dataset() const;
  // The target column of the same rows.
  framekit::Frame _get_lables() const;
  // The interpretation columns the training data lists, without the target
  // and date-time columns, in training order; with a positive `top_n`, the
  // `top_n` most important of them ("features_orig.json").
  std::vector<std::string> _get_top_n_features(const Value& top_n) const;
  std::vector<std::string> _select_top_n_features(const std::vector<std::string>& features,
                                                  const Value& n) const;
  // A predict method over the stored fitted final model, loaded afresh.
  FinalModelPredict _get_predict_method() const;
  // `x` filled from `format_dict` after "feature" is set there to the
  // feature's file-name part, inside the images folder.
  std::string _get_plot_path(std::string_view x, Value& format_dict, const records::Record& feature) const;
  // The figure record of `path`, or none when nothing is there.
  Value _get_existing_plot_dict(const std::string& path, const std::string& desc) const;
  // The feature's partial-dependence frame, from "pdp_vaz_<feature>.json" in
  // the experiment folder when that was made for these rows and settings,
  // else computed on the final model and stored there.
  ReportTable _compute_pd_and_ice(const records::Record& feature) const;
  // Draws the feature's three PDP figures and the two ICE figures of each
  // individual row that has an ICE column.
  void _generate_pdp_and_ice_plots(const records::Record& feature) const;
  Value _get_vaz_pdp_plots(const Value& top_n, const std::string& info) const;
  Value _get_vaz_ice_plots(const Value& top_n, const std::string& info) const;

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
  mutable Value _template;  // none until set_template
  mutable Value _plots = Value::dict();
  mutable Value _pdp = Value::dict();  // lumex key -> the tables of get_pdp_dataframes
  mutable std::optional<std::vector<std::string>> _lumex_columns;
  const std::string _pdp_plot_name = "pdp_vaz_{info}{feature}.png";
  const std::string _pdp_json_name = "pdp_vaz_{feature}.json";
  const std::string _ice_plot_name = "ice_{info}{feature}_{row}.png";
  const std::string _loco_key = "loco";

 private:
  mutable bool loco_absence_told_ = false;
  std::string lumex_file(const std::string& name) const;
  // ValueError when the interpretation explains another model than the
  // experiment's; a warning when it names none.
  void check_interpreted_model() const;
  bool multinomial() const;

  // The interpretation columns of the data file, read once; ValueError
  // "lumex dataset lumex-<key>.csv not found" without either file.
  std::vector<std::string> lumex_columns() const;
  framekit::Frame sampled_columns(const framekit::Frame& train) const;
  std::vector<std::string> top_features_of(const framekit::Frame& data, const Value& top_n) const;
  std::vector<records::RecordPtr> train_columns() const;
  const FigureNames& figure_names() const;
  std::string target_col() const;
  // Draws the feature, then looks up the figure record of `path` again;
  // both under one guard, so a failure of either gives none and is
  // reported (each try, so a feature that keeps failing is reported again).
  Value draw_and_find(const records::Record& feature, const std::string& path, const std::string& desc) const;

  std::shared_ptr<framekit::Frame> agg_;
  mutable std::optional<FigureNames> figure_names_;
};

}  // namespace vennelcore::report
