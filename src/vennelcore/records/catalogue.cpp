// The table of value-record kinds. Field order is the constructor's order and
// the key order of every dump; the kind order is the definition order.

#include <string>
#include <unordered_map>

#include "vennelcore/core/errors.h"
#include "vennelcore/records/kind.h"

namespace vennelcore::records {

namespace {

constexpr FieldSpec f(std::string_view name) {
  return {.name = name, .kind = FieldKind::plain, .nested_kind = {}, .secret = false};
}
constexpr FieldSpec one(std::string_view name, std::string_view kind) {
  return {.name = name, .kind = FieldKind::record, .nested_kind = kind, .secret = false};
}
constexpr FieldSpec many(std::string_view name, std::string_view kind) {
  return {.name = name, .kind = FieldKind::record_list, .nested_kind = kind, .secret = false};
}
constexpr FieldSpec text_or_none(std::string_view name) {
  return {.name = name, .kind = FieldKind::plain, .nested_kind = {}, .secret = false, .text_or_none = true};
}
constexpr FieldSpec secret(std::string_view name) {
  return {.name = name, .kind = FieldKind::plain, .nested_kind = {}, .secret = true};
}

// The six fields of a job record, with the entity of the given kind.
#define VZ_JOB_FIELDS(entity_kind) \
  f("progress"), f("status"), f("error"), f("message"), one("entity", entity_kind), f("created")

// ---- application, visualisation and datasets --------------------------------------------------

constexpr FieldSpec kEchoStatus[] = {f("progress"), f("message")};
constexpr FieldSpec kAppVersion[] = {f("arch"),
                                     f("version"),
                                     f("build"),
                                     many("config", "ConfigItem"),
                                     f("notification_url"),
                                     f("s3_init_path"),
                                     f("enable_projects"),
                                     f("show_all_filesystems")};
constexpr FieldSpec kQiroVisAggregation[] = {f("aggregated_frame"), f("mapping_frame")};
constexpr FieldSpec kQiroVisStats[] = {f("number_of_columns"), f("number_of_rows"), f("column_names"),
                                       f("column_is_categorical")};
constexpr FieldSpec kQiroParallelCoordinatesPlot[] = {f("variable_names"),  f("profiles"),
                                                      f("counts"),          f("is_categorical"),
                                                      f("cluster_indices"), f("data_min_max")};
constexpr FieldSpec kQiroHeatMap[] = {f("column_names"), f("columns"), f("number_of_columns"),
                                      f("number_of_rows"), f("counts")};
constexpr FieldSpec kNoGroupVariable[] = {f("upper_hinge"),         f("median"),   f("lower_hinge"),
                                          f("extreme_outliers"),    f("outliers"), f("lower_adjacent_value"),
                                          f("upper_adjacent_value")};
constexpr FieldSpec kQiroBoxplotEnvelope[] = {one("no_group_variable", "NoGroupVariable")};
constexpr FieldSpec kQiroBoxplot[] = {f("boxplots"), f("variable_name")};
constexpr FieldSpec kHistogram[] = {f("counts"),          f("variable_name"), f("number_of_bars"),
                                    f("number_of_ticks"), f("scale_max"),     f("scale_min")};
constexpr FieldSpec kQiroScale[] = {f("scale_min"), f("scale_max"), f("number_of_ticks")};
constexpr FieldSpec kQiroOutliers[] = {f("row_indices")};
constexpr FieldSpec kQiroPlot[] = {f("x_variable_name"), f("x_values"), f("y_variable_name"), f("y_values"),
                                   f("counts")};
constexpr FieldSpec kQiroDotplot[] = {f("stacks"),
                                      f("variable_name"),
                                      f("x_values"),
                                      f("scale_min"),
                                      f("scale_max"),
                                      one("histogram", "Histogram"),
                                      one("outliers", "QiroOutliers")};
constexpr FieldSpec kQiroNetwork[] = {f("edges"), f("edge_weights"), f("nodes")};
constexpr FieldSpec kQiroBarchart[] = {f("x_values"), f("y_values"), f("x_variable_name")};
constexpr FieldSpec kQiroRegression[] = {f("x_variable_name"), f("x_values"), f("y_variable_name"),
                                         f("y_values"), f("predicted_values")};
// The visualisation client's own results.
constexpr FieldSpec kQiroHistobar[] = {text_or_none("variable_name"), f("bins"), f("counts")};
constexpr FieldSpec kQiroTimeSeriesPlot[] = {text_or_none("x_variable_name"), f("x_values"),
                                             text_or_none("y_variable_name"), f("y_values"), text_or_none("subtype")};
constexpr FieldSpec kQiroStats[] = {f("variable_names"), f("number_of_columns"), f("number_of_rows")};
constexpr FieldSpec kPlotwiseScatterplot[] = {f("clumpy"), f("correlated"), f("unusual")};
constexpr FieldSpec kPlotwiseHistogram[] = {f("spikes"), f("skewed"), f("unusual"), f("gaps")};
constexpr FieldSpec kPlotwiseBoxplot[] = {f("disparate"), f("heteroscedastic")};
constexpr FieldSpec kPlotwiseBiplot[] = {f("components"),        f("loadings"),        f("number_of_rows"),
                                         f("number_of_columns"), f("component_names"), f("counts")};
constexpr FieldSpec kPlotwiseBarcharts[] = {f("unbalanced")};
constexpr FieldSpec kQiroPlotwise[] = {one("scatterplots", "PlotwiseScatterplot"),
                                       one("barcharts", "PlotwiseBarcharts"),
                                       one("histograms", "PlotwiseHistogram"),
                                       one("boxplots", "PlotwiseBoxplot"),
                                       f("outliers"),
                                       one("biplot", "PlotwiseBiplot")};
constexpr FieldSpec kScorer[] = {f("name"),           f("maximize"),   f("for_regression"), f("for_binomial"),
                                 f("for_multiclass"), f("limit_type"), f("description")};
constexpr FieldSpec kDatasetNumericColumnStats[] = {f("count"), f("mean"),       f("std"),
                                                    f("min"),   f("max"),        f("unique"),
                                                    f("freq"),  f("hist_ticks"), f("hist_counts")};
constexpr FieldSpec kDatasetNonNumericColumnStats[] = {f("count"), f("unique"),     f("top"),
                                                       f("freq"),  f("hist_ticks"), f("hist_counts")};
constexpr FieldSpec kDatasetColumnStats[] = {f("is_numeric"), f("num_classes"),
                                             one("numeric", "DatasetNumericColumnStats"),
                                             one("non_numeric", "DatasetNonNumericColumnStats")};
constexpr FieldSpec kDatasetColumn[] = {f("name"), f("data_type"), one("stats", "DatasetColumnStats"),
                                        f("data")};
constexpr FieldSpec kDataset[] = {f("key"),
                                  f("name"),
                                  f("file_path"),
                                  f("file_size"),
                                  f("bin_file_path"),
                                  f("data_source"),
                                  f("row_count"),
                                  many("columns", "DatasetColumn"),
                                  f("original_frame"),
                                  f("aggregated_frame"),
                                  f("mapping_frame"),
                                  f("uploaded")};
constexpr FieldSpec kDatasetSummary[] = {f("key"),
                                         f("name"),
                                         f("file_path"),
                                         f("file_size"),
                                         f("data_source"),
                                         f("row_count"),
                                         f("column_count"),
                                         f("import_status"),
                                         f("import_error"),
                                         f("aggregation_status"),
                                         f("aggregation_error"),
                                         f("aggregated_frame"),
                                         f("mapping_frame"),
                                         f("uploaded")};

// ---- jobs, experiments and statistics ---------------------------------------------------------

constexpr FieldSpec kDatasetJob[] = {f("progress"),
                                     f("status"),
                                     f("error"),
                                     f("message"),
                                     f("aggregation_status"),
                                     f("aggregation_error"),
                                     one("entity", "Dataset"),
                                     f("created"),
                                     f("uploaded")};
constexpr FieldSpec kPlotwiseSummary[] = {f("key"),          f("dataset_name"),     f("dataset_key"),
                                          f("dataset_path"), f("progress"),         f("status"),
                                          f("message"),      f("training_duration")};
constexpr FieldSpec kPlotwiseJob[] = {VZ_JOB_FIELDS("QiroPlotwise"), f("finished"), f("key"),
                                      f("dataset_key")};
constexpr FieldSpec kScatterPlotJob[] = {VZ_JOB_FIELDS("QiroPlot")};
constexpr FieldSpec kHistogramJob[] = {VZ_JOB_FIELDS("Histogram")};
constexpr FieldSpec kVisStatsJob[] = {VZ_JOB_FIELDS("QiroVisStats")};
constexpr FieldSpec kBoxplotJob[] = {VZ_JOB_FIELDS("QiroBoxplot")};
constexpr FieldSpec kDotplotJob[] = {VZ_JOB_FIELDS("QiroDotplot")};
constexpr FieldSpec kHeatMapJob[] = {VZ_JOB_FIELDS("QiroHeatMap")};
constexpr FieldSpec kNetworkJob[] = {VZ_JOB_FIELDS("QiroNetwork")};
constexpr FieldSpec kParallelCoordinatesPlotJob[] = {VZ_JOB_FIELDS("QiroParallelCoordinatesPlot")};
constexpr FieldSpec kBarchartJob[] = {VZ_JOB_FIELDS("QiroBarchart")};
constexpr FieldSpec kOutliersJob[] = {VZ_JOB_FIELDS("QiroOutliers")};
constexpr FieldSpec kFileSearchResult[] = {f("type"), f("name"), f("extra")};
constexpr FieldSpec kFileSearchResults[] = {f("dir"), many("entries", "FileSearchResult")};
constexpr FieldSpec kModelParameters[] = {f("dataset_key"),
                                          f("resumed_model_key"),
                                          f("target_col"),
                                          f("weight_col"),
                                          f("fold_col"),
                                          f("orig_time_col"),
                                          f("time_col"),
                                          f("is_classification"),
                                          f("cols_to_drop"),
                                          f("validset_key"),
                                          f("testset_key"),
                                          f("enable_gpus"),
                                          f("seed"),
                                          f("accuracy"),
                                          f("time"),
                                          f("interpretability"),
                                          f("scorer"),
                                          f("time_groups_columns"),
                                          f("time_period_in_seconds"),
                                          f("num_prediction_periods"),
                                          f("num_gap_periods"),
                                          f("is_timeseries"),
                                          f("config_overrides")};
constexpr FieldSpec kListDatasetsRequest[] = {f("offset"), f("limit")};
constexpr FieldSpec kListDatasetsResponse[] = {many("datasets", "Dataset")};
constexpr FieldSpec kVarImpTable[] = {f("gain"), f("interaction"), f("description")};
constexpr FieldSpec kScoresTable[] = {f("best"), f("iteration"), f("score"), f("model_types")};
constexpr FieldSpec kTraceEvent[] = {f("name"), f("ph"), f("ts"), f("ppid"), f("pid"), f("tid"), f("args")};
constexpr FieldSpec kTraceProgress[] = {many("trace_events", "TraceEvent")};
constexpr FieldSpec kModelTraceEvents[] = {many("events", "TraceEvent"), f("done"), f("status")};
constexpr FieldSpec kRundriverInit[] = {f("scorer")};
constexpr FieldSpec kRundriverProgress[] = {f("message"),
                                            f("iteration"),
                                            f("max_iterations"),
                                            f("progress"),
                                            many("importances", "VarImpTable"),
                                            one("scores", "ScoresTable"),
                                            f("score"),
                                            f("score_mean"),
                                            f("score_sd"),
                                            f("total_features"),
                                            one("roc", "ROC"),
                                            one("gains", "GainLift"),
                                            one("act_vs_pred", "ActVsPred")};
constexpr FieldSpec kGainLift[] = {f("quantiles"), f("gains"), f("lifts"), f("cum_right"), f("cum_wrong")};
constexpr FieldSpec kROC[] = {f("auc"), f("aucpr"), f("thresholds"), many("threshold_cms", "ConfusionMatrix"),
                              one("argmax_cm", "ConfusionMatrix")};
constexpr FieldSpec kActVsPred[] = {f("actual"), f("predicted")};
constexpr FieldSpec kConfusionMatrix[] = {f("labels"), f("matrix"), f("row_counts"), f("col_counts"),
                                          f("miss_counts")};
constexpr FieldSpec kTrainingColumn[] = {
    f("name"), f("dtype"),  f("typecode"),      f("is_numeric"),      f("is_integer"), f("min"),
    f("max"),  f("has_na"), f("sample_levels"), f("datetime_format"), f("raw_name")};
constexpr FieldSpec kModelTrainingSchema[] = {many("columns", "TrainingColumn"),
                                              f("transformed_columns"),
                                              f("target"),
                                              f("is_classification"),
                                              f("labels"),
                                              f("missing_values")};
constexpr FieldSpec kRundriverResult[] = {f("log_file_path"),
                                          f("pickle_path"),
                                          f("summary_path"),
                                          f("train_predictions_path"),
                                          f("valid_predictions_path"),
                                          f("test_predictions_path"),
                                          f("unfitted_pipeline_path"),
                                          f("fitted_model_path"),
                                          f("scoring_pipeline_path"),
                                          f("vexo_pipeline_path"),
                                          f("valid_score"),
                                          f("valid_score_sd"),
                                          one("valid_roc", "ROC"),
                                          one("valid_gains", "GainLift"),
                                          one("valid_act_vs_pred", "ActVsPred"),
                                          f("test_score"),
                                          f("test_score_sd"),
                                          one("test_roc", "ROC"),
                                          one("test_gains", "GainLift"),
                                          one("test_act_vs_pred", "ActVsPred"),
                                          f("labels"),
                                          f("ids_col")};
constexpr FieldSpec kLUMEXProgress[] = {f("progress"), f("msg"), f("done")};
constexpr FieldSpec kQiroProgress[] = {f("progress"), f("msg"), f("done")};
constexpr FieldSpec kSystemStats[] = {f("kind"), f("cpu"), f("mem"), f("per")};
constexpr FieldSpec kGPUStats[] = {f("gpus"), f("mems"), f("types"), f("usages")};
constexpr FieldSpec kDiskStats[] = {f("total"), f("available"), f("limit")};
constexpr FieldSpec kExperimentsStats[] = {f("total"),    f("running"),    f("finished"),    f("failed"),
                                           f("my_total"), f("my_running"), f("my_finished"), f("my_failed")};
constexpr FieldSpec kMultinodeStats[] = {f("is_enabled"), f("workers")};
constexpr FieldSpec kModel[] = {f("key"),
                                f("description"),
                                f("dataset_name"),
                                one("parameters", "ModelParameters"),
                                f("log_file_path"),
                                f("pickle_path"),
                                f("reportgen_path"),
                                f("summary_path"),
                                f("train_predictions_path"),
                                f("valid_predictions_path"),
                                f("test_predictions_path"),
                                f("unfitted_pipeline_path"),
                                f("fitted_model_path"),
                                f("scoring_pipeline_path"),
                                f("vexo_pipeline_path"),
                                f("valid_score"),
                                f("valid_score_sd"),
                                one("valid_roc", "ROC"),
                                one("valid_gains", "GainLift"),
                                one("valid_act_vs_pred", "ActVsPred"),
                                f("test_score"),
                                f("test_score_sd"),
                                one("test_roc", "ROC"),
                                one("test_gains", "GainLift"),
                                one("test_act_vs_pred", "ActVsPred"),
                                f("labels"),
                                f("ids_col"),
                                f("scorer"),
                                f("score"),
                                f("iteration_data"),
                                f("trace_events"),
                                f("warnings"),
                                f("training_duration"),
                                f("deprecated"),
                                f("patched_pred_contribs"),
                                f("max_iterations"),
                                f("model_file_size"),
                                f("diagnostic_keys")};

// ---- interpretation, prediction, reports and deployments --------------------------------------

constexpr FieldSpec kModelJob[] = {f("progress"),          f("status"), f("error"),  f("message"),
                                   one("entity", "Model"), f("eta"),    f("created")};
constexpr FieldSpec kImportModelJob[] = {f("progress"),
                                         f("status"),
                                         f("error"),
                                         f("message"),
                                         f("aggregation_status"),
                                         f("aggregation_error"),
                                         one("entity", "Model"),
                                         f("created")};
constexpr FieldSpec kModelSummary[] = {f("key"),
                                       f("description"),
                                       f("dataset_name"),
                                       one("parameters", "ModelParameters"),
                                       f("log_file_path"),
                                       f("pickle_path"),
                                       f("summary_path"),
                                       f("train_predictions_path"),
                                       f("valid_predictions_path"),
                                       f("test_predictions_path"),
                                       f("progress"),
                                       f("status"),
                                       f("training_duration"),
                                       f("scorer"),
                                       f("score"),
                                       f("test_score"),
                                       f("deprecated"),
                                       f("model_file_size"),
                                       f("diagnostic_keys")};
constexpr FieldSpec kInterpretParameters[] = {
    f("vaz_model_key"),    f("dataset_key"), f("target_col"),        f("prediction_col"),
    f("use_raw_features"), f("nfolds"),      f("klime_cluster_col"), f("weight_col"),
    f("drop_cols"),        f("sample"),      f("sample_num_rows"),   f("qbin_cols"),
    f("qbin_count"),       f("lime_method"), f("dt_tree_depth"),     f("config_overrides")};
constexpr FieldSpec kInterpretSummary[] = {
    f("key"),      f("description"), f("dataset_name"),     one("parameters", "InterpretParameters"),
    f("progress"), f("status"),      f("training_duration")};
constexpr FieldSpec kPrediction[] = {f("key"), f("model_key"), f("scoring_csv_path"),
                                     f("predictions_csv_path")};
constexpr FieldSpec kPredictionJob[] = {VZ_JOB_FIELDS("Prediction")};
constexpr FieldSpec kReportgen[] = {f("key"), f("model_key"), f("report_path")};
constexpr FieldSpec kReportgenJob[] = {VZ_JOB_FIELDS("Reportgen")};
constexpr FieldSpec kTransformation[] = {f("key"),
                                         f("model_key"),
                                         f("training_input_csv_path"),
                                         f("validation_input_csv_path"),
                                         f("test_input_csv_path"),
                                         f("validation_split_fraction"),
                                         f("seed"),
                                         f("fold_column"),
                                         f("training_output_csv_path"),
                                         f("validation_output_csv_path"),
                                         f("test_output_csv_path")};
constexpr FieldSpec kTransformationJob[] = {VZ_JOB_FIELDS("Transformation")};
constexpr FieldSpec kInterpretTimeSeriesParameters[] = {f("vaz_model_key"), f("testset_key"),
                                                        f("sample_num_rows"), f("config_overrides")};
constexpr FieldSpec kInterpretTimeSeriesSummary[] = {
    f("key"),      f("description"), one("parameters", "InterpretTimeSeriesParameters"),
    f("progress"), f("status"),      f("duration")};
constexpr FieldSpec kInterpretTimeSeries[] = {f("key"),
                                              f("description"),
                                              f("tmp_dir"),
                                              one("parameters", "InterpretTimeSeriesParameters"),
                                              f("duration"),
                                              f("test_window_start"),
                                              f("test_window_end"),
                                              f("log_file_path")};
constexpr FieldSpec kInterpretTimeSeriesJob[] = {VZ_JOB_FIELDS("InterpretTimeSeries")};
constexpr FieldSpec kInterpretation[] = {f("key"),
                                         f("description"),
                                         f("tmp_dir"),
                                         f("dataset_name"),
                                         f("scoring_package_path"),
                                         f("binned_list"),
                                         f("labels"),
                                         one("parameters", "InterpretParameters"),
                                         f("training_duration"),
                                         f("log_file_path"),
                                         f("lime_rc_csv_path"),
                                         f("shapley_rc_csv_path")};
constexpr FieldSpec kInterpretationJob[] = {f("progress"),
                                            one("qiroprogress", "QiroProgress"),
                                            one("lumexprogress", "LUMEXProgress"),
                                            f("status"),
                                            f("error"),
                                            f("message"),
                                            one("entity", "Interpretation"),
                                            f("created")};
constexpr FieldSpec kScoringPipeline[] = {f("model_key"), f("file_path")};
constexpr FieldSpec kVexoPipeline[] = {f("model_key"), f("file_path")};
constexpr FieldSpec kScoringPipelineJob[] = {VZ_JOB_FIELDS("ScoringPipeline")};
constexpr FieldSpec kVexoPipelineJob[] = {VZ_JOB_FIELDS("VexoPipeline")};
constexpr FieldSpec kExemplarRowsResponse[] = {f("exemplar_id"), f("headers"), f("rows"), f("totalRows")};
constexpr FieldSpec kConfigItem[] = {f("name"), f("description"), f("type"),
                                     f("val"),  f("predefined"),  f("interactions")};
constexpr FieldSpec kExperimentPreviewResponse[] = {f("accuracy"), f("time"), f("interpretability"),
                                                    f("lines")};
constexpr FieldSpec kExperimentPreviewJob[] = {VZ_JOB_FIELDS("ExperimentPreviewResponse")};
constexpr FieldSpec kUserInfo[] = {f("name")};
constexpr FieldSpec kTimeSeriesSplitSuggestion[] = {
    f("period_ticks"),  f("gap_ticks"),     f("train_values"),   f("valid_values"),  f("alpha_values"),
    f("train_samples"), f("valid_samples"), f("gapped_samples"), f("total_periods"), f("period_size"),
    f("period_units"),  f("default_unit"),  f("threshold"),      f("test_gap"),      f("test_periods")};
constexpr FieldSpec kTimeSeriesSplitSuggestionJob[] = {VZ_JOB_FIELDS("TimeSeriesSplitSuggestion")};
constexpr FieldSpec kAwsCredentials[] = {f("take_from_config"), secret("access_key"), secret("secret_key")};
constexpr FieldSpec kAwsLambdaParameters[] = {f("region"), f("deployment_name")};
constexpr FieldSpec kScorerEndpoint[] = {f("base_url"), secret("api_key")};
constexpr FieldSpec kDeployment[] = {f("key"),
                                     f("model_key"),
                                     f("type"),
                                     f("status"),
                                     f("parameters"),
                                     secret("credentials"),
                                     one("endpoint", "ScorerEndpoint")};
constexpr FieldSpec kCreateDeploymentJob[] = {VZ_JOB_FIELDS("Deployment")};
constexpr FieldSpec kDestroyDeploymentJob[] = {f("progress"), f("status"),         f("error"),
                                               f("message"),  f("deployment_key"), f("created")};
constexpr FieldSpec kModelDiagnosticJob[] = {VZ_JOB_FIELDS("ModelDiagnostic"), f("training_duration")};
constexpr FieldSpec kModelScore[] = {f("model_key"), f("scorer"), f("score"), f("score_mean"), f("score_sd")};
constexpr FieldSpec kModelDiagnostic[] = {f("key"),
                                          f("model_key"),
                                          f("dataset_path"),
                                          f("dataset_key"),
                                          f("preds_csv_path"),
                                          one("roc", "ROC"),
                                          one("gains", "GainLift"),
                                          one("act_vs_pred", "ActVsPred"),
                                          one("residual_plot", "QiroPlot"),
                                          one("residual_loess", "QiroRegression"),
                                          one("residual_hist", "ResidualHistogram"),
                                          many("scores", "ModelScore"),
                                          f("scoring_duration")};
constexpr FieldSpec kResidualHistogram[] = {f("ticks"), f("counts"), f("mean"), f("std")};
constexpr FieldSpec kProject[] = {f("key"),           f("name"),
                                  f("description"),   f("train_datasets"),
                                  f("test_datasets"), f("validation_datasets"),
                                  f("experiments"),   f("status")};
constexpr FieldSpec kModelSummaryWithDiagnostics[] = {one("summary", "ModelSummary"),
                                                      many("diagnostics", "ModelDiagnostic")};
// The split's product is plain data here, unlike the other jobs' entities.
constexpr FieldSpec kDatasetSplitJob[] = {f("progress"), f("status"), f("error"),
                                          f("message"),  f("entity"), f("created")};

#undef VZ_JOB_FIELDS

constexpr std::string_view kAppVersionDoc =
    "The application version\n"
    "arch: the machine's architecture type\n"
    "version: the application version, a semantic version\n"
    "build: the application build number\n"
    "config: the list of expert options that experiments can configure\n"
    "notification_url: the notification URL\n"
    "s3_init_path: the initial path for S3\n"
    "enable_projects: whether the Projects workspace is enabled\n"
    "show_all_filesystems: when true, the full list of file-system options is shown";
constexpr std::string_view kAwsCredentialsDoc =
    "API for Vexo scorer deployment.\n"
    "Credentials for the AWS account to be used for the deployment.\n"
    "take_from_config: when true, the keys from the configuration file are used";
constexpr std::string_view kAwsLambdaParametersDoc =
    "Parameters specific for the AWS lambda deployment.\n"
    "region: the AWS region to deploy to\n"
    "deployment_name: the unique deployment id, which names the related AWS objects that the lambda requires";
constexpr std::string_view kScorerEndpointDoc =
    "base_url: the root URL of the scorer API requests\n"
    "api_key: the key that the scorer API requires; for AWS deployments it is sent in the "
    "\"x-api-key\" HTTP header";
constexpr std::string_view kDeploymentDoc =
    "Represents one of the supported scorer deployment types\n"
    "key: the unique name of the deployment\n"
    "model_key: the key of the model that the deployment represents\n"
    "type: one of the supported deployment types, for example \"AWS_LAMBDA\"\n"
    "status: the deployment's status, for example \"RUNNING\" or \"STOPPED\"\n"
    "parameters: the deployment's parameters in serialised form, for example an AwsLambdaParameters\n"
    "credentials: the deployment provider's credentials in serialised form, for example an AwsCredentials\n"
    "endpoint: the connection information of the deployment's endpoint";
constexpr std::string_view kCreateDeploymentJobDoc = "entity: on success, the definition of the deployment";

// clang-format off
#define VZ_KIND(kind) RecordKind{.name = #kind, .description = {}, .fields = k##kind}
#define VZ_KIND_DOC(kind) RecordKind{.name = #kind, .description = k##kind##Doc, .fields = k##kind}
// clang-format on

constexpr RecordKind kCatalogue[] = {
    // application, visualisation and datasets
    VZ_KIND(EchoStatus),
    VZ_KIND_DOC(AppVersion),
    VZ_KIND(QiroVisAggregation),
    VZ_KIND(QiroVisStats),
    VZ_KIND(QiroParallelCoordinatesPlot),
    VZ_KIND(QiroHeatMap),
    VZ_KIND(NoGroupVariable),
    VZ_KIND(QiroBoxplotEnvelope),
    VZ_KIND(QiroBoxplot),
    VZ_KIND(Histogram),
    VZ_KIND(QiroScale),
    VZ_KIND(QiroOutliers),
    VZ_KIND(QiroPlot),
    VZ_KIND(QiroDotplot),
    VZ_KIND(QiroNetwork),
    VZ_KIND(QiroBarchart),
    VZ_KIND(QiroRegression),
    VZ_KIND(QiroHistobar),
    VZ_KIND(QiroTimeSeriesPlot),
    VZ_KIND(QiroStats),
    VZ_KIND(PlotwiseScatterplot),
    VZ_KIND(PlotwiseHistogram),
    VZ_KIND(PlotwiseBoxplot),
    VZ_KIND(PlotwiseBiplot),
    VZ_KIND(PlotwiseBarcharts),
    VZ_KIND(QiroPlotwise),
    VZ_KIND(Scorer),
    VZ_KIND(DatasetNumericColumnStats),
    VZ_KIND(DatasetNonNumericColumnStats),
    VZ_KIND(DatasetColumnStats),
    VZ_KIND(DatasetColumn),
    VZ_KIND(Dataset),
    VZ_KIND(DatasetSummary),
    // jobs, experiments and statistics
    VZ_KIND(DatasetJob),
    VZ_KIND(PlotwiseSummary),
    VZ_KIND(PlotwiseJob),
    VZ_KIND(ScatterPlotJob),
    VZ_KIND(HistogramJob),
    VZ_KIND(VisStatsJob),
    VZ_KIND(BoxplotJob),
    VZ_KIND(DotplotJob),
    VZ_KIND(HeatMapJob),
    VZ_KIND(NetworkJob),
    VZ_KIND(ParallelCoordinatesPlotJob),
    VZ_KIND(BarchartJob),
    VZ_KIND(OutliersJob),
    VZ_KIND(FileSearchResult),
    VZ_KIND(FileSearchResults),
    VZ_KIND(ModelParameters),
    VZ_KIND(ListDatasetsRequest),
    VZ_KIND(ListDatasetsResponse),
    VZ_KIND(VarImpTable),
    VZ_KIND(ScoresTable),
    VZ_KIND(TraceEvent),
    VZ_KIND(TraceProgress),
    VZ_KIND(ModelTraceEvents),
    VZ_KIND(RundriverInit),
    VZ_KIND(RundriverProgress),
    VZ_KIND(GainLift),
    VZ_KIND(ROC),
    VZ_KIND(ActVsPred),
    VZ_KIND(ConfusionMatrix),
    VZ_KIND(TrainingColumn),
    VZ_KIND(ModelTrainingSchema),
    VZ_KIND(RundriverResult),
    VZ_KIND(LUMEXProgress),
    VZ_KIND(QiroProgress),
    VZ_KIND(SystemStats),
    VZ_KIND(GPUStats),
    VZ_KIND(DiskStats),
    VZ_KIND(ExperimentsStats),
    VZ_KIND(MultinodeStats),
    VZ_KIND(Model),
    // interpretation, prediction, reports and deployments
    VZ_KIND(ModelJob),
    VZ_KIND(ImportModelJob),
    VZ_KIND(ModelSummary),
    VZ_KIND(InterpretParameters),
    VZ_KIND(InterpretSummary),
    VZ_KIND(Prediction),
    VZ_KIND(PredictionJob),
    VZ_KIND(Reportgen),
    VZ_KIND(ReportgenJob),
    VZ_KIND(Transformation),
    VZ_KIND(TransformationJob),
    VZ_KIND(InterpretTimeSeriesParameters),
    VZ_KIND(InterpretTimeSeriesSummary),
    VZ_KIND(InterpretTimeSeries),
    VZ_KIND(InterpretTimeSeriesJob),
    VZ_KIND(Interpretation),
    VZ_KIND(InterpretationJob),
    VZ_KIND(ScoringPipeline),
    VZ_KIND(VexoPipeline),
    VZ_KIND(ScoringPipelineJob),
    VZ_KIND(VexoPipelineJob),
    VZ_KIND(ExemplarRowsResponse),
    VZ_KIND(ConfigItem),
    VZ_KIND(ExperimentPreviewResponse),
    VZ_KIND(ExperimentPreviewJob),
    VZ_KIND(UserInfo),
    VZ_KIND(TimeSeriesSplitSuggestion),
    VZ_KIND(TimeSeriesSplitSuggestionJob),
    VZ_KIND_DOC(AwsCredentials),
    VZ_KIND_DOC(AwsLambdaParameters),
    VZ_KIND_DOC(ScorerEndpoint),
    VZ_KIND_DOC(Deployment),
    VZ_KIND_DOC(CreateDeploymentJob),
    VZ_KIND(DestroyDeploymentJob),
    VZ_KIND(ModelDiagnosticJob),
    VZ_KIND(ModelScore),
    VZ_KIND(ModelDiagnostic),
    VZ_KIND(ResidualHistogram),
    VZ_KIND(Project),
    VZ_KIND(ModelSummaryWithDiagnostics),
    VZ_KIND(DatasetSplitJob),
};

#undef VZ_KIND
#undef VZ_KIND_DOC

}  // namespace

std::size_t RecordKind::field_index(std::string_view field) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == field) return i;
  }
  return npos;
}

bool RecordKind::has_nested_field() const {
  for (const FieldSpec& spec : fields) {
    if (spec.kind != FieldKind::plain) return true;
  }
  return false;
}

std::span<const RecordKind> catalogue() {
  return kCatalogue;
}

const RecordKind* find_record_kind(std::string_view name) {
  // Built on first use, never in a static initialiser.
  static const std::unordered_map<std::string_view, const RecordKind*> index = [] {
    std::unordered_map<std::string_view, const RecordKind*> m;
    for (const RecordKind& kind : kCatalogue) m.emplace(kind.name, &kind);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

const RecordKind& record_kind(std::string_view name) {
  const RecordKind* kind = find_record_kind(name);
  if (kind == nullptr) throw KeyError(std::string(name));
  return *kind;
}

}  // namespace vennelcore::records
