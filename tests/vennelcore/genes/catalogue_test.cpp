// The gene catalogue: every row with its flags, the registry, the column-type
// map and the kinds kept unique.
#include "vennelcore/genes/catalogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "genes_test_util.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/genes/listings.h"

namespace vennelcore::genes::testing {
namespace {

using CatalogueTest = GenesTest;

// Each row is compared as one line of text, so a change to any flag of any kind shows up here. The
// fields include the name, parent class, transformer and column type. The word after clean or keep
// names how the column count is drawn: one is the fixed count of a single column, base the
// weighted draw, nn10 and nn20 the neural-net draws that stop at 9 and 19. The order of the rows
// matters as well, because the registry test below relies on positions.
TEST_F(CatalogueTest, EveryRowWithItsFlags) {
  // Long rows are split into adjacent literals that the compiler joins, so a comma belongs only at
  // the end of a whole row. A comma in the middle would cut one row into two, and a missing one
  // would merge two rows.
  const std::vector<std::string> expected = {
      "FilterGene Gene FilterTransformer numeric 1-1 p0 w1.0 mc- cl- e-1 clean one reg on",
      "FrequentGene Gene FrequentTransformer categorical 1-8 p0 w1.0 mc- cl- e-1 clean base reg on",
      "BulkInteractionsGene Gene BulkInteractionsTransformer numeric 2-2 p0 w1.0 mc- cl- e-1 clean base reg on",
      "ClusterIdGene Gene ClusterIdTransformer numeric 1-8 p0 w1.0 mc- cl- e-1 clean base withheld on",
      "ClusterIDTargetEncodeMultiGene Gene ClusterTETransformer numeric 1-8 p0 w1.0 mcT cl- e-1 clean base reg on",
      "ClusterIDTargetEncodeSingleGene Gene ClusterTETransformer numeric 1-8 p0 w1.0 mcF cl- e-1 clean base reg on",
      "TruncSvdNumGene Gene TruncSVDNumTransformer numeric 2-8 p0 w1.0 mc- cl- e-1 clean base reg on",
      "CvTargetEncodeMultiGene Gene CVTargetEncodeDT categorical 1-8 p0 w1.0 mcT cl- e-1 clean base reg on",
      "CvTargetEncodeSingleGene Gene CVTargetEncodeDT categorical 1-8 p0 w1.0 mcF cl- e-1 clean base reg on",
      "NumToCatTargetEncodeMultiGene Gene NumToCatTETransformer numeric 1-8 p0 w1.0 mcT cl- e-1 clean base reg on",
      "NumToCatTargetEncodeSingleGene Gene NumToCatTETransformer numeric 1-8 p0 w1.0 mcF cl- e-1 clean base reg on",
      "NumCatTargetEncodeMultiGene Gene NumCatTETransformer numcat 1-8 p0 w1.0 mcT cl- e-1 clean base reg on",
      "NumCatTargetEncodeSingleGene Gene NumCatTETransformer numcat 1-8 p0 w1.0 mcF cl- e-1 clean base reg on",
      "CvCatNumEncodeGene Gene CVCatNumEncodeDT numcat 1-8 p0 w1.0 mc- cl- e-1 clean base reg on",
      "DateTimeGene Gene DatesTransformer datetime 1-1 p5 w1.0 mc- cl- e-1 clean one reg on",
      "DateGene Gene DatesTransformer date 1-1 p5 w1.0 mc- cl- e-1 clean one reg on",
      "HolidayGene Gene IsHolidayTransformer date 1-1 p4 w1.0 mc- cl- e-1 clean one reg on",
      "TextGene Gene TextTransformer text 1-1 p4 w1.0 mc- cl- e-1 clean one reg on",
      "StrFeatureGene Gene StrFeatureTransformer text 1-1 p0 w1.0 mc- cl- e-1 clean one reg on",
      "ClusterDistGene Gene ClusterDistTransformer numeric 1-8 p0 w1.0 mc- cl- e-1 clean base reg on",
      "WeightOfEvidenceGene Gene WeightOfEvidenceTransformer categorical 1-8 p0 w1.0 mc- clT e-1 clean base reg on",
      "NumToCatWeightOfEvidenceGene Gene NumToCatWoETransformer numeric 1-8 p0 w1.0 mc- clT e-1 clean base reg on",
      "NumToCatWeightOfEvidenceMonotonicGene NumToCatWeightOfEvidenceGene NumToCatWoEMonotonicTransformer numeric "
      "1-8 p0 w1.0 mc- clT e-1 clean base reg on",
      "TextLinClassifierGene Gene TextLinModelTransformer text 1-1 p4 w1.0 mc- clT e-1 clean one reg on",
      "TextLinRegressorGene Gene TextLinModelTransformer text 1-1 p4 w1.0 mc- clF e-1 clean one reg on",
      "TextCNNClassifierSingleGene Gene TextCNNTransformer text 1-1 p4 w1.0 mcF clT e-1 keep one reg off",
      "TextCNNClassifierMultiGene TextCNNClassifierSingleGene TextCNNTransformer text 1-1 p4 w1.0 mcT clT e-1 keep "
      "one reg off",
      "TextCNNRegressorGene TextCNNClassifierSingleGene TextCNNTransformer text 1-1 p4 w1.0 mcF clF e-1 keep one "
      "reg off",
      "TextBiGRUClassifierSingleGene TextCNNClassifierSingleGene TextBiGRUTransformer text 1-1 p4 w1.0 mcF clT e-1 "
      "keep one reg off",
      "TextBiGRUClassifierMultiGene TextCNNClassifierMultiGene TextBiGRUTransformer text 1-1 p4 w1.0 mcT clT e-1 "
      "keep one reg off",
      "TextBiGRURegressorGene TextCNNRegressorGene TextBiGRUTransformer text 1-1 p4 w1.0 mcF clF e-1 keep one reg "
      "off",
      "CharCNNClassifierSingleGene TextCNNClassifierSingleGene TextCharCNNTransformer text 1-1 p4 w1.0 mcF clT e-1 "
      "keep one reg off",
      "CharCNNClassifierMultiGene TextCNNClassifierMultiGene TextCharCNNTransformer text 1-1 p4 w1.0 mcT clT e-1 "
      "keep one reg off",
      "CharCNNRegressorGene TextCNNRegressorGene TextCharCNNTransformer text 1-1 p4 w1.0 mcF clF e-1 keep one reg "
      "off",
      "OHESingleGene Gene OHETransformer ohe_categorical 1-8 p2 w1.0 mcF cl- e-1 clean one reg on",
      "OHEMultiGene Gene OHETransformer ohe_categorical 1-8 p2 w1.0 mcT cl- e-1 clean one reg on",
      "SortedLESingleGene Gene SortedLETransformer categorical 1-8 p0 w1.0 mcF cl- e-1 clean one reg on",
      "LexiLabelEncoderGene Gene LexiLabelEncoder categorical 1-8 p0 w1.0 mc- cl- e-1 clean base reg on",
      "SortedLEMultiGene Gene SortedLETransformer categorical 1-8 p0 w1.0 mcT cl- e-1 clean one reg on",
      "LagsGene Gene LagsTransformer time_column 1-8 p0 w1.0 mc- cl- e-1 clean one reg on",
      "EwmaLagsGene Gene EwmaLagsTransformer time_column 1-8 p0 w1.0 mc- cl- e-1 clean one reg on",
      "LagsInteractionGene Gene LagsInteractionTransformer time_column 1-8 p0 w0.1 mc- cl- e-1 clean one reg on",
      "LagsAggregatesGene Gene LagsAggregatesTransformer time_column 1-8 p0 w0.1 mc- cl- e-1 clean one reg on",
      "TextClusterDistGene Gene TextClustDistTransformer text 1-1 p4 w1.0 mc- cl- e-1 clean one reg on",
      "TextClustTEMultiGene Gene TextClustTETransformer text 1-1 p4 w1.0 mcT cl- e-1 clean one reg on",
      "TextClustTESingleGene Gene TextClustTETransformer text 1-1 p4 w1.0 mcF cl- e-1 clean one reg on",
      "NeuralNetFeaturesClassifGene Gene NeuralNetFeaturesTransformer numcat 1-8 p0 w1.0 mc- clT e10 clean nn20 reg "
      "on",
      "NeuralNetFeaturesCatClassifGene Gene NeuralNetFeaturesTransformer categorical 2-8 p0 w1.0 mc- clT e10 clean "
      "nn10 reg on",
      "NeuralNetFeaturesNumClassifGene Gene NeuralNetFeaturesTransformer numeric 2-8 p0 w1.0 mc- clT e10 clean nn10 "
      "reg on",
      "NeuralNetFeaturesRegressGene Gene NeuralNetFeaturesTransformer numcat 1-8 p0 w1.0 mc- clF e10 clean nn20 reg "
      "on",
      "NeuralNetFeaturesCatRegressGene Gene NeuralNetFeaturesTransformer categorical 2-8 p0 w1.0 mc- clF e10 clean "
      "nn20 reg on",
      "NeuralNetFeaturesNumRegressGene Gene NeuralNetFeaturesTransformer numeric 2-8 p0 w1.0 mc- clF e10 clean nn20 "
      "reg on",
  };
  const std::vector<std::string> actual = catalogue_listing();
  // Stops the test before the loop indexes the listing. A new kind needs both its row above and a
  // higher count here.
  ASSERT_EQ(actual.size(), 52u);
  // EXPECT rather than ASSERT, so one run reports every row that differs, with its index.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "row " << i;
}

// Works in two passes: general rules checked over the whole catalogue, then the exact value lists
// of selected kinds.
TEST_F(CatalogueTest, ParametersAndMutationTablesOfEveryRow) {
  // Every mutable parameter is a valid one with a non-empty list, and every
  // row accepts its column parameter and the drop list.
  for (const GeneClass& c : gene_catalogue()) {
    // The names streamed after each check identify the kind and parameter, since the same line
    // runs for many of them.
    for (const Mutation& m : c.mutations) {
      EXPECT_TRUE(c.accepts(m.name)) << c.name << " " << m.name;
      EXPECT_FALSE(m.values.empty()) << c.name << " " << m.name;
    }
    EXPECT_TRUE(c.accepts("output_features_to_drop")) << c.name;
    // Compared as an equality so it holds in both directions: FilterGene must refuse a seed and
    // every other kind must accept one.
    EXPECT_EQ(c.accepts("random_state"), c.name != "FilterGene") << c.name;
    EXPECT_FALSE(c.accepts("copy") || c.accepts("tmp_dir")) << c.name;
  }
  // The result is dereferenced without a check, and find_mutation gives null for a parameter that
  // has no list, so this may only be called for kinds with a funcs list. The return type is
  // deduced, which makes the result a copy.
  const auto funcs = [](const char* name) { return kind(name).find_mutation("funcs")->values; };
  // The count equals the number of ways to pick six to nine out of ten functions: 210 + 120 + 45 +
  // 10 = 385. The complete set of ten is not among them.
  EXPECT_EQ(funcs("DateTimeGene").size(), 385u);
  EXPECT_EQ(py_repr(funcs("DateTimeGene").front()),
            "[get_dayofyear, get_weekday, get_day, get_hour, get_week, get_month]");
  // Index 209 is the last of the 210 choices of six functions, so this pins both the order by size
  // and the order within one size.
  EXPECT_EQ(py_repr(funcs("DateTimeGene")[209]),
            "[get_week, get_month, get_year, get_quarter, get_minute, get_second]");
  EXPECT_EQ(
      py_repr(funcs("DateTimeGene").back()),
      "[get_weekday, get_day, get_hour, get_week, get_month, get_year, get_quarter, get_minute, get_second]");
  // Same scheme with the seven date functions, in choices of four to six: 35 + 21 + 7 = 63. The
  // hour, minute and second functions have no place in a pure date.
  EXPECT_EQ(funcs("DateGene").size(), 63u);
  EXPECT_EQ(py_repr(funcs("DateGene").front()), "[get_dayofyear, get_weekday, get_day, get_week]");
  EXPECT_EQ(py_repr(funcs("DateGene").back()),
            "[get_weekday, get_day, get_week, get_month, get_year, get_quarter]");

  // Unlike funcs, this prints the complete list, which suits the short ones. It also needs a
  // parameter that has a list.
  const auto values = [](const char* name, const char* param) {
    return py_repr(Value::list(kind(name).find_mutation(param)->values));
  };
  // US appears twice because the configured country is put in front of a fixed list of five
  // without removing duplicates. With Mexico configured, as in the start-up test below, Mexico is
  // the one that appears twice.
  EXPECT_EQ(values("HolidayGene", "country"),
            "['US', 'US', 'UnitedKingdom', 'EuropeanCentralBank', 'Germany', 'Mexico']");
  EXPECT_EQ(values("NumToCatTargetEncodeSingleGene", "bins"), "[25, 10, 100, 250]");
  // Same four bin counts as the kind above but in another order. The order matters because a
  // default gene takes the first value of each list.
  EXPECT_EQ(values("NumToCatWeightOfEvidenceMonotonicGene", "bins"), "[10, 25, 100, 250]");
  EXPECT_EQ(values("OHEMultiGene", "max_cat_bins"), "[10, 25, 50, 75, 100]");
  EXPECT_EQ(values("BulkInteractionsGene", "interactions_funcs"), "[add, safe_divide, subtract, multiply]");
  // The layer sizes are held as floating-point numbers, hence the decimals in the printed text.
  EXPECT_EQ(values("NeuralNetFeaturesRegressGene", "layers"),
            "[[4.0, 1.0, 4.0], [4.0], [4.0, 2.0, 1.0], [1.0]]");
  // A list holding only None still counts as non-empty, so it passes the general check at the top
  // of this test.
  EXPECT_EQ(values("TextCNNClassifierMultiGene", "num_classes"), "[None]");
  EXPECT_EQ(values("TextBiGRURegressorGene", "num_classes"), "[1]");
  // The lexicographic encoder's only value list; n_jobs has none.
  EXPECT_EQ(kind("LexiLabelEncoderGene").mutations.size(), 1u);
  EXPECT_EQ(kind("LexiLabelEncoderGene").find_mutation("n_jobs"), nullptr);
  // Only the size and the two ends are pinned. The size is asserted first because front and back
  // are undefined on an empty vector.
  const auto steep = kind("TextClustTESingleGene").find_mutation("steepness")->values;
  ASSERT_EQ(steep.size(), 20u);
  EXPECT_EQ(steep.front().as_double(), 0.01);
  EXPECT_EQ(steep.back().as_double(), 1.5);
}

// Builds a separate catalogue from a changed configuration and checks that the new values arrive
// in its lists.
TEST_F(CatalogueTest, ListsAreTakenFromTheSettingsTheCatalogueIsBuiltFrom) {
  // Works on a copy, so the process-wide settings and the catalogue shared by the other tests stay
  // as they were.
  config::Config cfg = config::config().copy();
  cfg.set("te_bin_list", Value::list({7, 50}));
  cfg.set("holiday_country", Value("Mexico"));
  cfg.set("ohe_bin_list", Value::list({3}));
  const std::vector<GeneClass> rows = build_gene_catalogue(cfg);
  // The explicit return type keeps this a reference into rows instead of a copy. The search result
  // is dereferenced unchecked, so the name has to exist in the catalogue.
  auto row = [&rows](std::string_view name) -> const GeneClass& {
    return *std::find_if(rows.begin(), rows.end(), [&](const GeneClass& c) { return c.name == name; });
  };
  EXPECT_EQ(py_repr(Value::list(row("NumCatTargetEncodeMultiGene").find_mutation("bins")->values)),
            "[7, 50]");
  // Only the first entry comes from the setting, so it is the only one checked.
  EXPECT_EQ(row("HolidayGene").find_mutation("country")->values.front().as_string(), "Mexico");
  EXPECT_EQ(py_repr(Value::list(row("OHESingleGene").find_mutation("max_cat_bins")->values)), "[3]");
}

TEST_F(CatalogueTest, RegistryColumnTypesAndUniqueKinds) {
  const GeneClassList& reg = all_genes();
  // One fewer than the 52 catalogue rows, because ClusterIdGene is withheld.
  ASSERT_EQ(reg.size(), 51u);
  EXPECT_EQ(find_gene_class("ClusterIdGene")->in_registry, false);
  EXPECT_EQ(gene_exclusion_list(), GeneClassList{find_gene_class("ClusterIdGene")});
  // Registry positions follow the catalogue order with the withheld row skipped. TruncSvdNumGene
  // is at index 6 in the listing and therefore at 5 here; ClusterDistGene moves from 19 to 18 in
  // the same way.
  EXPECT_EQ(reg[5]->name, "TruncSvdNumGene");
  EXPECT_EQ(reg[4]->name, "ClusterIDTargetEncodeSingleGene");
  EXPECT_EQ(reg[18]->name, "ClusterDistGene");
  EXPECT_EQ(reg[17]->name, "StrFeatureGene");

  // Several column types share one parameter: both categorical types use cat_cols, and datetime
  // and date both use dt_cols.
  for (const auto& [type, param] :
       std::vector<std::pair<std::string, std::string>>{{"categorical", "cat_cols"},
                                                        {"ohe_categorical", "cat_cols"},
                                                        {"numeric", "num_cols"},
                                                        {"datetime", "dt_cols"},
                                                        {"date", "dt_cols"},
                                                        {"text", "txt_cols"},
                                                        {"time_column", "time_column"}})
    EXPECT_EQ(column_param(type), param);
  // Some rows have numcat as their column type, but it maps to no single parameter, so the lookup
  // throws instead of choosing one.
  EXPECT_THROW(column_param("numcat"), KeyError);

  const auto& unique = unique_genes();
  // Asserted before the fixed positions below are read; 17 is the last valid index.
  ASSERT_EQ(unique.size(), 18u);
  EXPECT_EQ(unique[13].first->name, "DateTimeGene");
  EXPECT_EQ(unique[13].second, "dt_cols");
  EXPECT_EQ(unique[17].first->name, "TextClustTEMultiGene");
  // HolidayGene also works on one date column, yet it must stay out of this list.
  for (const auto& [cls, param] : unique) EXPECT_NE(cls->name, "HolidayGene");
}

// Starts the engine with a configured holiday calendar, then changes the
// settings the catalogue reads before anything has asked for a gene kind.
void start_then_change_catalogue_settings() {
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vz_genes_startup_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Swallows the configuration's console messages during start-up.
  config::set_config_console_sink([](int, std::string_view) {});
  InitOptions o;
  // The settings are handed over as an explicit environment map. Mexico is the value the catalogue
  // is expected to keep.
  o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir.string() + "/"},
                                                     {"TORVANE_HOLIDAY_COUNTRY", "Mexico"}};
  // Lets the engine start without a Redis server.
  o.use_redis = false;
  o.working_dir = dir;
  vennelcore::init(o);
  // These three changes must come after init and before the first gene_class call. A catalogue
  // built lazily on first use would pick them up and show Germany in front, bins 7 and 50, and a
  // probability of 0.5.
  config::config().set("holiday_country", Value("Germany"));
  config::config().set("te_bin_list", Value::list({7, 50}));
  config::config().set("prob_lagsinteraction", Value(0.5));
  // Joins one value for each changed setting into a single string, so one comparison decides the
  // result and one line of output shows it.
  const std::string seen =
      py_repr(Value::list(gene_class("HolidayGene").find_mutation("country")->values)) + " " +
      py_repr(Value::list(gene_class("NumToCatTargetEncodeSingleGene").find_mutation("bins")->values)) + " " +
      py_float_repr(gene_class("LagsInteractionGene").prob);
  // Done by hand before leaving, because std::exit does not run the destructors of local objects.
  std::filesystem::remove_all(dir);
  const bool ok = seen == "['Mexico', 'US', 'UnitedKingdom', 'EuropeanCentralBank', 'Germany', 'Mexico'] "
                          "[25, 10, 100, 250] 0.1";
  // Written to stderr because that is the stream a death test matches against its pattern.
  std::fprintf(stderr, "catalogue: %s\n", seen.c_str());
  // The exit code carries the verdict to the parent process; a failed EXPECT in the child would
  // not be reported there.
  std::exit(ok ? 0 : 1);
}

TEST(CatalogueAtStartUp, TakesTheStartUpSettingsOnly) {
  // A fresh process: this one built its catalogue when its tests started.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In the threadsafe style the child runs the test binary again from its start and reaches this
  // statement with nothing built yet. Both conditions have to hold: exit code 0 and the marker
  // text on stderr. On a mismatch GoogleTest prints the child's stderr, which includes the values
  // seen.
  EXPECT_EXIT(start_then_change_catalogue_settings(), ::testing::ExitedWithCode(0), "catalogue: ");
}

}  // namespace
}  // namespace vennelcore::genes::testing
