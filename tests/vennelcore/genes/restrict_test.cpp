// Narrowing the gene kinds for one experiment.
#include "vennelcore/genes/restrict.h"

#include <gtest/gtest.h>

#include "genes_test_util.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::genes::testing {
namespace {

using RestrictTest = GenesTest;

constexpr std::string_view kLinearOnly[] = {"gblinear"};

// Small kinds whose transformer facts the tests choose.
struct Kinds {
  transformers::TransformerClassInfo linear{.name = "LinearOnlyTransformer",
                                            .pretty_name = {},
                                            .flags = {.allowed_boosters = kLinearOnly},
                                            .params = {},
                                            .factory = nullptr,
                                            .is_enabled = true};
  transformers::TransformerClassInfo narrow{.name = "ANarrowTransformer",
                                            .pretty_name = {},
                                            .flags = {.interpretability = 7, .interpretability_min = 3},
                                            .params = {},
                                            .factory = nullptr,
                                            .is_enabled = true};
  transformers::TransformerClassInfo exported{.name = "BExportTransformer",
                                              .pretty_name = {},
                                              .flags = {.vexo = true, .target_encoding_based = true},
                                              .params = {},
                                              .factory = nullptr,
                                              .is_enabled = true};
  GeneClass cat_linear{
      .name = "CatLinearGene", .transformer_name = "LinearOnlyTransformer", .coltype = "categorical"};
  GeneClass num_narrow{.name = "NumNarrowGene", .transformer_name = "ANarrowTransformer"};
  GeneClass num_narrow2{.name = "NumNarrowTwinGene", .transformer_name = "ANarrowTransformer"};
  GeneClass num_export{.name = "NumExportGene", .transformer_name = "BExportTransformer"};
  Kinds() {
    cat_linear.transformer = &linear;
    num_narrow.transformer = &narrow;
    num_narrow2.transformer = &narrow;
    num_export.transformer = &exported;
  }
};

std::vector<std::string> restrict_names(const GeneClassList& list) {
  std::vector<std::string> out;
  for (GeneClassRef c : list) out.push_back(c->name);
  return out;
}

using Names = std::vector<std::string>;

TEST_F(RestrictTest, BoosterAndInterpretabilityWithTheFallback) {
  Kinds k;
  const GeneClassList list = {&k.cat_linear, &k.num_narrow};
  EXPECT_EQ(restrict_names(restrict_by_booster(list, "gblinear")), (Names{"CatLinearGene", "NumNarrowGene"}));
  EXPECT_EQ(restrict_names(restrict_by_booster(list, "lightgbm")), (Names{"NumNarrowGene", "FrequentGene"}));
  EXPECT_EQ(restrict_names(restrict_by_booster(list, std::nullopt)),
            (Names{"CatLinearGene", "NumNarrowGene"}));

  const GeneClassList narrow = {&k.num_narrow};
  EXPECT_EQ(restrict_names(restrict_by_interp(narrow, 7)), (Names{"NumNarrowGene", "FrequentGene"}));
  EXPECT_EQ(restrict_names(restrict_by_interp(narrow, 3)), (Names{"NumNarrowGene", "FrequentGene"}));
  EXPECT_EQ(restrict_names(restrict_by_interp(narrow, 8)), (Names{"FrequentGene"}));
  EXPECT_EQ(restrict_names(restrict_by_interp(narrow, 2)), (Names{"FrequentGene"}));
}

TEST_F(RestrictTest, FiltersThatRunTheFallbackOnTheListPassedIn) {
  Kinds k;
  GeneClassList list = {&k.num_narrow};
  EXPECT_EQ(restrict_names(restrict_by_no_holiday(list)), (Names{"NumNarrowGene", "FrequentGene"}));
  EXPECT_EQ(restrict_names(list), (Names{"NumNarrowGene", "FrequentGene"}));

  GeneClassList ohe = {&kind("OHESingleGene"), &kind("OHEMultiGene"), &k.num_narrow};
  config::config().set("statistical_threshold_data_size_large", Value(100));
  EXPECT_EQ(restrict_by_train_shape(ohe, {10, 10}).size(), 3u);
  EXPECT_EQ(restrict_names(restrict_by_train_shape(ohe, {101, 1})), (Names{"NumNarrowGene"}));

  GeneClassList te = {&k.num_export, &k.cat_linear};
  EXPECT_EQ(restrict_names(restrict_by_no_target_encoding(te)), (Names{"CatLinearGene"}));
  GeneClassList built = {&kind("FilterGene"), &kind("TextCNNClassifierSingleGene"), &kind("FrequentGene")};
  EXPECT_EQ(restrict_names(restrict_by_is_enabled(built)), (Names{"FilterGene", "FrequentGene"}));
}

TEST_F(RestrictTest, ScoringPipelineExport) {
  Kinds k;
  const GeneClassList list = {&k.num_export, &k.num_narrow};
  EXPECT_EQ(restrict_by_vexo(list), list);
  config::config().set("make_vexo_scoring_pipeline", Value(true));
  EXPECT_EQ(restrict_names(restrict_by_vexo(list)), (Names{"NumExportGene"}));
  const GeneClassList none = {&k.cat_linear};
  EXPECT_EQ(message_of<ValueError>([&] {
              restrict_gene_classes(none, 5, std::nullopt, nullptr, true, {1, 1});
            }),
            "Restriction by VEXO left no genes");
}

// Asking for a vexo pipeline keeps exactly the gene kinds whose transformer
// exports itself, rather than claiming exports that are not there.
TEST_F(RestrictTest, OnlyKindsWithAnExportSurviveTheVexoRestriction) {
  config::config().set("make_vexo_scoring_pipeline", Value(true));
  EXPECT_EQ(restrict_names(restrict_by_vexo(all_genes())), (Names{"FilterGene",
                                                                  "FrequentGene",
                                                                  "BulkInteractionsGene",
                                                                  "ClusterIDTargetEncodeMultiGene",
                                                                  "ClusterIDTargetEncodeSingleGene",
                                                                  "TruncSvdNumGene",
                                                                  "CvTargetEncodeMultiGene",
                                                                  "CvTargetEncodeSingleGene",
                                                                  "NumToCatTargetEncodeMultiGene",
                                                                  "NumToCatTargetEncodeSingleGene",
                                                                  "NumCatTargetEncodeMultiGene",
                                                                  "NumCatTargetEncodeSingleGene",
                                                                  "CvCatNumEncodeGene",
                                                                  "DateTimeGene",
                                                                  "DateGene",
                                                                  "HolidayGene",
                                                                  "TextGene",
                                                                  "ClusterDistGene",
                                                                  "WeightOfEvidenceGene",
                                                                  "NumToCatWeightOfEvidenceGene",
                                                                  "NumToCatWeightOfEvidenceMonotonicGene",
                                                                  "TextLinClassifierGene",
                                                                  "TextLinRegressorGene",
                                                                  "OHESingleGene",
                                                                  "OHEMultiGene",
                                                                  "LagsGene",
                                                                  "EwmaLagsGene",
                                                                  "LagsInteractionGene",
                                                                  "LagsAggregatesGene"}));
}

TEST_F(RestrictTest, WholeRestrictionSortsByTransformerName) {
  Kinds k;
  const GeneClassList list = {&k.num_export, &k.num_narrow2, &kind("FilterGene"), &k.num_narrow};
  // The made-up transformers are enabled; the sort is stable for twins, and
  // the fallback comes last.
  config::config().set("enable_target_encoding", Value(true));
  EXPECT_EQ(restrict_names(restrict_gene_classes(list, 5, std::nullopt, nullptr, true, {1, 1})),
            (Names{"NumNarrowTwinGene", "NumNarrowGene", "NumExportGene", "FilterGene", "FrequentGene"}));
  // A time series leaves out target encoding even when it is enabled.
  TimeSeriesGeneInfo tsgi;
  EXPECT_EQ(restrict_names(restrict_gene_classes(list, 5, std::nullopt, &tsgi, true, {1, 1})),
            (Names{"NumNarrowTwinGene", "NumNarrowGene", "FilterGene", "FrequentGene"}));
  EXPECT_THROW(restrict_gene_classes(list, std::nullopt, std::nullopt, nullptr, true, {1, 1}), TypeError);
}

TEST_F(RestrictTest, EmptyInputBlackListsAndLowestEffort) {
  // Only the filter and frequency kinds: the target-encoding kinds of this build are switched off
  // (and the date kinds have no date column to serve).
  config::config().set("enable_target_encoding", Value(false));
  EXPECT_EQ(restrict_names(restrict_gene_classes({}, 5, std::nullopt, nullptr, true, {1, 1})),
            (Names{"FrequentGene"}));

  // The one-hot kinds serve every knob; with no model family given, no
  // family rule drops them.
  config::config().set("black_list_transformers",
                       Value("['FrequentTransformer', 'FilterTransformer', 'DatesTransformer', "
                             "'BulkInteractionsTransformer', 'TruncSVDNumTransformer', 'ClusterDistTransformer', "
                             "'TextTransformer', 'TextLinModelTransformer', 'LagsTransformer', 'EwmaLagsTransformer', "
                             "'LagsInteractionTransformer', 'LagsAggregatesTransformer', 'IsHolidayTransformer']"));
  EXPECT_EQ(restrict_names(restrict_gene_classes(all_genes(), 5, std::nullopt, nullptr, true, {1, 1})),
            (Names{"OHESingleGene", "OHEMultiGene"}));
  // They serve the linear booster alone.
  EXPECT_EQ(restrict_names(restrict_gene_classes(all_genes(), 5, "gblinear", nullptr, true, {1, 1})),
            (Names{"OHESingleGene", "OHEMultiGene"}));
  EXPECT_TRUE(restrict_gene_classes(all_genes(), 5, "gbtree", nullptr, true, {1, 1}).empty());
  config::config().set("black_list_transformers",
                       Value("['FrequentTransformer', 'FilterTransformer', 'OHETransformer', "
                             "'DatesTransformer', 'BulkInteractionsTransformer', 'TruncSVDNumTransformer', 'ClusterDistTransformer', "
                             "'TextTransformer', 'TextLinModelTransformer', 'LagsTransformer', 'EwmaLagsTransformer', "
                             "'LagsInteractionTransformer', 'LagsAggregatesTransformer', 'IsHolidayTransformer']"));
  EXPECT_TRUE(restrict_gene_classes(all_genes(), 5, std::nullopt, nullptr, true, {1, 1}).empty());
  config::config().set("black_list_transformers", Value(""));
  config::config().set("black_list_genes", Value::list({Value("FilterGene")}));
  EXPECT_EQ(restrict_names(restrict_gene_classes(all_genes(), 5, std::nullopt, nullptr, true, {1, 1})),
            (Names{"BulkInteractionsGene", "ClusterDistGene", "DateTimeGene", "DateGene", "EwmaLagsGene",
                   "FrequentGene", "HolidayGene", "LagsAggregatesGene", "LagsInteractionGene", "LagsGene",
                   "OHESingleGene", "OHEMultiGene", "TextLinClassifierGene", "TextLinRegressorGene",
                   "TextGene", "TruncSvdNumGene"}));
  config::config().set("black_list_genes", Value(""));

  config::config().set("feature_engineering_effort", Value(0));
  const GeneClassList twice = {&kind("FrequentGene"), &kind("FrequentGene")};
  EXPECT_EQ(restrict_names(restrict_gene_classes(twice, 5, std::nullopt, nullptr, true, {1, 1})),
            (Names{"FrequentGene"}));
  EXPECT_TRUE(restrict_gene_classes({}, 5, std::nullopt, nullptr, true, {1, 1}).empty());
}

TEST_F(RestrictTest, OriginalColumnsOnlyKeepsTheFilterAndFrequencyKinds) {
  config::config().set("debug_original_columns_genes_only", Value(true));
  EXPECT_EQ(restrict_names(restrict_gene_classes(all_genes(), 5, std::nullopt, nullptr, true, {1, 1})),
            (Names{"FilterGene", "FrequentGene"}));
  // The black lists still apply.
  config::config().set("black_list_genes", Value::list({Value("FilterGene")}));
  EXPECT_EQ(restrict_names(restrict_gene_classes(all_genes(), 5, std::nullopt, nullptr, true, {1, 1})),
            (Names{"FrequentGene"}));
}

}  // namespace
}  // namespace vennelcore::genes::testing
