// Contract test over every kind of the catalogue.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/records/kind.h"
#include "vennelcore/records/record.h"
#include "vennelcore/records/secret.h"
#include "vennelcore/records/wire.h"

namespace vm = vennelcore::records;
using vennelcore::Value;
using vennelcore::ValueMap;

namespace {

// Every kind in definition order with its fields in order, written out from
// the record tables (not from the catalogue): "name:Kind" holds one record,
// "name:[Kind]" a list of records, a bare name a plain value.
const std::vector<std::pair<std::string, std::string>> kExpectedKinds = {
    // application, visualisation and datasets
    {"EchoStatus", "progress message"},
    {"AppVersion",
     "arch version build config:[ConfigItem] notification_url s3_init_path enable_projects "
     "show_all_filesystems"},
    {"QiroVisAggregation", "aggregated_frame mapping_frame"},
    {"QiroVisStats", "number_of_columns number_of_rows column_names column_is_categorical"},
    {"QiroParallelCoordinatesPlot",
     "variable_names profiles counts is_categorical cluster_indices data_min_max"},
    {"QiroHeatMap", "column_names columns number_of_columns number_of_rows counts"},
    {"NoGroupVariable",
     "upper_hinge median lower_hinge extreme_outliers outliers lower_adjacent_value upper_adjacent_value"},
    {"QiroBoxplotEnvelope", "no_group_variable:NoGroupVariable"},
    {"QiroBoxplot", "boxplots variable_name"},
    {"Histogram", "counts variable_name number_of_bars number_of_ticks scale_max scale_min"},
    {"QiroScale", "scale_min scale_max number_of_ticks"},
    {"QiroOutliers", "row_indices"},
    {"QiroPlot", "x_variable_name x_values y_variable_name y_values counts"},
    {"QiroDotplot",
     "stacks variable_name x_values scale_min scale_max histogram:Histogram outliers:QiroOutliers"},
    {"QiroNetwork", "edges edge_weights nodes"},
    {"QiroBarchart", "x_values y_values x_variable_name"},
    {"QiroRegression", "x_variable_name x_values y_variable_name y_values predicted_values"},
    {"QiroHistobar", "variable_name bins counts"},
    {"QiroTimeSeriesPlot", "x_variable_name x_values y_variable_name y_values subtype"},
    {"QiroStats", "variable_names number_of_columns number_of_rows"},
    {"PlotwiseScatterplot", "clumpy correlated unusual"},
    {"PlotwiseHistogram", "spikes skewed unusual gaps"},
    {"PlotwiseBoxplot", "disparate heteroscedastic"},
    {"PlotwiseBiplot", "components loadings number_of_rows number_of_columns component_names counts"},
    {"PlotwiseBarcharts", "unbalanced"},
    {"QiroPlotwise",
     "scatterplots:PlotwiseScatterplot barcharts:PlotwiseBarcharts histograms:PlotwiseHistogram "
     "boxplots:PlotwiseBoxplot outliers biplot:PlotwiseBiplot"},
    {"Scorer", "name maximize for_regression for_binomial for_multiclass limit_type description"},
    {"DatasetNumericColumnStats", "count mean std min max unique freq hist_ticks hist_counts"},
    {"DatasetNonNumericColumnStats", "count unique top freq hist_ticks hist_counts"},
    {"DatasetColumnStats",
     "is_numeric num_classes numeric:DatasetNumericColumnStats non_numeric:DatasetNonNumericColumnStats"},
    {"DatasetColumn", "name data_type stats:DatasetColumnStats data"},
    {"Dataset",
     "key name file_path file_size bin_file_path data_source row_count columns:[DatasetColumn] "
     "original_frame "
     "aggregated_frame mapping_frame uploaded"},
    {"DatasetSummary",
     "key name file_path file_size data_source row_count column_count import_status import_error "
     "aggregation_status aggregation_error aggregated_frame mapping_frame uploaded"},
    // jobs, experiments and statistics
    {"DatasetJob",
     "progress status error message aggregation_status aggregation_error entity:Dataset created uploaded"},
    {"PlotwiseSummary",
     "key dataset_name dataset_key dataset_path progress status message training_duration"},
    {"PlotwiseJob", "progress status error message entity:QiroPlotwise created finished key dataset_key"},
    {"ScatterPlotJob", "progress status error message entity:QiroPlot created"},
    {"HistogramJob", "progress status error message entity:Histogram created"},
    {"VisStatsJob", "progress status error message entity:QiroVisStats created"},
    {"BoxplotJob", "progress status error message entity:QiroBoxplot created"},
    {"DotplotJob", "progress status error message entity:QiroDotplot created"},
    {"HeatMapJob", "progress status error message entity:QiroHeatMap created"},
    {"NetworkJob", "progress status error message entity:QiroNetwork created"},
    {"ParallelCoordinatesPlotJob",
     "progress status error message entity:QiroParallelCoordinatesPlot created"},
    {"BarchartJob", "progress status error message entity:QiroBarchart created"},
    {"OutliersJob", "progress status error message entity:QiroOutliers created"},
    {"FileSearchResult", "type name extra"},
    {"FileSearchResults", "dir entries:[FileSearchResult]"},
    {"ModelParameters",
     "dataset_key resumed_model_key target_col weight_col fold_col orig_time_col time_col is_classification "
     "cols_to_drop validset_key testset_key enable_gpus seed accuracy time interpretability scorer "
     "time_groups_columns time_period_in_seconds num_prediction_periods num_gap_periods is_timeseries "
     "config_overrides"},
    {"ListDatasetsRequest", "offset limit"},
    {"ListDatasetsResponse", "datasets:[Dataset]"},
    {"VarImpTable", "gain interaction description"},
    {"ScoresTable", "best iteration score model_types"},
    {"TraceEvent", "name ph ts ppid pid tid args"},
    {"TraceProgress", "trace_events:[TraceEvent]"},
    {"ModelTraceEvents", "events:[TraceEvent] done status"},
    {"RundriverInit", "scorer"},
    {"RundriverProgress",
     "message iteration max_iterations progress importances:[VarImpTable] scores:ScoresTable score "
     "score_mean "
     "score_sd total_features roc:ROC gains:GainLift act_vs_pred:ActVsPred"},
    {"GainLift", "quantiles gains lifts cum_right cum_wrong"},
    {"ROC", "auc aucpr thresholds threshold_cms:[ConfusionMatrix] argmax_cm:ConfusionMatrix"},
    {"ActVsPred", "actual predicted"},
    {"ConfusionMatrix", "labels matrix row_counts col_counts miss_counts"},
    {"TrainingColumn",
     "name dtype typecode is_numeric is_integer min max has_na sample_levels datetime_format raw_name"},
    {"ModelTrainingSchema",
     "columns:[TrainingColumn] transformed_columns target is_classification labels missing_values"},
    {"RundriverResult",
     "log_file_path pickle_path summary_path train_predictions_path valid_predictions_path "
     "test_predictions_path "
     "unfitted_pipeline_path fitted_model_path scoring_pipeline_path vexo_pipeline_path valid_score "
     "valid_score_sd valid_roc:ROC valid_gains:GainLift valid_act_vs_pred:ActVsPred test_score test_score_sd "
     "test_roc:ROC test_gains:GainLift test_act_vs_pred:ActVsPred labels ids_col"},
    {"LUMEXProgress", "progress msg done"},
    {"QiroProgress", "progress msg done"},
    {"SystemStats", "kind cpu mem per"},
    {"GPUStats", "gpus mems types usages"},
    {"DiskStats", "total available limit"},
    {"ExperimentsStats", "total running finished failed my_total my_running my_finished my_failed"},
    {"MultinodeStats", "is_enabled workers"},
    {"Model",
     "key description dataset_name parameters:ModelParameters log_file_path pickle_path reportgen_path "
     "summary_path train_predictions_path valid_predictions_path test_predictions_path "
     "unfitted_pipeline_path "
     "fitted_model_path scoring_pipeline_path vexo_pipeline_path valid_score valid_score_sd valid_roc:ROC "
     "valid_gains:GainLift valid_act_vs_pred:ActVsPred test_score test_score_sd test_roc:ROC "
     "test_gains:GainLift test_act_vs_pred:ActVsPred labels ids_col scorer score iteration_data trace_events "
     "warnings training_duration deprecated patched_pred_contribs max_iterations model_file_size "
     "diagnostic_keys"},
    // interpretation, prediction, reports and deployments
    {"ModelJob", "progress status error message entity:Model eta created"},
    {"ImportModelJob",
     "progress status error message aggregation_status aggregation_error entity:Model created"},
    {"ModelSummary",
     "key description dataset_name parameters:ModelParameters log_file_path pickle_path summary_path "
     "train_predictions_path valid_predictions_path test_predictions_path progress status training_duration "
     "scorer score test_score deprecated model_file_size diagnostic_keys"},
    {"InterpretParameters",
     "vaz_model_key dataset_key target_col prediction_col use_raw_features nfolds klime_cluster_col "
     "weight_col "
     "drop_cols sample sample_num_rows qbin_cols qbin_count lime_method dt_tree_depth config_overrides"},
    {"InterpretSummary",
     "key description dataset_name parameters:InterpretParameters progress status training_duration"},
    {"Prediction", "key model_key scoring_csv_path predictions_csv_path"},
    {"PredictionJob", "progress status error message entity:Prediction created"},
    {"Reportgen", "key model_key report_path"},
    {"ReportgenJob", "progress status error message entity:Reportgen created"},
    {"Transformation",
     "key model_key training_input_csv_path validation_input_csv_path test_input_csv_path "
     "validation_split_fraction seed fold_column training_output_csv_path validation_output_csv_path "
     "test_output_csv_path"},
    {"TransformationJob", "progress status error message entity:Transformation created"},
    {"InterpretTimeSeriesParameters", "vaz_model_key testset_key sample_num_rows config_overrides"},
    {"InterpretTimeSeriesSummary",
     "key description parameters:InterpretTimeSeriesParameters progress status duration"},
    {"InterpretTimeSeries",
     "key description tmp_dir parameters:InterpretTimeSeriesParameters duration test_window_start "
     "test_window_end log_file_path"},
    {"InterpretTimeSeriesJob", "progress status error message entity:InterpretTimeSeries created"},
    {"Interpretation",
     "key description tmp_dir dataset_name scoring_package_path binned_list labels "
     "parameters:InterpretParameters training_duration log_file_path lime_rc_csv_path shapley_rc_csv_path"},
    {"InterpretationJob",
     "progress qiroprogress:QiroProgress lumexprogress:LUMEXProgress status error message "
     "entity:Interpretation created"},
    {"ScoringPipeline", "model_key file_path"},
    {"VexoPipeline", "model_key file_path"},
    {"ScoringPipelineJob", "progress status error message entity:ScoringPipeline created"},
    {"VexoPipelineJob", "progress status error message entity:VexoPipeline created"},
    {"ExemplarRowsResponse", "exemplar_id headers rows totalRows"},
    {"ConfigItem", "name description type val predefined interactions"},
    {"ExperimentPreviewResponse", "accuracy time interpretability lines"},
    {"ExperimentPreviewJob", "progress status error message entity:ExperimentPreviewResponse created"},
    {"UserInfo", "name"},
    {"TimeSeriesSplitSuggestion",
     "period_ticks gap_ticks train_values valid_values alpha_values train_samples valid_samples "
     "gapped_samples total_periods period_size period_units default_unit threshold test_gap test_periods"},
    {"TimeSeriesSplitSuggestionJob",
     "progress status error message entity:TimeSeriesSplitSuggestion created"},
    {"AwsCredentials", "take_from_config access_key secret_key"},
    {"AwsLambdaParameters", "region deployment_name"},
    {"ScorerEndpoint", "base_url api_key"},
    {"Deployment", "key model_key type status parameters credentials endpoint:ScorerEndpoint"},
    {"CreateDeploymentJob", "progress status error message entity:Deployment created"},
    {"DestroyDeploymentJob", "progress status error message deployment_key created"},
    {"ModelDiagnosticJob", "progress status error message entity:ModelDiagnostic created training_duration"},
    {"ModelScore", "model_key scorer score score_mean score_sd"},
    {"ModelDiagnostic",
     "key model_key dataset_path dataset_key preds_csv_path roc:ROC gains:GainLift act_vs_pred:ActVsPred "
     "residual_plot:QiroPlot residual_loess:QiroRegression residual_hist:ResidualHistogram "
     "scores:[ModelScore] scoring_duration"},
    {"ResidualHistogram", "ticks counts mean std"},
    {"Project", "key name description train_datasets test_datasets validation_datasets experiments status"},
    {"ModelSummaryWithDiagnostics", "summary:ModelSummary diagnostics:[ModelDiagnostic]"},
    {"DatasetSplitJob", "progress status error message entity created"}};

// The catalogue's own view of a kind, in the notation above.
std::string fields_of(const vm::RecordKind& kind) {
  // Words are joined by single spaces with none at either end, because the result is compared with
  // the table text by plain equality. A record field gives "roc:ROC", a list field
  // "scores:[ModelScore]", a plain one just its name.
  std::string out;
  for (const vm::FieldSpec& spec : kind.fields) {
    if (!out.empty()) out += ' ';
    out += spec.name;
    if (spec.kind == vm::FieldKind::record) out += ":" + std::string(spec.nested_kind);
    if (spec.kind == vm::FieldKind::record_list) out += ":[" + std::string(spec.nested_kind) + "]";
  }
  return out;
}

// Splits on each single space, so two spaces in a row would give an empty word. The table's
// literals that run over several lines therefore end each part but the last with exactly one
// space.
std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> out;
  std::string word;
  for (char c : s) {
    if (c == ' ') {
      out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  // The last word has no space after it, so the loop never pushes it. For an empty input this
  // gives one empty word, not an empty list.
  out.push_back(word);
  return out;
}

// A sample record of any kind: plain fields cycle through ints, floats
// (whole-valued ones included, which must stay floats), texts, nulls,
// booleans and lists; nested fields hold samples of their kinds (two elements
// for lists), so every level of nesting is exercised.
Value sample_value(std::size_t i) {
  // The value depends on the position alone, so two samples of one kind have equal content, and a
  // failure at a field can be traced back to its index.
  switch (i % 6) {
    case 0:
      // Position 0 gives 0, position 6 gives 42, position 12 gives 84.
      return Value(static_cast<int>(i) * 7);
    case 1:
      // Positions 1, 7, 13 and so on arrive here and alternate between whole and fractional
      // floats: 1 gives 2.0, 7 gives 7.25, 13 gives 14.0.
      return i % 4 == 1 ? Value(static_cast<double>(i) + 1.0) : Value(0.25 + static_cast<double>(i));
    case 2:
      return Value("text " + std::to_string(i));
    case 3:
      return Value();
    case 4:
      // Position 4 gives true, 10 gives false, 16 gives true.
      return Value(i % 4 == 0);
    default:
      // The list mixes an int, whole floats and a map, so that containers inside a plain field go
      // through the dump and text formats as well.
      return Value::list({Value(1), Value(2.0), Value("x"), Value::dict({{Value("n"), Value(3.0)}})});
  }
}

// Recurses through the nested kinds and ends at kinds that have plain fields only. A kind that
// nested itself, directly or through others, would make this recurse without end.
vm::RecordPtr sample(const vm::RecordKind& kind) {
  std::vector<Value> values;
  for (std::size_t i = 0; i < kind.fields.size(); ++i) {
    const vm::FieldSpec& spec = kind.fields[i];
    // A plain field has no nested kind to look up, and record_kind throws on an unknown name. The
    // reference has to bind to something, so it takes the kind itself, which the plain case below
    // does not read.
    const vm::RecordKind& nested =
        spec.kind == vm::FieldKind::plain ? kind : vm::record_kind(spec.nested_kind);
    switch (spec.kind) {
      case vm::FieldKind::plain:
        // Fields that accept only text or None cannot take the cycling values: variable_name of
        // QiroHistobar is at position 0 and would get the int 0, which Record::make refuses with a
        // TypeError. They get "text 0" instead.
        values.push_back(spec.text_or_none ? Value("text " + std::to_string(i)) : sample_value(i));
        break;
      case vm::FieldKind::record:
        values.emplace_back(sample(nested));
        break;
      case vm::FieldKind::record_list:
        // Two separate calls give two distinct records with equal content. The round-trip test
        // relies on the list having exactly two elements.
        values.push_back(Value::list({Value(sample(nested)), Value(sample(nested))}));
        break;
    }
  }
  // The values go in by position, so the loop above must push exactly one value per field, in
  // field order.
  return vm::Record::make(kind, std::move(values));
}

// Keeps the map's own order, since the callers compare the result with the field order and not
// just as a set of names. The keys must be texts.
std::vector<std::string> keys_of(const Value& d) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : d.as_dict()) keys.push_back(k.as_string());
  return keys;
}

}  // namespace

// Compares the catalogue with the handwritten table position by position, so a kind that was
// moved, renamed or given another field order fails here. The secret flags are not part of this
// notation; FieldCountsAndSecrets covers them.
TEST(RecordCatalogue, HoldsExactlyTheKindsInOrderWithTheirFields) {
  // Pins the table itself. Without it, dropping the same kind from both the table and the
  // catalogue would go unnoticed.
  ASSERT_EQ(kExpectedKinds.size(), 114u);
  // Must be an ASSERT: the loop below indexes the catalogue by the table's size and would read
  // past the end of a shorter one.
  ASSERT_EQ(vm::catalogue().size(), kExpectedKinds.size());
  for (std::size_t i = 0; i < kExpectedKinds.size(); ++i) {
    const vm::RecordKind& kind = vm::catalogue()[i];
    EXPECT_EQ(kind.name, kExpectedKinds[i].first) << "at " << i;
    // One text comparison covers the names, their order, the nested kinds and whether a field is a
    // single record or a list.
    EXPECT_EQ(fields_of(kind), kExpectedKinds[i].second) << kind.name;
  }
  // 33 kinds of the application and visualisation records, 40 of jobs,
  // experiments and statistics, 41 of interpretation and deployments.
  EXPECT_EQ(vm::catalogue()[32].name, "DatasetSummary");
  // The last kind of the second group: 33 + 40 kinds come up to here, so its index is 72, and the
  // 41 others bring the total to 114.
  EXPECT_EQ(vm::catalogue()[72].name, "Model");
}

// Checks what lookup by name depends on: a name picks out one kind, a field name picks out one
// field in its kind, and a nested kind's name leads to a kind.
TEST(RecordCatalogue, NamesAreUniqueAndNestedKindsExist) {
  std::set<std::string_view> names;
  for (const vm::RecordKind& kind : vm::catalogue()) {
    // insert reports false in second when the name is already in the set, which is how a duplicate
    // shows up.
    EXPECT_TRUE(names.insert(kind.name).second) << kind.name;
    // Compares addresses: the lookup has to return the catalogue's own entry, not an equal copy or
    // another entry with the same name.
    EXPECT_EQ(vm::find_record_kind(kind.name), &kind);
    std::set<std::string_view> fields;
    for (const vm::FieldSpec& spec : kind.fields) {
      // The set is new for each kind, since different kinds may share field names, as many do with
      // "key" and "status".
      EXPECT_TRUE(fields.insert(spec.name).second) << kind.name << "." << spec.name;
      if (spec.kind == vm::FieldKind::plain) {
        EXPECT_TRUE(spec.nested_kind.empty());
      } else {
        // Nested kinds are given by name and may be defined after the kind that uses them:
        // AppVersion is second in the table and nests ConfigItem from the last group. A misspelt
        // name would otherwise show only when a record is sampled or loaded.
        EXPECT_NE(vm::find_record_kind(spec.nested_kind), nullptr) << kind.name << "." << spec.name;
      }
    }
  }
  // The two lookups differ on an unknown name: find_record_kind returns null, record_kind throws
  // KeyError. Callers choose by whether absence is an error for them.
  EXPECT_EQ(vm::find_record_kind("NoSuchKind"), nullptr);
  EXPECT_THROW(vm::record_kind("NoSuchKind"), vennelcore::KeyError);
}

// Takes one sample per kind through dump, load, JSON, msgpack, clone and construction by name. The
// order of steps matters, because load changes the map it is given: what is needed of the dump in
// its first state has to be checked or copied before that.
TEST(RecordCatalogue, EveryKindConstructsDumpsLoadsAndRoundTrips) {
  for (const vm::RecordKind& kind : vm::catalogue()) {
    // Adds the kind's name to each failure in this pass; without it the failures of a loop over
    // 114 kinds could not be told apart.
    SCOPED_TRACE(std::string(kind.name));
    vm::RecordPtr r = sample(kind);
    // The const covers only this handle. Record::load below still replaces nested entries inside
    // the map it refers to.
    const Value d = r->dump();

    // Keys in field order, nested entries as maps or lists of maps.
    std::vector<std::string> expected;
    // The expected keys come from the handwritten table and not from kind.fields, so an error in
    // the catalogue cannot confirm itself.
    for (const auto& [name, fields] : kExpectedKinds) {
      if (name == kind.name) {
        // Cuts the kind off the notation: "roc:ROC" becomes "roc". A bare name has no colon, so
        // find gives npos and substr keeps the whole word.
        for (const std::string& word : split_words(fields))
          expected.push_back(word.substr(0, word.find(':')));
      }
    }
    // Stops on a mismatch, because the loop below pairs entry i of the map with field i and makes
    // sense only if both have the same order and length.
    ASSERT_EQ(keys_of(d), expected);
    for (std::size_t i = 0; i < kind.fields.size(); ++i) {
      const Value& entry = d.as_dict().item(i).second;
      switch (kind.fields[i].kind) {
        case vm::FieldKind::plain:
          // A credential is held wrapped, so that no text form of the dump shows it.
          EXPECT_EQ(vm::as_secret(entry) != nullptr, kind.fields[i].secret);
          // reveal is applied to wrapped and unwrapped entries alike, so one comparison serves
          // both.
          EXPECT_TRUE(vennelcore::core::py_equal(vm::reveal(entry), r->value(i)));
          break;
        case vm::FieldKind::record:
          // A map here, not a record, shows that dump goes down into nested records.
          EXPECT_TRUE(entry.is_dict());
          break;
        case vm::FieldKind::record_list:
          // Both checks on the list are ASSERTs, as at(0) needs a list with elements.
          ASSERT_TRUE(entry.is_list());
          ASSERT_EQ(entry.size(), 2u);
          EXPECT_TRUE(entry.at(0).is_dict());
          break;
      }
    }

    // The one kind without a load (PlotResultNamesMustBeTextOrNone).
    if (kind.name == "QiroStats") continue;

    // load(dump(r)) has the same content; it rebuilds the map's nested
    // entries in place, so the same map loads again only without them.
    const std::string before = vm::to_json_text(d);
    // Has to be a deep copy taken before the load: a second handle to the same map would see its
    // nested entries turn into records, and the reversed map below could not be built from plain
    // maps.
    const Value untouched = d.deep_copy();
    vm::RecordPtr back = vm::Record::load(kind, d);
    EXPECT_EQ(back->kind_name(), kind.name);
    EXPECT_TRUE(vm::same_content(*back, *r));
    EXPECT_EQ(vm::to_json_text(d), before);  // the same content, now as records
    if (kind.has_nested_field()) {
      for (std::size_t i = 0; i < kind.fields.size(); ++i) {
        const Value& entry = d.get(Value(kind.fields[i].name));
        if (kind.fields[i].kind == vm::FieldKind::record) {
          // Compares pointers: the map and the loaded record hold the very same nested record, so
          // a change made through one would be seen through the other.
          EXPECT_EQ(vm::as_record(entry), vm::as_record(back->value(i))) << kind.fields[i].name;
        } else if (kind.fields[i].kind == vm::FieldKind::record_list) {
          // For a list field it is the list itself that both share, not two lists with equal
          // elements.
          EXPECT_EQ(entry.identity(), back->value(i).identity()) << kind.fields[i].name;
        }
      }
      // The nested entries are records by now and load accepts only maps there, hence the
      // TypeError. Code that needs to load a map twice has to keep a deep copy.
      EXPECT_THROW(vm::Record::load(kind, d), vennelcore::TypeError);
    } else {
      // Without nested fields there is nothing to rebuild in the map, so the same map can be
      // loaded again.
      EXPECT_TRUE(vm::same_content(*vm::Record::load(kind, d), *r));
    }
    // The map's key order does not matter; the record's is the field order.
    ValueMap reversed;
    // The condition tests i and then lowers it, so three entries are visited as 2, 1, 0. With an
    // unsigned index, a test for i >= 0 would always hold and the loop would not end.
    for (std::size_t i = untouched.size(); i-- > 0;)
      reversed.set(untouched.as_dict().item(i).first, untouched.as_dict().item(i).second);
    const vm::RecordPtr from_reversed = vm::Record::load(kind, Value(std::move(reversed)));
    // The keys come out in field order although they went in backwards.
    EXPECT_EQ(keys_of(from_reversed->dump()), expected);
    EXPECT_TRUE(vm::same_content(*from_reversed, *r));

    // JSON and msgpack keep ints as ints and floats as floats.
    const std::string json = vm::to_json_text(Value(r));
    // The kind's name is passed next to the text, and the reader builds the record as that kind.
    const vm::RecordPtr from_json = vm::record_from_json(kind.name, json);
    const vm::RecordPtr from_msgpack = vm::record_from_msgpack(kind.name, vm::to_msgpack(Value(r)));
    EXPECT_EQ(vm::to_json_text(Value(from_json)), json);
    // The msgpack result is compared through its JSON text, so both formats have to agree on every
    // value, including those inside lists and nested records.
    EXPECT_EQ(vm::to_json_text(Value(from_msgpack)), json);
    EXPECT_TRUE(vm::same_content(*from_json, *r));
    for (std::size_t i = 0; i < kind.fields.size(); ++i) {
      if (kind.fields[i].kind != vm::FieldKind::plain) continue;
      // Tells an int from a float of equal value: position 1 is sampled as 2.0 in a plain field
      // without the text rule and may not come back as the int 2. Only the outer value's kind is
      // compared here, not the elements of a list.
      EXPECT_EQ(from_json->value(i).kind(), r->value(i).kind()) << kind.fields[i].name;
      EXPECT_EQ(from_msgpack->value(i).kind(), r->value(i).kind()) << kind.fields[i].name;
    }

    // The shallow clone shares values; by name gives the same record.
    vm::RecordPtr copy = r->shallow_clone();
    EXPECT_TRUE(vm::same_content(*copy, *r));
    for (std::size_t i = 0; i < kind.fields.size(); ++i) {
      // Equal content is not enough for a shallow clone. A deep copy would pass the check above
      // and fail this one, which asks for the same underlying values.
      EXPECT_EQ(copy->value(i).identity(), r->value(i).identity());
    }
    vm::Record::Named named;
    // The names are listed last field first, so a constructor that took them by position would put
    // the values in the wrong fields and fail the comparison.
    for (std::size_t i = kind.fields.size(); i-- > 0;) {
      named.emplace_back(std::string(kind.fields[i].name), r->value(i));
    }
    EXPECT_TRUE(vm::same_content(*vm::Record::make(kind, {}, named), *r));

    // Null input: the two fixed messages, by whether the kind nests.
    try {
      // The next line is reached only if nothing was thrown. An exception of another type is not
      // caught here and fails the test as well.
      vm::Record::load(kind, Value());
      ADD_FAILURE() << "load(None) succeeded";
    } catch (const vennelcore::TypeError& e) {
      // The text is compared whole, so callers may match on it. QiroScale, with plain fields only,
      // must give the mapping message; QiroDotplot, which nests a Histogram, the subscript one.
      EXPECT_STREQ(e.what(), kind.has_nested_field() ? "'NoneType' object is not subscriptable"
                                                     : "argument after ** must be a mapping, not NoneType");
    }
  }
}

// The plot results' names and subtype take a text or None only; their
// value lists are stored as given, and a reply with a key of its own fails.
TEST(RecordCatalogue, PlotResultNamesMustBeTextOrNone) {
  const auto hist = vm::Record::make("QiroHistobar", {Value(""), Value::list({}), Value::list({})});
  EXPECT_TRUE(hist->value(0).is_string());
  // None is accepted in all three restricted fields: both variable names and the subtype.
  const auto series = vm::Record::make("QiroTimeSeriesPlot", {Value(), Value::list({}), Value(), Value::list({}), Value()});
  EXPECT_TRUE(series->value(4).is_null());
  // QiroStats checks nothing on construction, so even a text is accepted as number_of_rows.
  EXPECT_NO_THROW(vm::Record::make("QiroStats", {Value::list({}), Value(3), Value("not checked")}));
  // Only the name is checked: bins and counts are meant as lists, yet ints are stored without
  // complaint.
  EXPECT_NO_THROW(vm::Record::make("QiroHistobar", {Value("x"), Value(5), Value(6)}));
  // Positions 0, 2 and 4 are x_variable_name, y_variable_name and subtype. They are spoilt one at
  // a time, so the error can be tied to a single field.
  for (std::size_t field : {0u, 2u, 4u}) {
    // Built anew in each pass; otherwise the 7 from the pass before would stay in place and the
    // error could name the wrong field.
    std::vector<Value> values = {Value("x"), Value::list({}), Value("y"), Value::list({}), Value("ccf")};
    values[field] = Value(7);
    try {
      vm::Record::make("QiroTimeSeriesPlot", values);
      ADD_FAILURE() << field;
    } catch (const vennelcore::TypeError& e) {
      // Only the field's name is looked for in the message; the rest of the wording is left open.
      EXPECT_NE(std::string(e.what()).find(std::string(vm::record_kind("QiroTimeSeriesPlot").fields[field].name)),
                std::string::npos)
          << e.what();
    }
  }
  EXPECT_THROW(vm::Record::make("QiroHistobar", {Value(1.5), Value::list({}), Value::list({})}), vennelcore::TypeError);
  ValueMap reply;
  reply.set("variable_name", "x");
  reply.set("bins", Value::list({Value(1)}));
  reply.set("counts", Value::list({Value(2)}));
  // The map is wrapped in a new Value for each load and then extended, so this first load also
  // shows that the reply is valid before the extra key goes in.
  EXPECT_EQ(vm::Record::load("QiroHistobar", Value(reply))->value(0).as_string(), "x");
  // An unknown key is refused, not ignored, so a server reply that carries an error entry cannot
  // pass for a result.
  reply.set("error", "boom");
  EXPECT_THROW(vm::Record::load("QiroHistobar", Value(reply)), vennelcore::TypeError);
  ValueMap wrong;
  wrong.set("variable_name", Value(3));
  wrong.set("bins", Value::list({}));
  wrong.set("counts", Value::list({}));
  // The text rule holds on load as well as on construction: the int 3 is refused as variable_name.
  EXPECT_THROW(vm::Record::load("QiroHistobar", Value(wrong)), vennelcore::TypeError);
  // The statistics record has no load at all, whatever it is given.
  ValueMap stats;
  stats.set("variable_names", Value::list({Value("a")}));
  stats.set("number_of_columns", Value(1));
  stats.set("number_of_rows", Value(2));
  // One well-formed map and one null. Both must give the same AttributeError, although null gives
  // a TypeError for the other kinds, so the refusal does not depend on the data.
  for (const Value& d : {Value(stats), Value()}) {
    try {
      vm::Record::load("QiroStats", d);
      ADD_FAILURE() << "loaded";
    } catch (const vennelcore::AttributeError& e) {
      EXPECT_STREQ(e.what(), "type object 'QiroStats' has no attribute 'load'");
    }
  }
}

TEST(RecordCatalogue, FieldCountsAndSecrets) {
  // Guards the long tables against a dropped or doubled field.
  const std::vector<std::pair<std::string, std::size_t>> counts = {{"Model", 38},
                                                                   {"ModelParameters", 23},
                                                                   {"RundriverResult", 22},
                                                                   {"ModelSummary", 19},
                                                                   {"InterpretParameters", 16},
                                                                   {"TimeSeriesSplitSuggestion", 15},
                                                                   {"DatasetSummary", 14},
                                                                   {"RundriverProgress", 13},
                                                                   {"ModelDiagnostic", 13},
                                                                   {"Dataset", 12},
                                                                   {"Interpretation", 12},
                                                                   {"TrainingColumn", 11},
                                                                   {"Transformation", 11},
                                                                   {"DatasetJob", 9},
                                                                   {"PlotwiseJob", 9},
                                                                   {"InterpretationJob", 8},
                                                                   {"ImportModelJob", 8},
                                                                   {"ModelJob", 7},
                                                                   {"ModelDiagnosticJob", 7},
                                                                   {"Deployment", 7},
                                                                   {"DestroyDeploymentJob", 6},
                                                                   {"ExperimentsStats", 8},
                                                                   {"Project", 8}};
  // record_kind throws KeyError if a listed name is not in the catalogue, which ends the test at
  // that name. The counts must be raised or lowered by hand along with the tables.
  for (const auto& [name, n] : counts) EXPECT_EQ(vm::record_kind(name).fields.size(), n) << name;

  // Collected in catalogue order and then field order, and compared as a whole list: a lost secret
  // flag fails, and so does a new one that is not added here.
  std::vector<std::string> secrets;
  for (const vm::RecordKind& kind : vm::catalogue()) {
    for (const vm::FieldSpec& spec : kind.fields) {
      if (spec.secret) secrets.push_back(std::string(kind.name) + "." + std::string(spec.name));
    }
  }
  // Deployment.credentials is a plain field, so its whole value is wrapped as one secret, whatever
  // it holds.
  EXPECT_EQ(secrets, (std::vector<std::string>{"AwsCredentials.access_key", "AwsCredentials.secret_key",
                                               "ScorerEndpoint.api_key", "Deployment.credentials"}));
  std::size_t described = 0;
  for (const vm::RecordKind& kind : vm::catalogue()) described += kind.description.empty() ? 0 : 1;
  // Only the number of kinds with a description is fixed here, so adding one to another kind means
  // raising this count.
  EXPECT_EQ(described, 6u);
  EXPECT_TRUE(vm::record_kind("AppVersion").description.starts_with("The application version"));
}

// Records nested two and three levels deep load level by level: a failure
// leaves every entry rebuilt before it as a record, at whatever depth, and
// the entry it failed in as the map it was.
TEST(RecordCatalogue, DeepLoadsStopWhereTheyFail) {
  // Each call samples and dumps anew, so every case below starts with maps of its own that no
  // earlier load has changed.
  const auto map_of = [](std::string_view kind) { return sample(vm::record_kind(kind))->dump(); };
  // as_record gives null for an entry that is still a map, which is how the checks below tell a
  // rebuilt entry from an untouched one.
  const auto is_record = [](const Value& map, const char* key) {
    return vm::as_record(map.get(Value(key))) != nullptr;
  };

  // An interpretation job: qiroprogress, lumexprogress, then the entity,
  // whose parameters are rebuilt inside the entity's own map.
  Value job = map_of("InterpretationJob");
  Value entity = job.get(Value("entity"));  // shares the job's map
  // tmp_dir is a plain field. Its absence is noticed only when the entity is built from its
  // values, after the nested parameters have been rebuilt, and it shows as a TypeError, not a
  // KeyError.
  entity.erase(Value("tmp_dir"));
  EXPECT_THROW(vm::Record::load("InterpretationJob", job), vennelcore::TypeError);
  EXPECT_TRUE(is_record(job, "qiroprogress"));
  EXPECT_TRUE(is_record(job, "lumexprogress"));
  // The entity's own slot in the job is filled only after the entity has loaded, so it still holds
  // the map, now with a record inside.
  EXPECT_TRUE(job.get(Value("entity")).is_dict());
  EXPECT_TRUE(is_record(entity, "parameters"));

  Value bad_lumex = map_of("InterpretationJob");
  // The key is present but null, so this is the null-input TypeError of the nested load and not a
  // lookup failure.
  bad_lumex.set(Value("lumexprogress"), Value());
  EXPECT_THROW(vm::Record::load("InterpretationJob", bad_lumex), vennelcore::TypeError);
  // Nested fields are rebuilt in field order, and qiroprogress comes before lumexprogress.
  EXPECT_TRUE(is_record(bad_lumex, "qiroprogress"));
  EXPECT_TRUE(bad_lumex.get(Value("lumexprogress")).is_null());

  // A loaded job fails a second time at its first nested entry, changing nothing.
  Value loaded = map_of("InterpretationJob");
  // The returned record is dropped; what counts here is the change made to the map.
  vm::Record::load("InterpretationJob", loaded);
  // Taken after the first load, so this handle refers to the rebuilt record, and the identity
  // check below shows that the failed load did not replace it.
  const Value qiro = loaded.get(Value("qiroprogress"));
  EXPECT_THROW(vm::Record::load("InterpretationJob", loaded), vennelcore::TypeError);
  EXPECT_EQ(loaded.get(Value("qiroprogress")).identity(), qiro.identity());

  // A time-series job whose entity lacks its parameters: KeyError naming
  // them, and the job's entity is still the map.
  Value ts = map_of("InterpretTimeSeriesJob");
  Value ts_entity = ts.get(Value("entity"));
  // parameters is a nested field, and those are looked up by key. That is why its absence gives a
  // KeyError, while the missing plain tmp_dir above gave a TypeError.
  ts_entity.erase(Value("parameters"));
  try {
    vm::Record::load("InterpretTimeSeriesJob", ts);
    ADD_FAILURE() << "loaded without parameters";
  } catch (const vennelcore::KeyError& e) {
    // The message is the bare field name, without quotes or the kind's name.
    EXPECT_STREQ(e.what(), "parameters");
  }
  EXPECT_TRUE(ts.get(Value("entity")).is_dict());

  // A summary with diagnostics: the summary is rebuilt before the missing
  // diagnostics are found; each diagnostic's map gets its nested records
  // while the list that held them stays the list of maps.
  Value summary = map_of("ModelSummaryWithDiagnostics");
  // A deep copy, because the failing load rebuilds the summary entry in place. On shared maps, the
  // successful load further down would meet a record there and fail.
  Value no_diagnostics = summary.deep_copy();
  no_diagnostics.erase(Value("diagnostics"));
  EXPECT_THROW(vm::Record::load("ModelSummaryWithDiagnostics", no_diagnostics), vennelcore::KeyError);
  EXPECT_TRUE(is_record(no_diagnostics, "summary"));
  // Keeps hold of the old list before the load puts a new one into the map; afterwards it could no
  // longer be reached through summary.
  const Value diagnostics = summary.get(Value("diagnostics"));
  vm::Record::load("ModelSummaryWithDiagnostics", summary);
  EXPECT_NE(summary.get(Value("diagnostics")).identity(), diagnostics.identity());
  EXPECT_TRUE(diagnostics.at(0).is_dict());
  // The old list still holds maps, but those maps were loaded in place, so their own nested
  // entries are records now.
  EXPECT_TRUE(is_record(diagnostics.at(0), "roc"));
  EXPECT_TRUE(is_record(diagnostics.at(0), "residual_hist"));
  // Looks at the second element, so a load that converted just the first one would be caught.
  EXPECT_TRUE(vm::as_record(summary.get(Value("diagnostics")).at(1)) != nullptr);

  // A pipeline job takes any record as its entity and loads it as its own kind.
  vm::RecordPtr vexo = sample(vm::record_kind("VexoPipeline"));
  // The six values follow the field order: progress, status, error, message, entity, created.
  // Construction does not compare the entity's kind with the declared ScoringPipeline.
  vm::RecordPtr scoring_job = vm::Record::make(
      "ScoringPipelineJob", {Value(0.5), Value("done"), Value(), Value(""), Value(vexo), Value(1)});
  // dump turns the entity into a plain map that no longer tells its kind, so load goes by the kind
  // declared for the field. This works because both pipeline kinds have the same two fields,
  // model_key and file_path.
  const vm::RecordPtr back = vm::Record::load("ScoringPipelineJob", scoring_job->dump());
  EXPECT_EQ(vm::as_record(back->get("entity"))->kind_name(), "ScoringPipeline");
}
