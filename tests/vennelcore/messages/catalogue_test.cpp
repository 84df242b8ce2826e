// Contract test over every kind of the catalogue.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/messages/record.h"
#include "vennelcore/messages/record_kind.h"
#include "vennelcore/messages/wire.h"

namespace vm = vennelcore::messages;
using vennelcore::Value;
using vennelcore::ValueMap;

namespace {

const std::vector<std::string> kExpectedOrder = {
    // application, visualisation and datasets
    "EchoStatus", "AppVersion", "QiroVisAggregation", "QiroVisStats", "QiroParallelCoordinatesPlot",
    "QiroHeatMap", "NoGroupVariable", "QiroBoxplotEnvelope", "QiroBoxplot", "Histogram", "QiroScale",
    "QiroOutliers", "QiroPlot", "QiroDotplot", "QiroNetwork", "QiroBarchart", "QiroRegression",
    "PlotwiseScatterplot", "PlotwiseHistogram", "PlotwiseBoxplot", "PlotwiseBiplot", "PlotwiseBarcharts",
    "QiroPlotwise", "Scorer", "DatasetNumericColumnStats", "DatasetNonNumericColumnStats",
    "DatasetColumnStats", "DatasetColumn", "Dataset", "DatasetSummary",
    // jobs, experiments and statistics
    "DatasetJob", "PlotwiseSummary", "PlotwiseJob", "ScatterPlotJob", "HistogramJob", "VisStatsJob",
    "BoxplotJob", "DotplotJob", "HeatMapJob", "NetworkJob", "ParallelCoordinatesPlotJob", "BarchartJob",
    "OutliersJob", "FileSearchResult", "FileSearchResults", "ModelParameters", "ListDatasetsRequest",
    "ListDatasetsResponse", "VarImpTable", "ScoresTable", "TraceEvent", "TraceProgress", "ModelTraceEvents",
    "RundriverInit", "RundriverProgress", "GainLift", "ROC", "ActVsPred", "ConfusionMatrix", "TrainingColumn",
    "ModelTrainingSchema", "RundriverResult", "LUMEXProgress", "QiroProgress", "SystemStats", "GPUStats",
    "DiskStats", "ExperimentsStats", "MultinodeStats", "Model",
    // interpretation, prediction, reports and deployments
    "ModelJob", "ImportModelJob", "ModelSummary", "InterpretParameters", "InterpretSummary", "Prediction",
    "PredictionJob", "Reportgen", "ReportgenJob", "Transformation", "TransformationJob",
    "InterpretTimeSeriesParameters", "InterpretTimeSeriesSummary", "InterpretTimeSeries",
    "InterpretTimeSeriesJob", "Interpretation", "InterpretationJob", "ScoringPipeline", "VexoPipeline",
    "ScoringPipelineJob", "VexoPipelineJob", "ExemplarRowsResponse", "ConfigItem",
    "ExperimentPreviewResponse", "ExperimentPreviewJob", "UserInfo", "TimeSeriesSplitSuggestion",
    "TimeSeriesSplitSuggestionJob", "AwsCredentials", "AwsLambdaParameters", "ScorerEndpoint", "Deployment",
    "CreateDeploymentJob", "DestroyDeploymentJob", "ModelDiagnosticJob", "ModelScore", "ModelDiagnostic",
    "ResidualHistogram", "Project", "ModelSummaryWithDiagnostics", "DatasetSplitJob"};

// A sample record of any kind: plain fields cycle through ints, floats,
// texts, nulls, booleans and lists; nested fields hold samples of their kinds
// (two elements for lists), so every level of nesting is exercised.
Value sample_value(std::size_t i) {
    switch (i % 6) {
        case 0:
            return Value(static_cast<int>(i) * 7);
        case 1:
            return Value(0.25 + static_cast<double>(i));
        case 2:
            return Value("text " + std::to_string(i));
        case 3:
            return Value();
        case 4:
            return Value(i % 4 == 0);
        default:
            return Value::list({Value(1), Value(2.5), Value("x")});
    }
}

vm::RecordPtr sample(const vm::RecordKind& kind) {
    std::vector<Value> values;
    for (std::size_t i = 0; i < kind.fields.size(); ++i) {
        const vm::FieldSpec& spec = kind.fields[i];
        const vm::RecordKind& nested =
            spec.kind == vm::FieldKind::plain ? kind : vm::record_kind(spec.nested_kind);
        switch (spec.kind) {
            case vm::FieldKind::plain:
                values.push_back(sample_value(i));
                break;
            case vm::FieldKind::record:
                values.emplace_back(sample(nested));
                break;
            case vm::FieldKind::record_list:
                values.push_back(Value::list({Value(sample(nested)), Value(sample(nested))}));
                break;
        }
    }
    return vm::Record::make(kind, std::move(values));
}

std::vector<std::string> keys_of(const Value& d) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : d.as_dict()) keys.push_back(k.as_string());
    return keys;
}

}  // namespace

TEST(RecordCatalogue, HoldsExactlyTheKindsInOrder) {
    ASSERT_EQ(vm::catalogue().size(), 111u);
    ASSERT_EQ(kExpectedOrder.size(), 111u);
    for (std::size_t i = 0; i < kExpectedOrder.size(); ++i) {
        EXPECT_EQ(vm::catalogue()[i].name, kExpectedOrder[i]) << "at " << i;
    }
}

TEST(RecordCatalogue, NamesAreUniqueAndNestedKindsExist) {
    std::set<std::string_view> names;
    for (const vm::RecordKind& kind : vm::catalogue()) {
        EXPECT_TRUE(names.insert(kind.name).second) << kind.name;
        EXPECT_EQ(vm::find_record_kind(kind.name), &kind);
        std::set<std::string_view> fields;
        for (const vm::FieldSpec& spec : kind.fields) {
            EXPECT_TRUE(fields.insert(spec.name).second) << kind.name << "." << spec.name;
            if (spec.kind == vm::FieldKind::plain) {
                EXPECT_TRUE(spec.nested_kind.empty());
            } else {
                EXPECT_NE(vm::find_record_kind(spec.nested_kind), nullptr) << kind.name << "." << spec.name;
            }
        }
    }
    EXPECT_EQ(vm::find_record_kind("NoSuchKind"), nullptr);
    EXPECT_THROW(vm::record_kind("NoSuchKind"), vennelcore::KeyError);
}

TEST(RecordCatalogue, EveryKindConstructsDumpsLoadsAndRoundTrips) {
    for (const vm::RecordKind& kind : vm::catalogue()) {
        SCOPED_TRACE(std::string(kind.name));
        vm::RecordPtr r = sample(kind);
        const Value d = r->dump();

        // Keys in field order, nested entries as maps or lists of maps.
        std::vector<std::string> expected;
        for (const vm::FieldSpec& spec : kind.fields) expected.emplace_back(spec.name);
        ASSERT_EQ(keys_of(d), expected);
        for (std::size_t i = 0; i < kind.fields.size(); ++i) {
            const Value& entry = d.as_dict().item(i).second;
            switch (kind.fields[i].kind) {
                case vm::FieldKind::plain:
                    EXPECT_TRUE(vennelcore::core::py_equal(entry, r->value(i)));
                    break;
                case vm::FieldKind::record:
                    EXPECT_TRUE(entry.is_dict());
                    break;
                case vm::FieldKind::record_list:
                    ASSERT_TRUE(entry.is_list());
                    ASSERT_EQ(entry.size(), 2u);
                    EXPECT_TRUE(entry.at(0).is_dict());
                    break;
            }
        }

        // load(dump(r)) has the same content, and leaves the map as it was.
        const std::string before = vm::to_json_text(d);
        vm::RecordPtr back = vm::Record::load(kind, d);
        EXPECT_EQ(back->kind_name(), kind.name);
        EXPECT_TRUE(vm::same_content(*back, *r));
        EXPECT_EQ(vm::to_json_text(d), before);
        // ...so a second load of the same map works too.
        EXPECT_TRUE(vm::same_content(*vm::Record::load(kind, d), *r));

        // JSON and msgpack keep ints as ints and floats as floats.
        const std::string json = vm::to_json_text(Value(r));
        EXPECT_EQ(vm::to_json_text(Value(vm::record_from_json(kind.name, json))), json);
        EXPECT_EQ(vm::to_json_text(Value(vm::record_from_msgpack(kind.name, vm::to_msgpack(Value(r))))),
                  json);

        // The shallow clone shares values; by name gives the same record.
        vm::RecordPtr copy = r->shallow_clone();
        EXPECT_TRUE(vm::same_content(*copy, *r));
        for (std::size_t i = 0; i < kind.fields.size(); ++i) {
            EXPECT_EQ(copy->value(i).identity(), r->value(i).identity());
        }
        vm::Record::Named named;
        for (std::size_t i = kind.fields.size(); i-- > 0;) {
            named.emplace_back(std::string(kind.fields[i].name), r->value(i));
        }
        EXPECT_TRUE(vm::same_content(*vm::Record::make(kind, {}, named), *r));

        // Null input: the two fixed messages, by whether the kind nests.
        try {
            vm::Record::load(kind, Value());
            ADD_FAILURE() << "load(None) succeeded";
        } catch (const vennelcore::TypeError& e) {
            EXPECT_STREQ(e.what(), kind.has_nested_field()
                                       ? "'NoneType' object is not subscriptable"
                                       : "argument after ** must be a mapping, not NoneType");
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
    for (const auto& [name, n] : counts) EXPECT_EQ(vm::record_kind(name).fields.size(), n) << name;

    std::vector<std::string> secrets;
    for (const vm::RecordKind& kind : vm::catalogue()) {
        for (const vm::FieldSpec& spec : kind.fields) {
            if (spec.secret) secrets.push_back(std::string(kind.name) + "." + std::string(spec.name));
        }
    }
    EXPECT_EQ(secrets, (std::vector<std::string>{"AwsCredentials.access_key", "AwsCredentials.secret_key",
                                                 "ScorerEndpoint.api_key", "Deployment.credentials"}));
    std::size_t described = 0;
    for (const vm::RecordKind& kind : vm::catalogue()) described += kind.description.empty() ? 0 : 1;
    EXPECT_EQ(described, 6u);
    EXPECT_TRUE(vm::record_kind("AppVersion").description.starts_with("The application version"));
}
