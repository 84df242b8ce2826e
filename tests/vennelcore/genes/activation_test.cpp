// Every gene kind whose transformer class is live: its default gene builds
// the transformer, and the transformer fits and transforms a small frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "genes_test_util.h"
#include "vennelcore/config/config.h"
#include "vennelcore/genes/factories.h"
#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/transformers/text/text_network.h"
#include "vennelcore/utils/model_libraries.h"

namespace vennelcore::genes::testing {
namespace {

using ActivationTest = GenesTest;

TEST_F(ActivationTest, DefaultGenesOfTheEncodersFitAndTransform) {
  std::vector<std::string> cats, classes;
  std::vector<double> binary;
  for (int i = 0; i < 20; ++i) {
    cats.push_back(std::string(1, static_cast<char>('a' + i % 7)));
    binary.push_back(i % 3 == 0 ? 1.0 : 0.0);
    classes.push_back(std::to_string(i % 3));
  }
  const framekit::Frame X({framekit::Column::from_strings(cats)}, {"c"});
  struct Case {
    const char* gene;
    const char* coltype;
    bool multiclass;
  };
  for (const Case& c :
       {Case{"OHESingleGene", "ohe_categorical", false}, Case{"OHEMultiGene", "ohe_categorical", true},
        Case{"SortedLESingleGene", "categorical", false}, Case{"SortedLEMultiGene", "categorical", true}}) {
    SCOPED_TRACE(c.gene);
    const GeneClass& cls = kind(c.gene);
    ASSERT_TRUE(cls.transformer->is_enabled);
    Gene gene = make_default_gene(cls, "c", c.coltype);
    const auto t = std::dynamic_pointer_cast<transformers::FrameTransformer>(gene.make_transformer());
    ASSERT_TRUE(t);
    const framekit::Column y =
        c.multiclass ? framekit::Column::from_strings(classes) : framekit::Column::from_vector(binary);
    const framekit::Frame out = t->fit_transform(X, y);
    EXPECT_EQ(out.nrows(), 20u);
    EXPECT_GE(out.ncols(), 1u);
    EXPECT_EQ(t->feature_desc().size(), out.ncols());
  }
}

// The lexicographic encoder lists n_jobs without a value list, so the
// factories' genes lack it and are refused; a gene whose parameters name it
// (a stored one) builds the encoder.
TEST_F(ActivationTest, LexicographicGenesNeedTheirThreadCountGiven) {
  const GeneClass& cls = kind("LexiLabelEncoderGene");
  const std::string refused = message_of<ValueError>([&] { make_default_gene(cls, "c", "categorical"); });
  EXPECT_TRUE(refused.starts_with("Parameter n_jobs is missing in {")) << refused;
  EXPECT_TRUE(refused.ends_with("} for gene 'LexiLabelEncoderGene'")) << refused;
  core::ValueMap params;
  params.set(Value("cat_cols"), Value::list({Value("c")}));
  params.set(Value("lexicographical_order"), Value(true));
  params.set(Value("n_jobs"), Value(1));
  params.set(Value("random_state"), Value(7));
  Gene gene(cls, params);
  const auto t = std::dynamic_pointer_cast<transformers::FrameTransformer>(gene.make_transformer());
  ASSERT_TRUE(t);
  const framekit::Frame X({framekit::Column::from_strings({"b", "a", "b", "c"})}, {"c"});
  EXPECT_EQ(t->fit_transform(X, framekit::Column::from_vector(std::vector<double>{1, 0, 1, 0})).ncols(), 1u);
}

TEST_F(ActivationTest, DefaultGenesOfTheDatePartsFitAndTransform) {
  std::vector<std::optional<std::string>> dates, stamps;
  for (int i = 0; i < 20; ++i) {
    const std::string day = "2019-12-" + std::to_string(10 + i);
    dates.push_back(i == 4 ? std::nullopt : std::optional<std::string>(day));
    stamps.push_back(i == 7 ? std::optional<std::string>("")
                            : day + " 1" + std::to_string(i % 10) + ":30:00");
  }
  struct Case {
    const char* gene;
    const char* coltype;
    const std::vector<std::optional<std::string>>& values;
  };
  for (const Case& c : {Case{"DateGene", "date", dates}, Case{"DateTimeGene", "datetime", stamps}}) {
    SCOPED_TRACE(c.gene);
    const GeneClass& cls = kind(c.gene);
    ASSERT_TRUE(cls.transformer->is_enabled);
    Gene gene = make_default_gene(cls, "d", c.coltype);
    const auto t = std::dynamic_pointer_cast<transformers::FrameTransformer>(gene.make_transformer());
    ASSERT_TRUE(t);
    const framekit::Frame out =
        t->fit_transform(framekit::Frame({framekit::Column::from_strings(c.values)}, {"d"}));
    EXPECT_EQ(out.nrows(), 20u);
    EXPECT_GE(out.ncols(), 4u);
    EXPECT_EQ(t->feature_desc().size(), out.ncols());
    EXPECT_EQ(out.names().front().rfind("d~get_", 0), 0u) << out.names().front();
  }
}

TEST_F(ActivationTest, DefaultGenesOfTheWeightOfEvidenceEncodersFitAndTransform) {
  std::vector<std::string> cats;
  std::vector<double> binary, classes;
  for (int i = 0; i < 30; ++i) {
    cats.push_back(std::string(1, static_cast<char>('a' + i % 5)));
    binary.push_back(i % 3 == 0 ? 1.0 : 0.0);
    classes.push_back(i % 7);
  }
  const framekit::Frame X({framekit::Column::from_strings(cats)}, {"c"});
  for (const auto* y : {&binary, &classes}) {
    const GeneClass& cls = kind("WeightOfEvidenceGene");
    ASSERT_TRUE(cls.transformer->is_enabled);
    Gene gene = make_default_gene(cls, "c", "categorical");
    const auto t = std::dynamic_pointer_cast<transformers::FrameTransformer>(gene.make_transformer());
    ASSERT_TRUE(t);
    const framekit::Frame out = t->fit_transform(X, framekit::Column::from_vector(*y));
    EXPECT_EQ(out.nrows(), 30u);
    EXPECT_EQ(out.ncols(), y == &binary ? 1u : 4u);  // 7 classes over 5 levels: 4 latent features
    EXPECT_EQ(t->feature_desc().size(), out.ncols());
  }
}

TEST_F(ActivationTest, DefaultGenesOfTheBinnedWeightOfEvidenceEncodersFitAndTransform) {
  std::vector<double> x, binary;
  for (int i = 0; i < 60; ++i) {
    x.push_back(i * 0.25);
    binary.push_back((i > 30) != (i % 5 == 0) ? 1.0 : 0.0);
  }
  const framekit::Frame X({framekit::Column::from_vector(x)}, {"x"});
  for (const char* name : {"NumToCatWeightOfEvidenceGene", "NumToCatWeightOfEvidenceMonotonicGene"}) {
    SCOPED_TRACE(name);
    const GeneClass& cls = kind(name);
    ASSERT_TRUE(cls.transformer->is_enabled);
    Gene gene = make_default_gene(cls, "x", "numeric");
    const auto t = std::dynamic_pointer_cast<transformers::FrameTransformer>(gene.make_transformer());
    ASSERT_TRUE(t);
    const framekit::Frame out = t->fit_transform(X, framekit::Column::from_vector(binary));
    EXPECT_EQ(out.nrows(), 60u);
    EXPECT_EQ(out.ncols(), 1u);
    EXPECT_EQ(t->feature_desc().size(), 1u);
    EXPECT_EQ(t->transform(X).nrows(), 60u);
  }
}

TEST_F(ActivationTest, GenesOfTheNumericByCategoryEncoderFitAndTransform) {
  std::vector<std::string> cats;
  std::vector<double> x;
  for (int i = 0; i < 40; ++i) {
    cats.push_back(std::string(1, static_cast<char>('a' + i % 6)));
    x.push_back(i % 9 == 0 ? std::nan("") : i * 0.5);
  }
  const framekit::Frame X({framekit::Column::from_strings(cats), framekit::Column::from_vector(x)}, {"c", "x"});
  core::RandomState rnd(3);
  const GeneClass& cls = kind("CvCatNumEncodeGene");
  ASSERT_TRUE(cls.transformer->is_enabled);
  // Every statistic and rare-category threshold the mutations draw.
  for (int draw = 0; draw < 12; ++draw) {
    Gene gene = make_random_gene(cls, {{"categorical", {"c"}}, {"numeric", {"x"}}}, rnd);
    const auto t = std::dynamic_pointer_cast<transformers::FrameTransformer>(gene.make_transformer());
    ASSERT_TRUE(t);
    const framekit::Frame out = t->fit_transform(X);
    EXPECT_EQ(out.nrows(), 40u);
    EXPECT_EQ(out.ncols(), 1u);
    EXPECT_EQ(t->feature_desc().size(), 1u);
    EXPECT_EQ(t->transform(X).nrows(), 40u);
  }
}

TEST_F(ActivationTest, DefaultGeneOfTheClusterDistancesFitsAndTransforms) {
  std::vector<double> a, b;
  for (int i = 0; i < 20; ++i) {
    a.push_back(i == 3 ? std::nan("") : (i % 4) * 3.0 + 0.1 * i);
    b.push_back((i % 5) * -2.0);
  }
  const framekit::Frame X({framekit::Column::from_vector(a), framekit::Column::from_vector(b)}, {"a", "b"});
  const GeneClass& cls = kind("ClusterDistGene");
  ASSERT_TRUE(cls.transformer->is_enabled);
  Gene gene = make_default_gene(cls, "a", "numeric");
  const auto t = std::dynamic_pointer_cast<transformers::FrameTransformer>(gene.make_transformer());
  ASSERT_TRUE(t);
  const framekit::Frame out = t->fit_transform(X);
  EXPECT_EQ(out.nrows(), 20u);
  EXPECT_GE(out.ncols(), 1u);
  EXPECT_EQ(t->feature_desc().size(), out.ncols());
  EXPECT_EQ(out.names().front().rfind("ClusterDist", 0), 0u) << out.names().front();
}

TEST_F(ActivationTest, DefaultGeneOfTheTextLinearModelFitsAndTransforms) {
  std::vector<std::optional<std::string>> text;
  std::vector<double> y;
  for (int i = 0; i < 30; ++i) {
    y.push_back(i % 2);
    text.push_back(i == 7 ? std::nullopt
                          : std::optional<std::string>(i % 2 ? "great film, loved it" : "dull plot; poor acting"));
  }
  const framekit::Frame X({framekit::Column::from_strings(text)}, {"review"});
  const GeneClass& cls = kind("TextLinClassifierGene");
  ASSERT_TRUE(cls.transformer->is_enabled);
  Gene gene = make_default_gene(cls, "review", "text");
  const auto t = std::dynamic_pointer_cast<transformers::FrameTransformer>(gene.make_transformer());
  ASSERT_TRUE(t);
  const framekit::Frame out = t->fit_transform(X, framekit::Column::from_vector(y));
  EXPECT_EQ(out.nrows(), 30u);
  ASSERT_EQ(out.ncols(), 1u);
  EXPECT_EQ(out.names().front(), "TxtTE:review.0");
  EXPECT_EQ(t->feature_desc().size(), 1u);
  EXPECT_GT(out.columns()[0].get(1).as_double(), out.columns()[0].get(0).as_double());
  EXPECT_EQ(t->transform(X).nrows(), 30u);
}

TEST_F(ActivationTest, DefaultGenesOfTheNumericFeaturesFitAndTransform) {
  std::vector<double> a, b, c;
  for (int i = 0; i < 30; ++i) {
    a.push_back(i * 0.5);
    b.push_back((i * 7) % 11 - 3.0);
    c.push_back(i % 4 == 0 ? std::nan("") : i * i * 0.1);
  }
  const framekit::Frame X(
      {framekit::Column::from_vector(a), framekit::Column::from_vector(b), framekit::Column::from_vector(c)},
      {"a", "b", "c"});
  core::RandomState rnd(3);
  for (const char* name : {"BulkInteractionsGene", "TruncSvdNumGene"}) {
    SCOPED_TRACE(name);
    const GeneClass& cls = kind(name);
    ASSERT_TRUE(cls.transformer->is_enabled);
    // These kinds take two or more columns, so the gene is drawn over them.
    Gene gene = make_random_gene(cls, {{"numeric", {"c", "a", "b"}}}, rnd);
    const auto t = std::dynamic_pointer_cast<transformers::FrameTransformer>(gene.make_transformer());
    ASSERT_TRUE(t);
    const framekit::Frame out = t->fit_transform(X);
    EXPECT_EQ(out.nrows(), 30u);
    EXPECT_GE(out.ncols(), 1u);
    EXPECT_EQ(t->feature_desc().size(), out.ncols());
  }
}

TEST_F(ActivationTest, GenesOfTheTextColumnsFitAndTransform) {
  std::vector<std::optional<std::string>> docs;
  const char* words[] = {"red", "green", "blue", "apple", "car", "tea", "pie", "fast"};
  for (int i = 0; i < 30; ++i) {
    docs.push_back(i == 5 ? std::nullopt
                          : std::optional<std::string>(std::string(words[i % 8]) + " " + words[(i * 3 + 1) % 8] +
                                                       " " + words[(i * 5 + 2) % 8]));
  }
  const framekit::Frame X({framekit::Column::from_strings(docs)}, {"t"});
  core::RandomState rnd(5);
  for (const char* name : {"TextGene", "StrFeatureGene"}) {
    SCOPED_TRACE(name);
    const GeneClass& cls = kind(name);
    ASSERT_TRUE(cls.transformer->is_enabled);
    // The default gene, then genes drawn over every mutation (n-grams,
    // tf-idf or counts, the SVD widths).
    std::vector<Gene> genes = {make_default_gene(cls, "t", "text")};
    for (int draw = 0; draw < 6; ++draw) genes.push_back(make_random_gene(cls, {{"text", {"t"}}}, rnd));
    for (Gene& gene : genes) {
      const auto t = std::dynamic_pointer_cast<transformers::FrameTransformer>(gene.make_transformer());
      ASSERT_TRUE(t);
      const framekit::Frame out = t->fit_transform(X);
      EXPECT_EQ(out.nrows(), 30u);
      EXPECT_GE(out.ncols(), 3u);
      EXPECT_EQ(t->feature_desc().size(), out.ncols());
      EXPECT_EQ(t->transform(X).ncols(), out.ncols());
    }
  }
}


// A network that predicts from the text's length alone.
class LengthNetwork : public transformers::TextNetwork {
 public:
  LengthNetwork(std::string column, std::int64_t classes) : column_(std::move(column)), classes_(classes) {}
  void fit(const framekit::Frame&, const Eigen::MatrixXd&, const std::optional<EvalSet>&) override {}
  Eigen::MatrixXd predict(const framekit::Frame& X) const override {
    Eigen::MatrixXd p(static_cast<Eigen::Index>(X.nrows()), classes_ > 2 ? classes_ : 1);
    for (std::size_t i = 0; i < X.nrows(); ++i) {
      p.row(static_cast<Eigen::Index>(i)).setConstant(static_cast<double>(X.column(column_).str(i).size()) / 20.0);
    }
    return p;
  }
  std::vector<double> val_loss() const override { return {0.5}; }
  std::int64_t epochs() const override { return 1; }
  void set_epochs(std::int64_t) override {}
  std::string save() const override { return column_ + "|" + std::to_string(classes_); }

 private:
  std::string column_;
  std::int64_t classes_;
};

TEST_F(ActivationTest, GenesOfTheTextNetworksFitWithTheNetworkLibrary) {
  transformers::set_text_network_library(
      {.make = [](const transformers::TextNetworkSettings& s) {
         return std::make_unique<LengthNetwork>(s.text_features.front(), s.num_classes);
       },
       .load = [](const std::string& stored) {
         const std::size_t bar = stored.find('|');
         return std::make_unique<LengthNetwork>(stored.substr(0, bar), std::stoll(stored.substr(bar + 1)));
       }});
  // Undone however the test ends, so later tests see no network family.
  struct Undo {
    ~Undo() {
      transformers::set_text_network_library({});
      utils::set_modelkit_flags({});
    }
  } undo;
  utils::ModelkitFlags flags;
  flags.HAVE_TF = true;
  utils::set_modelkit_flags(flags);
  for (const char* s : {"enable_tensorflow_import", "enable_tensorflow_textcnn", "enable_tensorflow_textbigru",
                        "enable_tensorflow_charcnn"}) {
    config::config().set(s, core::Value(true));
  }
  std::vector<std::string> docs;
  std::vector<double> binary, three;
  for (int i = 0; i < 30; ++i) {
    docs.push_back(std::string(static_cast<std::size_t>(i % 7 + 1), 'x') + " Review");
    binary.push_back(i % 2);
    three.push_back(i % 3);
  }
  const framekit::Frame X({framekit::Column::from_strings(docs)}, {"review"});
  struct Case {
    const char* gene;
    const std::vector<double>* y;
    const char* first_name;
    std::size_t outputs;
  };
  for (const Case& c : {Case{"TextCNNClassifierSingleGene", &binary, "TextCNN_TE:review.0", 1},
                        Case{"TextCNNClassifierMultiGene", &three, "TextCNN_TE:review.0", 3},
                        Case{"TextCNNRegressorGene", &binary, "TextCNN_TE:review.0", 1},
                        Case{"TextBiGRUClassifierSingleGene", &binary, "TextBiGRU_TE:review.0", 1},
                        Case{"CharCNNRegressorGene", &three, "TextCharCNN_TE:review.0", 1}}) {
    SCOPED_TRACE(c.gene);
    const GeneClass& cls = kind(c.gene);
    ASSERT_TRUE(cls.transformer->enabled());
    Gene gene = make_default_gene(cls, "review", "text");
    const auto t = std::dynamic_pointer_cast<transformers::FrameTransformer>(gene.make_transformer());
    ASSERT_TRUE(t);
    const framekit::Frame out = t->fit_transform(X, framekit::Column::from_vector(*c.y));
    EXPECT_EQ(out.nrows(), 30u);
    ASSERT_EQ(out.ncols(), c.outputs);
    EXPECT_EQ(out.names().front(), c.first_name);
    EXPECT_EQ(t->transform(X).ncols(), c.outputs);
  }
}

TEST_F(ActivationTest, GenesOfTheTextClusterDistancesFitAndTransform) {
  std::vector<std::optional<std::string>> docs;
  const char* words[] = {"red", "green", "blue", "apple", "car", "tea", "pie", "fast"};
  // At least as many rows as the largest cluster count a gene can draw.
  for (int i = 0; i < 40; ++i)
    docs.push_back(i == 3 ? std::nullopt
                          : std::optional<std::string>(std::string(words[i % 8]) + " " +
                                                       words[(i * 3 + 1 + i / 8) % 8]));
  const framekit::Frame X({framekit::Column::from_strings(docs)}, {"t"});
  const GeneClass& cls = kind("TextClusterDistGene");
  ASSERT_TRUE(cls.transformer->is_enabled);
  core::RandomState rnd(11);
  std::vector<Gene> genes = {make_default_gene(cls, "t", "text")};
  for (int draw = 0; draw < 4; ++draw) genes.push_back(make_random_gene(cls, {{"text", {"t"}}}, rnd));
  for (Gene& gene : genes) {
    const auto t = std::dynamic_pointer_cast<transformers::FrameTransformer>(gene.make_transformer());
    ASSERT_TRUE(t);
    const framekit::Frame out = t->fit_transform(X);
    EXPECT_EQ(out.nrows(), 40u);
    EXPECT_GE(out.ncols(), 1u);
    EXPECT_EQ(out.names().front().rfind("TxtClustDist", 0), 0u) << out.names().front();
    EXPECT_EQ(t->feature_desc().size(), out.ncols());
  }
}

}  // namespace
}  // namespace vennelcore::genes::testing
