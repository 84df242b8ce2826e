// The text-network feature transformers on a scripted network: out-of-fold
// features, the epoch count of the final fit, names, the stored form, and
// the classes staying off without the network library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/text/text_network.h"
#include "vennelcore/transformers/text/text_network_te.h"
#include "vennelcore/utils/model_libraries.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;

// Predicts from the text alone (its length, and per class a share of it),
// so every fold's network gives a row the same value as the final one.
struct Script {
  // The session configurations, each with the training shape, and the fit count before it.
  std::vector<std::pair<TextNetwork::Shape, int>> configured;
  // The named arguments of the last configuration.
  core::ValueMap configured_with;
  int fits = 0;
  int fits_with_eval = 0;
  std::vector<std::int64_t> epochs_at_fit;
  std::vector<std::string> texts_seen;
};

class FakeNetwork : public TextNetwork {
 public:
  FakeNetwork(const TextNetworkSettings& s, std::shared_ptr<Script> script)
      : classes_(s.num_classes), epochs_(s.epochs), column_(s.text_features.front()), script_(std::move(script)) {}
  void set_tf_config(const core::ValueMap& kwargs, const std::optional<Shape>& train_shape,
                     const std::optional<Shape>& valid_shape) override {
    EXPECT_FALSE(valid_shape.has_value());
    if (script_) script_->configured_with = kwargs;
    if (script_ && train_shape) script_->configured.emplace_back(*train_shape, script_->fits);
  }
  void fit(const framekit::Frame& X, const Eigen::MatrixXd& y, const std::optional<EvalSet>& eval) override {
    EXPECT_EQ(static_cast<size_t>(y.rows()), X.nrows());
    if (script_) {
      ++script_->fits;
      script_->fits_with_eval += eval.has_value();
      script_->epochs_at_fit.push_back(epochs_);
      for (size_t i = 0; i < X.nrows(); ++i) script_->texts_seen.emplace_back(X.column(column_).str(i));
    }
  }
  Eigen::MatrixXd predict(const framekit::Frame& X) const override {
    const Eigen::Index k = classes_ > 2 ? classes_ : 1;
    Eigen::MatrixXd p(static_cast<Eigen::Index>(X.nrows()), k);
    for (size_t i = 0; i < X.nrows(); ++i) {
      for (Eigen::Index j = 0; j < k; ++j) {
        p(static_cast<Eigen::Index>(i), j) = static_cast<double>(X.column(column_).str(i).size()) / (10.0 + j);
      }
    }
    return p;
  }
  std::vector<double> val_loss() const override { return {0.9, std::nan(""), 0.7, 0.8, 0.7}; }
  std::int64_t epochs() const override { return epochs_; }
  void set_epochs(std::int64_t e) override { epochs_ = e; }
  std::string save() const override { return column_ + "|" + std::to_string(classes_) + "|" + std::to_string(epochs_); }

  std::int64_t classes_, epochs_;
  std::string column_;
  std::shared_ptr<Script> script_;
};

class TextNetworkTest : public TransformersTest {
 protected:
  void install(std::shared_ptr<Script> script) {
    set_text_network_library(
        {.make = [script](const TextNetworkSettings& s) { return std::make_unique<FakeNetwork>(s, script); },
         .load = [](const std::string& stored) {
           TextNetworkSettings s;
           const size_t a = stored.find('|'), b = stored.rfind('|');
           s.text_features = {stored.substr(0, a)};
           s.num_classes = std::stoll(stored.substr(a + 1, b - a - 1));
           s.epochs = std::stoll(stored.substr(b + 1));
           return std::make_unique<FakeNetwork>(s, nullptr);
         }});
  }
  void TearDown() override {
    set_text_network_library({});
    reset_text_network_load_failure();
    utils::set_network_library_loader(nullptr);
    TransformersTest::TearDown();
  }
};

TEST_F(TextNetworkTest, OutOfFoldFeaturesAndTheFinalFit) {
  std::vector<std::optional<std::string>> docs;
  std::vector<double> y;
  for (int i = 0; i < 30; ++i) {
    docs.push_back(i == 4 ? std::nullopt : std::optional<std::string>(std::string(static_cast<size_t>(i % 9 + 1), 'A') + " Ok"));
    y.push_back(i % 3 == 0 ? 1.0 : 0.0);
  }
  // A further column of X is not part of the text frame the network sees.
  const Frame X({Column::from_strings(docs), Column::from_vector(y)}, {"review", "other"});
  auto script = std::make_shared<Script>();
  install(script);
  TextNetworkTEParams p;
  p.txt_cols = {"review"};
  p.num_classes = 2;
  p.epochs = 9;
  auto t = std::make_shared<TextCNNTransformer>(p);
  FitParams fit_params;
  fit_params.set("max_workers", core::Value(3));
  const Frame out = t->fit_transform(X, Column::from_vector(y), fit_params);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"TextCNN_TE:review.0"}));
  // The session is configured with the caller's fit parameters.
  EXPECT_EQ(core::py_repr(core::Value::dict(script->configured_with)), "{'max_workers': 3}");
  EXPECT_EQ(out.column(0).stype(), dtype_global());
  EXPECT_EQ(script->fits, 4);  // three folds, then all rows
  // Configured once, with the training shape, before the first fold.
  EXPECT_EQ(script->configured, (std::vector<std::pair<TextNetwork::Shape, int>>{{{30, 1}, 0}}));
  EXPECT_EQ(script->fits_with_eval, 3);
  EXPECT_EQ(script->epochs_at_fit.back(), 3);  // the smallest loss not NaN, first of equals: epoch 3
  // The rows are back in input order; the missing text reached the network
  // as the lower-cased fill, and the caller's frame was not written.
  EXPECT_TRUE(X.column("review").is_na(4));
  EXPECT_NE(std::find(script->texts_seen.begin(), script->texts_seen.end(), " vazemptystring "),
            script->texts_seen.end());
  EXPECT_NEAR(out.column(0).get(0).as_double(), 4.0 / 10, 1e-6);   // "a ok"
  EXPECT_NEAR(out.column(0).get(4).as_double(), 16.0 / 10, 1e-6);  // " vazemptystring "
  EXPECT_TRUE(t->transform(X).equals(out));
  EXPECT_TRUE(round_trip(t)->transform(X).equals(out));  // the reloaded network predicts the same
  EXPECT_EQ(t->feature_desc(),
            std::vector<std::string>{"Predicted probabilities of class #1 based on TextCNN model on text column "
                                     "['review']"});
}

TEST_F(TextNetworkTest, ClassCountsNamesAndDrops) {
  install(nullptr);
  std::vector<double> two, three;
  for (int i = 0; i < 30; ++i) {
    two.push_back(i % 2);
    three.push_back(i % 3);
  }
  std::vector<std::string> docs;
  for (int i = 0; i < 30; ++i) docs.push_back(std::string(static_cast<size_t>(i % 5 + 1), 'x'));
  const Frame R({Column::from_strings(docs)}, {"review"});
  TextNetworkTEParams p;
  p.txt_cols = {"review"};
  p.num_classes = std::nullopt;
  TextBiGRUTransformer multi(p);
  EXPECT_TRUE(multi.classification());
  try {
    multi.transform(R);
    ADD_FAILURE() << "not fitted";
  } catch (const AttributeError& e) {
    EXPECT_EQ(e.message(), "'TextBiGRUTransformer' object has no attribute 'model'");  // its own class
  }
  // The distinct values as NumPy prints them: whole numbers bare, floats
  // with their point.
  std::vector<std::int64_t> two_ints(two.begin(), two.end());
  for (const auto& [response, shown] : std::vector<std::pair<Column, std::string>>{
           {Column::from_vector(two), "[0. 1.]"}, {Column::from_vector(two_ints), "[0 1]"}}) {
    try {
      multi.fit_transform(R, response);
      ADD_FAILURE() << "two classes";
    } catch (const InvalidDataError& e) {
      EXPECT_EQ(std::string(e.what()),
                "TextBiGRU Transformer for multiclass: response must have >= 3 uniques, but is " + shown);
    }
  }
  p.output_features_to_drop = {"5_TextBiGRU_TE:review.1"};
  TextBiGRUTransformer three_way(p);
  const Frame out = three_way.fit_transform(R, Column::from_vector(three));
  EXPECT_EQ(three_way.params().num_classes, 3);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"TextBiGRU_TE:review.0", "TextBiGRU_TE:review.2"}));
  EXPECT_EQ(three_way.output_feature_names().size(), 3u);

  p = {};
  p.txt_cols = {"b", "a"};
  p.cv_folds = 1;
  TextCharCNNTransformer reg(p);
  EXPECT_FALSE(reg.classification());
  EXPECT_EQ(reg.params().cv_type, "KFold");
  EXPECT_EQ(reg.input_feature_names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(reg.get_names("a", 2), (std::vector<std::string>{"TextCharCNN_TE:a.0", "TextCharCNN_TE:a.1"}));
  EXPECT_TRUE(reg.get_names("a", 0).empty());
}

TEST_F(TextNetworkTest, TheCatalogueHandsFurtherKeywordsToTheNetwork) {
  core::ValueMap kw;
  kw.set(core::Value("txt_cols"), core::Value::list({"review"}));
  kw.set(core::Value("padding_lengths"), core::Value::list({64}));
  kw.set(core::Value("embedding_sizes"), core::Value::list({16}));
  const auto t = std::dynamic_pointer_cast<TextCNNTransformer>(make_transformer("TextCNNTransformer", kw));
  ASSERT_TRUE(t);
  const core::ValueMap& extra = t->params().kwargs;
  ASSERT_EQ(extra.size(), 2u);
  EXPECT_EQ(extra.item(0).first, core::Value("padding_lengths"));
  EXPECT_EQ(extra.item(1).second, core::Value::list({16}));
  EXPECT_EQ(std::dynamic_pointer_cast<TextCNNTransformer>(round_trip(t))->params().kwargs.size(), 2u);  // stored too
  // Left out, the epochs and the network's directory are the start-up settings.
  EXPECT_EQ(t->params().epochs, config::load_time().tensorflow_max_epochs_nlp);
  EXPECT_EQ(t->params().tmp_dir, config::load_time().temporary_files_path);
  kw.set(core::Value("epochs"), core::Value(7));
  EXPECT_EQ(std::dynamic_pointer_cast<TextCNNTransformer>(make_transformer("TextBiGRUTransformer", kw))->params().epochs, 7);
  // A further keyword that names one of the network settings the
  // transformer gives fails the fit, before any network is built.
  install(nullptr);
  kw.set(core::Value("filters"), core::Value::list({8}));
  const auto twice = std::dynamic_pointer_cast<TextCNNTransformer>(make_transformer("TextCNNTransformer", kw));
  ASSERT_TRUE(twice);
  std::vector<std::string> docs(6, "a b");
  try {
    twice->fit_transform(Frame({Column::from_strings(docs)}, {"review"}), reals({1, 2, 3, 4, 5, 6}));
    ADD_FAILURE() << "filters twice";
  } catch (const TypeError& e) {
    EXPECT_EQ(std::string(e.what()), "CNN1DTextTransformer() got multiple values for keyword argument 'filters'");
  }
  // Other classes still refuse a keyword they do not know.
  core::ValueMap odd;
  odd.set(core::Value("txt_cols"), core::Value("review"));
  odd.set(core::Value("padding_lengths"), core::Value::list({64}));
  EXPECT_THROW(make_transformer("TextTransformer", odd), TypeError);
}

TEST_F(TextNetworkTest, NotEnabledWithoutTheNetworkLibrary) {
  for (const char* name : {"TextCNNTransformer", "TextBiGRUTransformer", "TextCharCNNTransformer"}) {
    const TransformerClassInfo& info = transformer_class(name);
    EXPECT_FALSE(info.enabled()) << name;
    EXPECT_FALSE(info.flags.admits_interpretability(10)) << name;
  }
  EXPECT_EQ(text_network_bounds(false), (std::pair{12, 12}));
  EXPECT_EQ(text_network_bounds(true), (std::pair{5, 0}));
  EXPECT_FALSE(TextCNNTransformer::enabled_by("enable_tensorflow_textcnn"));
  TextNetworkTEParams p;
  p.txt_cols = {"review"};
  TextCNNTransformer t(p);
  std::vector<std::string> docs(6, "a b");
  EXPECT_THROW(t.fit_transform(Frame({Column::from_strings(docs)}, {"review"}), reals({1, 2, 3, 4, 5, 6})),
               RuntimeError);
  EXPECT_THROW(t.transform(Frame({Column::from_strings(docs)}, {"review"})), AttributeError);
  EXPECT_THROW(t.write_to_vexo(*std::make_shared<vexo::VexoWriter>(), vexo::VexoFrame()), NotImplementedError);
}

TEST_F(TextNetworkTest, EachClassFollowsItsSwitchAndAFailedLoadDisablesTheFamily) {
  utils::ModelkitFlags flags;
  flags.HAVE_TF = true;
  utils::set_modelkit_flags(flags);
  auto& cfg = config::config();
  cfg.set("enable_tensorflow_import", core::Value(true));
  // Start-up's bounds and set-up follow the library alone, also with every
  // class's own switch off.
  for (const char* s : {"enable_tensorflow_textcnn", "enable_tensorflow_textbigru", "enable_tensorflow_charcnn"})
    cfg.set(s, core::Value(false));
  EXPECT_TRUE(text_network_family_at_load());
  cfg.set("enable_tensorflow_import", core::Value(false));
  EXPECT_FALSE(text_network_family_at_load());
  cfg.set("enable_tensorflow_import", core::Value(true));
  cfg.set("enable_tensorflow_textcnn", core::Value(true));
  EXPECT_TRUE(transformer_class("TextCNNTransformer").enabled());
  EXPECT_FALSE(transformer_class("TextBiGRUTransformer").enabled());
  cfg.set("enable_tensorflow_textbigru", core::Value(true));
  EXPECT_TRUE(transformer_class("TextBiGRUTransformer").enabled());
  cfg.set("enable_tensorflow_import", core::Value(false));
  EXPECT_FALSE(transformer_class("TextCNNTransformer").enabled());
  cfg.set("enable_tensorflow_import", core::Value(true));

  // The library loads at the first fit; its failure is kept and switches
  // the three classes off.
  int loads = 0;
  utils::set_network_library_loader([&] {
    ++loads;
    throw OSError("libvennel_torch.so: cannot open shared object file");
  });
  TextNetworkTEParams p;
  p.txt_cols = {"review"};
  TextCNNTransformer t(p);
  const Frame X({Column::from_strings(std::vector<std::string>(6, "a b"))}, {"review"});
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      t.fit_transform(X, reals({1, 2, 3, 4, 5, 6}));
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(std::string(e.what()),
                "the text network library could not be loaded: libvennel_torch.so: cannot open shared object file");
    }
  }
  EXPECT_EQ(loads, 1);
  for (const char* name : {"TextCNNTransformer", "TextBiGRUTransformer", "TextCharCNNTransformer"}) {
    EXPECT_FALSE(transformer_class(name).enabled()) << name;
  }

  // An installed library serves without a load.
  reset_text_network_load_failure();
  install(nullptr);
  EXPECT_EQ(t.fit_transform(X, reals({1, 2, 3, 4, 5, 6})).nrows(), 6u);
  EXPECT_EQ(loads, 1);
  utils::set_network_library_loader(nullptr);
  utils::set_modelkit_flags({});
}

}  // namespace
}  // namespace vennelcore::transformers

namespace vennelcore::transformers {
namespace {

// The module's set-up: debug lines around the library's load, the native
// log level from `debug_print`, and a library that does not load failing it.
TEST_F(TextNetworkTest, ModuleSetUpLoadsTheLibraryBetweenItsDebugLines) {
  auto& cfg = config::config();
  const core::Value debug_before = cfg.get("debug_print");
  int loads = 0;
  utils::set_network_library_loader([&] { ++loads; });
  cfg.set("debug_print", core::Value(true));
  ::testing::internal::CaptureStdout();
  text_module_setup();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_STREQ(std::getenv("TF_CPP_MIN_LOG_LEVEL"), "0");
  const auto begin = out.find("BEGIN: import tf: texttransforms");
  const auto flags = out.find("((False, False),)");
  const auto end = out.find("END: import tf: texttransforms");
  EXPECT_NE(begin, std::string::npos) << out;
  EXPECT_LT(begin, flags) << out;
  EXPECT_LT(flags, end) << out;
  EXPECT_NE(end, std::string::npos) << out;
  EXPECT_EQ(loads, 1);

  cfg.set("debug_print", core::Value(false));
  ::testing::internal::CaptureStdout();
  text_module_setup();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_STREQ(std::getenv("TF_CPP_MIN_LOG_LEVEL"), "3");
  EXPECT_EQ(loads, 2);

  // Without the family nothing is loaded, shown or set.
  ::setenv("TF_CPP_MIN_LOG_LEVEL", "kept", 1);
  load_text_module(false);
  EXPECT_STREQ(std::getenv("TF_CPP_MIN_LOG_LEVEL"), "kept");
  EXPECT_EQ(loads, 2);

  utils::set_network_library_loader(
      [] { throw OSError("libvennel_torch.so: cannot open shared object file"); });
  EXPECT_THROW(text_module_setup(), OSError);
  cfg.set("debug_print", debug_before);
}

}  // namespace
}  // namespace vennelcore::transformers
