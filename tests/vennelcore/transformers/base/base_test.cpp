/*
 * Exercises the common layer under the transformers: feature descriptions, name helpers, the class
 * catalogue, construction from named parameters, GPU flags and the tracing of fit_transform. The
 * catalogue is compared with two tables of expected rows, one matched index by index and one
 * matched in order with gaps allowed. The tracing tests install a runner for the whole process and
 * must reset it with nullptr before they go on to real process control, which changes the process
 * title and writes attribute files. GPU flags are fixed once per process, so their start-up test
 * runs in a process of its own.
 */
#include <set>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/fake_backend.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/categorical/frequent.h"
#include "vennelcore/transformers/categorical/label_encoder_f.h"
#include "vennelcore/transformers/categorical/target_encode.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"
#include "vennelcore/transformers/lags/interaction.h"
#include "vennelcore/transformers/numeric/filter.h"
#include "vennelcore/transformers/numeric/monotonic_bin.h"

namespace vennelcore::transformers {
namespace {

namespace base_test {

using namespace testing;

// A transformer with given outputs and descriptions, to exercise the base.
class Described : public FrameTransformer {
 public:
  // The arguments go straight into the base's members without any check, so a test can set up
  // states that do not fit together, such as two outputs with one description. The default extra
  // is a null value, which adds no "[internal:...]" suffix to the descriptions.
  Described(std::vector<std::string> outputs, std::vector<std::string> desc, std::vector<std::string> drop,
            core::Value extra = {}) {
    output_feature_names_ = std::move(outputs);
    f_desc_ = std::move(desc);
    output_features_to_drop_ = std::move(drop);
    f_desc_extra_ = std::move(extra);
  }
  // As a class that never set them.
  void forget_descriptions() { f_desc_.reset(); }
  // An unset list is not the same as an empty one: reading an unset list raises AttributeError,
  // while an empty drop list simply drops nothing.
  void forget_drop_list() { output_features_to_drop_.reset(); }
  // This class has no catalogue row of its own, so it borrows an existing one to satisfy the
  // interface.
  const TransformerClassInfo& class_info() const override { return transformer_class("FilterTransformer"); }
  // Fitting and transforming do nothing here, because the tests read only what the constructor
  // stored.
  Described& fit(const Frame&, const Target&, const FitParams&) override { return *this; }
  Frame transform(const Frame& X, const Target&, const FitParams&) override { return X; }
};

// Dropped names carry a gene id, and the part after the first underscore is what is compared with
// the outputs. "7_b" therefore drops "b". The descriptions are matched by the output's position,
// so outputs a, b, c without b give "A", "C"; counting only the kept outputs would wrongly pair c
// with "B".
TEST(TransformerBase, FeatureDescSkipsDroppedNamesButKeepsTheirPositions) {
  struct Case {
    const char* what;
    std::vector<std::string> drop;
    core::Value extra;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"drop with gene id", {"7_b"}, {}, {"A", "C"}},
      {"drop without separator strips to empty and drops nothing", {"b"}, {}, {"A", "B", "C"}},
      {"everything dropped", {"1_a", "2_b", "3_c"}, {}, {}},
      {"internal parameters", {"7_b"}, core::Value(5), {"A [internal:5]", "C [internal:5]"}},
  };
  // Each case starts from a new object, so a description map built for one case cannot answer for
  // the next.
  for (const Case& c : cases) {
    Described t({"a", "b", "c"}, {"A", "B", "C"}, c.drop, c.extra);
    EXPECT_EQ(t.feature_desc(), c.expected) << c.what;
    const DescMap& m = t.full_feature_desc();
    ASSERT_EQ(m.size(), c.expected.size()) << c.what;
    // When everything is dropped the expected list is empty and has no front element, so the
    // lookups are made only for the other cases.
    if (!c.expected.empty()) {
      ASSERT_NE(m.find("a"), nullptr);
      EXPECT_EQ(*m.find("a"), c.expected.front()) << c.what;
      // Each case has at least one entry in its drop list, so front() is valid. Output b stays in
      // the map only where that entry is the bare "b", which strips to an empty text and matches
      // no output.
      EXPECT_EQ(m.find("b") != nullptr, c.drop.front() == "b") << c.what;
    }
  }
}

TEST(TransformerBase, FeatureDescFailures) {
  // The second output is kept but has no description at index 1, which raises IndexError and does
  // not quietly shorten the result.
  Described short_desc({"a", "b"}, {"A"}, {});
  EXPECT_THROW(short_desc.feature_desc(), IndexError);
  // Outputs not known yet (before the first transform).
  FrequentTransformer unfitted({"colour"});
  // The two calls fail differently before the first transform: asking for descriptions raises
  // TypeError, asking for the output names themselves raises AttributeError.
  EXPECT_THROW(unfitted.feature_desc(), TypeError);
  EXPECT_THROW(unfitted.output_feature_names(), AttributeError);

  // The descriptions are read for a kept output only, the drop list for the
  // first output: a class that set neither describes no outputs without error.
  struct Case {
    const char* what;
    std::vector<std::string> outputs;
    std::vector<std::string> drop;
    bool no_desc, no_drop, fails;
  };
  const std::vector<Case> cases = {
      {"no descriptions, every output dropped", {"a", "b"}, {"1_a", "2_b"}, true, false, false},
      {"no descriptions, a kept output", {"a", "b"}, {"1_a"}, true, false, true},
      {"no descriptions and no drop list, no outputs", {}, {}, true, true, false},
      {"no drop list, an output", {"a"}, {}, false, true, true},
  };
  for (const Case& c : cases) {
    // One "D" is made per output, so the lengths always agree and a failure can only come from a
    // list that was forgotten.
    Described t(c.outputs, std::vector<std::string>(c.outputs.size(), "D"), c.drop);
    if (c.no_desc) t.forget_descriptions();
    if (c.no_drop) t.forget_drop_list();
    if (c.fails) {
      EXPECT_THROW(t.feature_desc(), AttributeError) << c.what;
    } else {
      EXPECT_EQ(t.feature_desc(), std::vector<std::string>{}) << c.what;
      EXPECT_EQ(t.full_feature_desc().size(), 0u) << c.what;
    }
  }
}

// The word is removed wherever it stands, so "TransformerXTransformer" leaves "X", and a name
// without it is unchanged. "Identity" cannot result from stripping "FilterTransformer", so a row
// may also state a display name of its own.
TEST(TransformerBase, DisplayNameDropsEveryTransformerWord) {
  EXPECT_EQ(strip_transformer_word("TransformerXTransformer"), "X");
  EXPECT_EQ(strip_transformer_word("PipelineWrapper"), "PipelineWrapper");
  EXPECT_EQ(transformer_class("NumericRoundTransformer").display_name(), "NumericRound");
  EXPECT_EQ(transformer_class("FilterTransformer").display_name(), "Identity");
}

TEST(TransformerUtilities, GeneIdsTuplesIterablesAndClipping) {
  // The cut is at the first underscore: "12_a_b" gives "a_b". The part before it need not be a
  // number or even be there, as "_x" gives "x". A name without any underscore gives an empty text,
  // not the name itself.
  EXPECT_EQ(strip_geneid({"3_age", "12_a_b", "plain", "_x"}),
            (std::vector<std::string>{"age", "a_b", "", "x"}));

  // A text counts as one item and is not split into letters. An existing tuple is handed back as
  // the same object, which the identity check below shows, while a list is turned into a tuple.
  EXPECT_EQ(py_repr(get_tuple(core::Value("abc"))), "('abc',)");
  EXPECT_EQ(py_repr(get_tuple(core::Value::list())), "()");
  EXPECT_EQ(py_repr(get_tuple(core::Value::list({1, 2}))), "(1, 2)");
  const core::Value t = core::Value::tuple({1});
  EXPECT_EQ(get_tuple(t).identity(), t.identity());

  // Only text is left out among the iterables: bytes and even an empty dict count as iterable, and
  // a plain number does not.
  EXPECT_FALSE(iterable_not_string(core::Value("abc")));
  EXPECT_TRUE(iterable_not_string(core::Value::bytes("abc")));
  EXPECT_FALSE(iterable_not_string(core::Value(3)));
  EXPECT_TRUE(iterable_not_string(core::Value::dict()));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Values below the bound are raised to it, so 1 and -1 become 2 while 3 and 5 stay. NaN must
  // pass through and not become 2, or a missing value would turn into a real number.
  const std::vector<double> clipped = left_clip({1, 5, 3, nan, -1}, 2);
  EXPECT_EQ(clipped[0], 2);
  EXPECT_EQ(clipped[1], 5);
  EXPECT_EQ(clipped[2], 3);
  EXPECT_TRUE(std::isnan(clipped[3]));
  EXPECT_EQ(clipped[4], 2);
}

// The class facts every other subsystem reads. The pipeline classes come
// first, exactly these; then the column transformers, in the order the
// classes are declared. A class not built yet has no row; its place and
// facts are fixed here so that it lands in the right spot. `vexo` is the
// declared flag; a class claims it only once its export is built (kExported).
struct Row {
  // The tables below fill these fields by position, so a new field belongs at the end with a
  // default. Placed in the middle it would shift the values of the rows that follow the old order.
  const char* name;
  const char* pretty;
  bool vexo, te;
  int interp, interp_min;
  bool dt_in_out;
  // An empty text means that no GPU setting is tied to the class.
  const char* gpu_setting = "";
  bool plain = false;  // not a Transformer: only its GPU setting counts
  bool gblinear_only = false;
};
// These rows are compared with the catalogue index by index. The catalogue test also expects no
// factory at positions 0 and 5, so a change of order here must be followed there.
constexpr Row kPipelineRows[] = {
    {"PipelineWrapper", "PipelineWrapper", true, false, 10, 0, false},
    {"toVector", "toVector", true, false, 10, 0, false},
    {"DenseTransformer", "Dense", true, false, 10, 0, false},
    {"ExpandTransformer", "Expand", true, false, 10, 0, false},
    {"NanReplace", "NanReplace", true, false, 10, 0, false},
    {"SequentialFeatureUnion", "SequentialFeatureUnion", true, false, 10, 0, false},
};
// Shared by the rows that depend on this setting. The start-up test further down switches the same
// setting on through the environment.
constexpr const char* kSvd = "enable_qiro4gpu_truncatedsvd";
// A catalogue may leave out rows of this table but must keep their order. A name listed twice,
// such as CVCatNumEncodeF, can match two catalogue rows in turn; if the catalogue has only one,
// the second entry is skipped.
constexpr Row kModuleRows[] = {
    {"SmartTextTransformer", "", false, false, 10, 0, false, kSvd, true},
    {"TextTransformer", "Text", true, false, 11, 0, false, kSvd},
    {"StrFeatureTransformer", "StrFeature", false, false, 12, 12, false},
    {"TervikTransform", "TervikTransform", true, false, 5, 0, false},
    {"FilterTransformer", "Identity", true, false, 11, 0, true},
    {"FrequentTransformer", "FrequencyEncoding", true, false, 10, 0, true},
    {"NumericRoundTransformer", "NumericRound", false, false, 10, 0, false},
    {"CalcFeaturesTransformer", "CalcFeatures", false, false, 5, 0, false},
    {"SimpleMeanTargetTransformer", "SimpleMeanTarget", false, true, 10, 0, false},
    {"QuorlMeanTargetTransformer", "QuorlMeanTarget", false, true, 10, 0, false},
    {"BulkInteractionsTransformer", "Interactions", true, false, 9, 0, true},
    {"CatNumericTransformer", "CatNumeric", false, false, 9, 0, false},
    {"ClusterIdTransformer", "ClusterId", true, false, 6, 0, false, "enable_qiro4gpu_kmeans"},
    {"CPUTruncatedSVD", "CPUTruncatedSVD", true, false, 10, 0, false},
    {"GPUTruncatedSVD", "GPUTruncatedSVD", true, false, 10, 0, false},
    {"TruncSVDNumTransformer", "TruncatedSVD", true, false, 5, 0, false, kSvd},
    {"nan_replacer", "", true, false, 10, 0, false, "", true},
    {"WeightOfEvidenceTransformer", "WeightOfEvidence", true, true, 9, 0, true, kSvd},
    {"UnfreqCategoryReplaceTransformer", "UnfreqCategoryReplace", true, false, 11, 0, false},
    {"NumToCatWoETransformer", "WeightOfEvidence", true, true, 8, 0, true},
    {"NumToCatWoEMonotonicTransformer", "WeightOfEvidence", true, true, 9, 7, true},
    {"CVTargetEncodeF", "TargetEncoding", true, true, 10, 0, false, kSvd},
    {"CVTargetEncodeDT", "TargetEncoding", true, true, 10, 0, true, kSvd},
    {"CVCatNumEncodeF", "NumEncoding", true, true, 10, 0, false},
    {"CVCatNumEncodeF", "NumEncoding", true, true, 10, 0, false},
    {"CVCatNumEncodeDT", "NumEncoding", true, true, 10, 0, true},
    {"CVCatNumEncode", "CVCatNumEncode", true, true, 9, 0, false},
    {"CVCatNumEncode", "CVCatNumEncode", true, true, 9, 0, false},
    {"IsolationForestAnomalyTransformer", "IsolationForestAnomaly", false, false, 6, 0, false},
    {"NumToCatTETransformer", "TargetEncoding", true, true, 7, 0, false},
    {"NumCatTETransformer", "TargetEncoding", true, true, 8, 0, false},
    {"ClusterTETransformer", "TargetEncoding", true, true, 6, 0, false},
    {"TextClustTETransformer", "TextClustTE", false, true, 13, 13, false},
    // The moretransforms classes, in their load order.
    {"DatesTransformer", "Date", true, false, 12, 0, false},
    {"DatePolarTransformer", "DatePolar", false, false, 6, 0, false},
    {"ELMTransformer", "ELM", true, false, 9, 0, false},
    {"MyLabelEncoderF", "", false, false, 12, 0, false, "", true},
    {"EqualBinTransformerEx", "EqualBinEx", true, false, 9, 0, false},
    {"MiniMonotonicityBinTransformer", "MiniMonotonicityBin", true, false, 9, 0, false},
    {"MonotonicityBinTransformer", "MonotonicityBin", true, false, 9, 0, false},
    {"ClusterDistTransformer", "Clustering", true, false, 5, 0, false, "enable_qiro4gpu_kmeans"},
    {"OutOfRangeImputer", "OutOfRangeImputer", true, false, 12, 0, false},
    {"IsNullTransformer", "IsNull", true, false, 10, 0, false},
    {"Pipeline", "Pipeline", true, false, 10, 0, false},
    {"Imputer", "Imputer", true, false, 10, 0, false},
    {"Normalizer", "Normalizer", true, false, 10, 0, false},
    {"StandardScaler", "StandardScaler", true, false, 10, 0, false},
    {"OneHotEncoder", "OneHotEncoder", true, false, 10, 0, false},
    {"CPUKMeans", "CPUKMeans", true, false, 10, 0, false},
    {"MiniBatchKMeans", "MiniBatchKMeans", true, false, 10, 0, false},
    {"GPUKMeans", "GPUKMeans", true, false, 10, 0, false},
    {"CountVectorizer", "CountVectorizer", true, false, 10, 0, false},
    {"TfidfVectorizer", "TfidfVectorizer", true, false, 10, 0, false},
    {"TfidfTransformer", "Tfidf", true, false, 10, 0, false},
    {"NbSvmClassifier", "", false, false, 12, 0, false, "", true},
    {"LogisticRegression", "", false, false, 10, 0, false, "", true},
    {"Ridge", "", false, false, 10, 0, false, "", true},
    {"TextLinModelTransformer", "TextLin", true, false, 7, 0, false},
    {"OHETransformer", "OneHotEncoding", true, false, 11, 0, false, "", false, true},
    {"SortedLETransformer", "SortedLE", false, false, 13, 13, false},
    {"LexiLabelEncoder", "LexiLabelEncoder", false, false, 13, 13, false},
    {"TextClustDistTransformer", "TextClustDist", false, false, 13, 13, false},
    // Network classes (kNetworkRows).
    {"TextCNNTransformer", "TextCNN", false, false, 12, 12, false},
    {"TextBiGRUTransformer", "TextBiGRU", false, false, 12, 12, false},
    {"TextCharCNNTransformer", "TextCharCNN", false, false, 12, 12, false},
    {"NeuralNetFeaturesTransformer", "NeuralNetFeatures", false, false, 12, 12, false},
    {"LinearLagsRegressionTransformer", "Lags", false, false, 11, 0, false},
    {"LagsAggregatesTransformer", "Lags", true, false, 10, 0, false},
    {"EwmaLagsTransformer", "Lags", true, false, 8, 0, false},
    {"DateTimeLabelEncoder", "Lags", true, false, 11, 0, false},
    {"DateTimeLabelNormalizer", "Lags", false, false, 11, 0, false},
    {"LagsTransformer", "Lags", true, false, 11, 0, false},
    {"LeadsTransformer", "Lags", false, false, 0, 0, false},
    {"LagsInteractionTransformer", "Lags", true, false, 10, 0, false},
    {"SinceTargetGreaterThan", "Lags", false, false, 11, 0, false},
    {"IsHolidayTransformer", "IsHoliday", true, false, 11, 0, false},
    {"DaysUntilSpecialDate", "Lags", false, false, 11, 0, false},
    {"TimeDiffTransfomer", "TimeDifference", false, false, 11, 0, false},
    {"ProphetTransformer", "Lags", false, false, 11, 0, false},
};

// Compares one catalogue row with its expected facts. The name goes into the trace first, because
// the same checks run for many rows and a failure would otherwise not tell which one it concerns.
void expect_row(const TransformerClassInfo& info, const Row& r) {
  SCOPED_TRACE(r.name);
  EXPECT_EQ(info.name, r.name);
  EXPECT_EQ(info.gpu_setting, r.gpu_setting);
  // The settings of this process are off: no row claims GPUs.
  EXPECT_FALSE(info.flags.can_use_gpu);
  // The class name must also be known to the storage layer as a registered type; this holds for
  // plain rows too, as the check comes before their early return.
  EXPECT_TRUE(storage::is_registered_type(info.name));
  // A plain row has no meaningful display name, interpretability or boosters, so the checks stop
  // here for it and the numbers in its table row are not compared.
  if (r.plain) return;
  EXPECT_EQ(info.display_name(), r.pretty);
  // Only the classes whose export is built claim one.
  static const std::set<std::string_view> kExported = {
      "WeightOfEvidenceTransformer", "UnfreqCategoryReplaceTransformer", "NumToCatWoETransformer",
      "CVTargetEncodeDT", "CVCatNumEncodeF", "CVCatNumEncode", "NumToCatTETransformer", "NumCatTETransformer", "ClusterTETransformer",
      "NumToCatWoEMonotonicTransformer", "CVCatNumEncodeDT", "PipelineWrapper", "SequentialFeatureUnion",
      "toVector", "DenseTransformer", "ExpandTransformer", "NanReplace", "CVTargetEncodeF",
      "FilterTransformer", "FrequentTransformer", "DatesTransformer", "ELMTransformer",
      "ClusterDistTransformer", "OutOfRangeImputer", "BulkInteractionsTransformer", "ClusterIdTransformer",
      "TruncSVDNumTransformer", "TervikTransform", "TextTransformer", "OHETransformer", "TextLinModelTransformer",
      "DateTimeLabelEncoder", "LagsAggregatesTransformer", "EwmaLagsTransformer", "LagsTransformer",
      "LagsInteractionTransformer", "IsHolidayTransformer"};
  // A class in the set must report the flag its row declares; any other must report false.
  // MiniMonotonicityBinTransformer, for example, declares true but is not in the set, so false is
  // expected. Once a class reports its export as built, its name has to be added to the set or
  // this check fails.
  if (kExported.contains(info.name)) {
    EXPECT_EQ(info.flags.vexo, r.vexo);
  } else {
    EXPECT_FALSE(info.flags.vexo) << "declared " << r.vexo << ", but no export is built";
  }
  EXPECT_EQ(info.flags.target_encoding_based, r.te);
  EXPECT_EQ(info.flags.interpretability, r.interp);
  EXPECT_EQ(info.flags.interpretability_min, r.interp_min);
  EXPECT_EQ(info.flags.dt_in_out, r.dt_in_out);
  // This set decides two expectations: membership must equal the tensorflow flag, and the members
  // other than the feature network are expected to be disabled here.
  static const std::set<std::string_view> kNetworkRows = {"TextCNNTransformer", "TextBiGRUTransformer",
                                                          "TextCharCNNTransformer", "NeuralNetFeaturesTransformer"};
  EXPECT_EQ(info.flags.tensorflow, kNetworkRows.contains(info.name));
  // The text networks follow their switches; the feature network's class is
  // enabled (its bounds keep it out of the gene pool).
  EXPECT_EQ(info.is_enabled,
            !kNetworkRows.contains(info.name) || info.name == "NeuralNetFeaturesTransformer");
  // Such a row must accept gblinear and refuse gbtree. It returns early because the general check
  // below expects seven allowed boosters.
  if (r.gblinear_only) {
    EXPECT_TRUE(info.flags.allows_booster("gblinear"));
    EXPECT_FALSE(info.flags.allows_booster("gbtree"));
    return;
  }
  // Checks the default booster set by its size and by one name inside and one outside it, so
  // adding or removing a booster shows up here.
  EXPECT_EQ(info.flags.allowed_boosters.size(), 7u);
  EXPECT_TRUE(info.flags.allows_booster("ftrl"));
  EXPECT_FALSE(info.flags.allows_booster("glm"));
}

TEST_F(TransformersTest, CatalogueRowsAnswerTheirClassFactsInDeclarationOrder) {
  const auto catalogue = transformer_catalogue();
  // The loop below indexes the catalogue by the table's length, so a shorter catalogue has to end
  // the test before that.
  ASSERT_GE(catalogue.size(), std::size(kPipelineRows));
  for (size_t i = 0; i < std::size(kPipelineRows); ++i) expect_row(catalogue[i], kPipelineRows[i]);
  EXPECT_EQ(catalogue[0].factory, nullptr);  // the wrapper and the union hold objects
  EXPECT_EQ(catalogue[5].factory, nullptr);
  // Every further row is a module class, later in the declaration order than
  // the row before it.
  size_t next = 0;
  for (size_t i = std::size(kPipelineRows); i < catalogue.size(); ++i) {
    const TransformerClassInfo& info = catalogue[i];
    // The search starts just after the previous match and only moves forward. If
    // StrFeatureTransformer has no row, the search after TextTransformer starts at index 2, passes
    // it, finds TervikTransform at index 3 and continues from 4 next time. A class that comes too
    // late in the catalogue runs off the end of the table and fails the assertion below.
    size_t at = next;
    while (at < std::size(kModuleRows) && kModuleRows[at].name != info.name) ++at;
    ASSERT_LT(at, std::size(kModuleRows)) << info.name << " is out of declaration order or unknown";
    expect_row(info, kModuleRows[at]);
    // Unlike the wrapper and the union, each of these classes must be buildable from parameters.
    EXPECT_NE(info.factory, nullptr) << info.name;
    next = at + 1;
  }
  EXPECT_NO_THROW(check_transformer_catalogue());
  // 11 admits a class at every knob; 5 only up to 5.
  for (int k = 1; k <= 10; ++k)
    EXPECT_TRUE(transformer_class("FilterTransformer").flags.admits_interpretability(k));
  // The upper bound is included: a value of 5 still admits knob 5 and refuses 6. The third class
  // has 13 as both its lower and upper value, so even knob 10 lies below its range.
  EXPECT_TRUE(transformer_class("TervikTransform").flags.admits_interpretability(5));
  EXPECT_FALSE(transformer_class("TervikTransform").flags.admits_interpretability(6));
  EXPECT_FALSE(transformer_class("TextClustTETransformer").flags.admits_interpretability(10));
  EXPECT_NE(find_transformer_class("TextTransformer"), nullptr);
}

// A name asked again from the same memory with other text in it finds the
// other class (or none): the lookup keeps rows by address, checked by text.
TEST(TransformerCatalogue, ANameRewrittenInPlaceFindsItsOwnRow) {
  std::string name = "FilterTransformer";
  // With room for 64 characters, the later assignments fit into the same buffer and the address
  // stays the same.
  name.reserve(64);
  const char* at = name.data();
  ASSERT_NE(find_transformer_class(name), nullptr);
  EXPECT_EQ(find_transformer_class(name)->name, "FilterTransformer");
  name = "TextTransformer";
  // Without an unchanged address the lookups below would not test a reused key at all, so this
  // ends the test if the buffer has moved.
  ASSERT_EQ(name.data(), at);
  ASSERT_NE(find_transformer_class(name), nullptr);
  EXPECT_EQ(find_transformer_class(name)->name, "TextTransformer");
  name = "NoSuchTransformer";
  EXPECT_EQ(find_transformer_class(name), nullptr);
  name = "FilterTransformer";
  EXPECT_EQ(find_transformer_class(name)->name, "FilterTransformer");
  // The same address with a shorter length, here "Filter", must find nothing; comparing only the
  // start of the text would wrongly return the filter's row.
  EXPECT_EQ(find_transformer_class(std::string_view(name).substr(0, 6)), nullptr);
}

TEST(TransformerGpuFlags, TheCountIsAskedOnlyWhenTheSettingIsOn) {
  struct Case {
    bool setting;
    int count;
    bool flag;
    int asked;
  };
  // Any count other than zero sets the flag, including -1. With the setting off the flag stays
  // false even though two GPUs would be reported.
  const Case cases[] = {
      {false, 2, false, 0}, {true, 0, false, 1}, {true, 1, true, 1}, {true, 4, true, 1}, {true, -1, true, 1}};
  for (const Case& c : cases) {
    int asked = 0;
    // The count is passed as a function so that it can be left uncalled. The counter inside shows
    // that it runs once when the setting is on and not at all when it is off.
    EXPECT_EQ(gpu_flag_at_load(c.setting,
                               [&] {
                                 ++asked;
                                 return c.count;
                               }),
              c.flag)
        << c.setting << " " << c.count;
    EXPECT_EQ(asked, c.asked);
  }
}

// A process started with the GPU truncated SVD allowed and two GPUs: the
// rows of that setting claim GPUs, the k-means row (its own setting off)
// does not, and no later change of the settings moves a flag.
void start_with_gpus_and_check_flags() {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vz_transformers_gpu_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The file describes two identical GPUs. It is written inside its own block, so it is closed and
  // complete before the fake backend is given its path.
  const std::filesystem::path fake = dir / "fake_gpus.json";
  {
    std::ofstream out(fake);
    for (const char* line : {"{\"gpus\": [", "{\"name\": \"T\", \"memory_total\": 17179869184, ",
                             "\"memory_used\": 0, \"capability\": [7, 0]}, ",
                             "{\"name\": \"T\", \"memory_total\": 17179869184, ",
                             "\"memory_used\": 0, \"capability\": [7, 0]}]}"})
      out << line;
  }
  config::set_config_console_sink([](int, std::string_view) {});
  InitOptions o;
  // The settings come from this map, which turns on only the truncated SVD setting; the k-means
  // one is left out and so stays off.
  o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir.string() + "/"},
                                                     {"TORVANE_ENABLE_QIRO4GPU_TRUNCATEDSVD", "True"}};
  o.use_redis = false;
  o.working_dir = dir;
  o.gpu_backend = std::make_shared<gpu::FakeGpuBackend>(fake);
  vennelcore::init(o);
  // Mismatches are gathered as names and not asserted, because the parent process sees only the
  // exit code and the text on stderr. An empty pair of brackets there means that each flag was as
  // wanted.
  std::string wrong;
  auto want = [&](const char* name, bool flag) {
    if (transformer_class(name).flags.can_use_gpu != flag) wrong += std::string(name) + " ";
  };
  want("CVTargetEncodeF", true);
  want("CVTargetEncodeDT", true);
  want("ClusterIdTransformer", false);
  // Both settings are now reversed and the flags are loaded again, directly and through a second
  // init. If either call worked them out anew, CVTargetEncodeDT would lose its flag and
  // ClusterIdTransformer would gain one.
  config::config().set("enable_qiro4gpu_truncatedsvd", core::Value(false));
  config::config().set("enable_qiro4gpu_kmeans", core::Value(true));
  load_transformer_gpu_flags();
  vennelcore::init(o);
  want("CVTargetEncodeDT", true);
  want("ClusterIdTransformer", false);
  std::filesystem::remove_all(dir);
  std::fprintf(stderr, "wrong flags: [%s]\n", wrong.c_str());
  // The function must end the process itself: an exit test fails when its statement returns
  // normally.
  std::exit(wrong.empty() ? 0 : 1);
}

TEST(TransformerGpuFlags, FixedOnceFromTheStartUpSettingsAndGpus) {
  // A fresh process: this one fixed its flags when its tests started.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style starts the test program again and does not continue from a fork, so the
  // child does not inherit flags that are already fixed. Both the exit code 0 and the empty
  // brackets on stderr must match.
  EXPECT_EXIT(start_with_gpus_and_check_flags(), ::testing::ExitedWithCode(0), "wrong flags: \\[\\]");
}

TEST_F(TransformersTest, TransformersAreBuiltByParameterName) {
  // Each buildable row from its required parameters alone; its instance
  // answers its own row.
  const core::ValueMap required = {
      {core::Value("min_dims"), core::Value(2)},
      {core::Value("num_cols"), core::Value::list({"a"})},
      {core::Value("cat_cols"), core::Value::list({"a"})},
      {core::Value("clust_num"), core::Value(3)},
      {core::Value("txt_cols"), core::Value::list({"t"})},
      {core::Value("dt_cols"), core::Value::list({"d"})},
      {core::Value("n_features"), core::Value(2)},
      {core::Value("layers"), core::Value::list({core::Value(1.0)})},
      {core::Value("activation"), core::Value("BatchNorm_ELU")},
      {core::Value("classification"), core::Value(true)},
      // The string statistics take these without defaults.
      {core::Value("random_state"), core::Value(42)},
      {core::Value("output_features_to_drop"), core::Value::list({})},
      {core::Value("time_column"), core::Value("t")},
      {core::Value("frequency"), core::Value(1.0)},
      {core::Value("pred_gap"), core::Value(0)},
      {core::Value("pred_periods"), core::Value(1)},
      {core::Value("tgc"), core::Value::list({core::Value("t")})},
      {core::Value("lag_sizes"), core::Value::list({core::Value(1), core::Value(2), core::Value(3)})},
      {core::Value("lead_sizes"), core::Value::list({core::Value(1)})},
      {core::Value("lag_interactions"), core::Value::list({core::Value(std::make_shared<LagsInteraction>(1, 2, "+"))})},
      {core::Value("dtlabel_encoder"), core::Value(std::make_shared<DateTimeLabelEncoder>("t", 1.0))},
  };
  // Classes without a factory cannot be built from parameters and are passed over.
  for (const TransformerClassInfo& info : transformer_catalogue()) {
    // CVCatNumEncode refuses a column that is both categorical and numeric.
    if (!info.factory || info.name == "CalcFeaturesTransformer" || info.name == "CVCatNumEncode") continue;
    SCOPED_TRACE(std::string(info.name));
    core::ValueMap kwargs;
    // Only parameters without a default are supplied, so the defaults are exercised too. Values
    // are looked up by parameter name in the map above, which is shared by the classes; a new
    // required parameter needs an entry there.
    for (const ParamSpec& p : info.params) {
      // Their num_cols defaults to none, which they refuse (they sort it).
      const bool sorts_num_cols = info.name == "BulkInteractionsTransformer" || info.name == "TruncSVDNumTransformer";
      if (p.required() || (sorts_num_cols && p.name == "num_cols"))
        kwargs.set(core::Value(std::string(p.name)), required.at(core::Value(std::string(p.name))));
    }
    // The time difference takes exactly two date columns.
    if (info.name == "TimeDiffTransfomer") kwargs.set(core::Value("dt_cols"), core::Value::list({"d", "e"}));
    const auto t = make_transformer(info.name, kwargs);
    // The addresses are compared, not the contents: an instance has to refer to the catalogue row
    // it was built from, and a copy with equal facts would not do.
    EXPECT_EQ(&t->class_info(), &info);
  }

  // Binding puts the given value in its declared place and fills in the rest from the defaults.
  // The expected text fixes both the values and their order.
  const auto bound = bind_params(transformer_class("FrequentTransformer"),
                                 {{core::Value("cat_cols"), core::Value::list({"c"})}});
  EXPECT_EQ(
      py_repr(core::Value(bound)),
      "{'cat_cols': ['c'], 'norm': True, 'random_state': 42, 'output_features_to_drop': [], 'copy': True}");

  struct Bad {
    const char* name;
    core::ValueMap kwargs;
    const char* message;
  };
  // A missing or unknown argument is reported in Python's own wording, and the full text is
  // compared, so rewording a message breaks this test.
  const std::vector<Bad> bad = {
      {"FrequentTransformer",
       {},
       "FrequentTransformer.__init__() missing 1 required positional argument: 'cat_cols'"},
      {"FilterTransformer",
       {{core::Value("num_cols"), core::Value::list({"a"})}, {core::Value("tmp_dir"), core::Value("x")}},
       "FilterTransformer.__init__() got an unexpected keyword argument 'tmp_dir'"},
      {"PipelineWrapper", {}, "PipelineWrapper is not built from parameters"},
      // Declared with the default none, which cannot be sorted.
      {"BulkInteractionsTransformer", {}, "'NoneType' object is not iterable"},
      {"TruncSVDNumTransformer", {}, "'NoneType' object is not iterable"},
  };
  for (const Bad& b : bad) {
    try {
      make_transformer(b.name, b.kwargs);
      // Reached only when no error was raised. An error of another type is not caught here and
      // fails the test by escaping.
      ADD_FAILURE() << b.name;
    } catch (const TypeError& e) {
      EXPECT_EQ(e.message(), b.message);
    }
  }
  // A tuple of names, or a list holding a non-text, is refused with an
  // assertion that names the argument and the value given.
  for (const core::Value& bad_cols :
       {core::Value::tuple({"a"}), core::Value::list({core::Value("a"), core::Value(1)})}) {
    // The message shows the refused value in Python notation, so the tuple appears as ('a',) and
    // the mixed list as ['a', 1].
    try {
      make_transformer("FrequentTransformer", {{core::Value("cat_cols"), bad_cols}});
      ADD_FAILURE() << py_repr(bad_cols);
    } catch (const AssertionError& e) {
      EXPECT_EQ(e.message(), "cat_cols must be a list of texts, got " + py_repr(bad_cols));
    }
  }
}

// The binning and label-encoding helpers are traced like any transformer's
// fit_transform, under their own class names, with their attributes as they
// stood at the call.
TEST_F(TransformersTest, HelperFitTransformsAreTracedAsTheirClass) {
  std::vector<std::string> calls;
  // The runner takes the place of process control and has to call body(), which does the actual
  // fitting. The fields are written down before that call, so they show the state before the fit.
  set_trans_trace_runner(
      [&](std::string_view cls, std::string_view method, const TracedFields& fields, const TraceBody& body) {
        std::string line = std::string(cls) + "." + std::string(method);
        for (const auto& [name, value] : fields) line += " " + name + "=" + py_repr(value);
        calls.push_back(line);
        body();
      });
  const std::vector<double> x{1, 2, 3, 4, 5, 6};
  const std::vector<double> y{0, 0, 1, 0, 1, 1};
  MiniMonotonicityBinTransformer one(2);
  const std::vector<int64_t> codes = one.fit_transform(x, y);
  // Transforming the training data again gives the codes that the fit returned. This call leaves
  // no line in the trace, since the expected list below holds only fit_transform calls.
  EXPECT_EQ(codes, one.transform(x));
  // Fitting the same object again shows that the trace reads live attributes: fitted_bins is None
  // in the first line and holds the first fit's bins in the second, where nan_replace=3.5, the
  // middle of the values 1 to 6, appears as well. The expected bins are read after this second
  // fit, which works because the same data gives the same bins.
  one.fit_transform(x, y);
  MonotonicityBinTransformer several(2);
  several.fit_transform(framekit::NdArray::from_vector(x, 3, 2),
                        framekit::NdArray::from_vector(std::vector<double>{0, 1, 1}));
  MyLabelEncoderF le;
  // The result is 0 for "b" and 1 for "a", so the codes do not follow alphabetical order here. The
  // trace still shows an empty class map, as it is taken before fitting.
  EXPECT_EQ(le.fit_transform(texts({"b", "a"})), (std::vector<double>{0, 1}));
  // The runner holds references to local variables, so it must be removed before they go out of
  // scope. With none set, the calls that follow run through process control.
  set_trans_trace_runner(nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "MiniMonotonicityBinTransformer.fit_transform bins=2 copy=True fitted_bins=None "
                       "need_it_as_string=False",
                       "MiniMonotonicityBinTransformer.fit_transform bins=2 copy=True fitted_bins=" +
                           py_repr(core::Value::list(
                               core::Value::List(one.fitted_bins().begin(), one.fitted_bins().end()))) +
                           " need_it_as_string=False nan_replace=3.5",
                       "MonotonicityBinTransformer.fit_transform _input_feature_names=None bins=2 copy=True "
                       "need_it_as_string=False",
                       "MyLabelEncoderF.fit_transform class_map={} classes_=[]"}));

  // Through process control: the call succeeds and leaves no attribute file.
  EXPECT_EQ(MyLabelEncoderF().fit_transform(texts({"c"})), std::vector<double>{0});
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix "FT_".
    EXPECT_NE(entry.path().filename().string().rfind("FT_", 0), 0u) << entry.path();
  }
}

// A traced fit_transform marks the title while it runs and puts the caller's
// title back when it returns; after a failure the "-exception" mark stays.
TEST_F(TransformersTest, TracedFitTransformPutsTheTitleBackOnlyAfterAReturn) {
  // The title belongs to the whole process, so the starting value is kept both for comparison and
  // for putting it back by hand after the calls that fail.
  const std::string before = system::get_proctitle();
  FilterTransformer t({"a"});
  std::string during;
  set_trans_trace_runner([&](std::string_view, std::string_view, const TracedFields&, const TraceBody& body) {
    // This runner changes the title and does not undo it. The old title can therefore only return
    // through fit_transform itself, after the runner has finished.
    system::set_proctitle(before + "|marked");
    during = system::get_proctitle();
    body();
  });
  t.fit_transform(Frame({reals({1})}, {"a"}));
  set_trans_trace_runner(nullptr);
  EXPECT_EQ(during, before + "|marked");
  EXPECT_EQ(system::get_proctitle(), before);

  // Through process control.
  t.fit_transform(Frame({reals({1})}, {"a"}));
  EXPECT_EQ(system::get_proctitle(), before);
  EXPECT_THROW(CVTargetEncodeF(TargetEncodeParams{.cat_cols = {"a"}})
                   .fit_transform(Frame({reals({1})}, {"a"}), reals({1})),
               DeprecationWarning);
  // The title is read and put back at once, before the checks, because the failed call leaves its
  // mark and the rest of the test needs the original title again.
  const std::string after_error = system::get_proctitle();
  system::set_proctitle(before);
  // The mark is added after the caller's own title, separated by a bar, and starts with the class
  // name; what follows the last underscore is left open.
  EXPECT_EQ(after_error.rfind(before + "|FT_CVTargetEncodeF_", 0), 0u) << after_error;
  EXPECT_TRUE(after_error.ends_with("-exception")) << after_error;

  // The call's keywords steer the trace: "proctitle" starts the marked title
  // and "tmp_dir" holds the attribute file, which an error leaves behind.
  const std::filesystem::path trace_dir = dir_ / "trace";
  std::filesystem::create_directories(trace_dir);
  // The folder is separate from the fixture's own, so the one file expected in it can only come
  // from the failing call below.
  const core::ValueMap kw{{"proctitle", core::Value("caller")}, {"tmp_dir", core::Value(trace_dir.string())}};
  EXPECT_THROW(CVTargetEncodeF(TargetEncodeParams{.cat_cols = {"a"}})
                   .fit_transform(Frame({reals({1})}, {"a"}), reals({1}), kw),
               DeprecationWarning);
  const std::string marked = system::get_proctitle();
  system::set_proctitle(before);
  // The given title replaces the process title in front of the bar; the class mark after it is the
  // same as without the keyword.
  EXPECT_EQ(marked.rfind("caller|FT_CVTargetEncodeF_", 0), 0u) << marked;
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(trace_dir))
    kept.push_back(entry.path().filename().string());
  // The next check reads the first entry, so the test has to stop here if the folder is empty.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].rfind("FT_CVTargetEncodeF_", 0), 0u) << kept[0];
  // A "tmp_dir" of None is no directory: the call runs as without it.
  EXPECT_NO_THROW(
      t.fit_transform(Frame({reals({1})}, {"a"}), std::nullopt, core::ValueMap{{"tmp_dir", core::Value()}}));
  EXPECT_EQ(system::get_proctitle(), before);
}

}  // namespace base_test

}  // namespace
}  // namespace vennelcore::transformers

namespace vennelcore::transformers {
namespace {

namespace base_test {

using namespace testing;

TEST_F(TransformersTest, FitTransformIsTracedAsItsClassAndMethod) {
  std::vector<std::string> calls;
  set_trans_trace_runner(
      [&](std::string_view cls, std::string_view method, const TracedFields& fields, const TraceBody& body) {
        // Only the value of the first traced field is recorded; for this transformer that is its
        // column list, printed in Python notation as ['a'].
        calls.push_back(std::string(cls) + "." + std::string(method) + ":" + py_repr(fields.front().second));
        body();
      });
  FilterTransformer t({"a"});
  const Frame out = t.fit_transform(Frame({reals({1})}, {"a"}));
  set_trans_trace_runner(nullptr);
  EXPECT_EQ(calls, std::vector<std::string>{"FilterTransformer.fit_transform:['a']"});
  // The result reaches the caller although the runner returns nothing: the body stores it, so a
  // runner that did not call the body would leave no proper frame here.
  EXPECT_EQ(out.ncols(), 1u);

  // Through process control: the attribute file goes once the call succeeds.
  t.fit_transform(Frame({reals({1})}, {"a"}));
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    // A leftover name beginning with "FT_" would mean that the attribute file outlived a
    // successful call; other files in the folder do not matter.
    EXPECT_NE(entry.path().filename().string().rfind("FT_", 0), 0u) << entry.path();
  }
}

}  // namespace base_test

}  // namespace
}  // namespace vennelcore::transformers
