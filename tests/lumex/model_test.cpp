// The model under interpretation without a backend: argument checks, loading
// in memory, column queries, conversions, the bound predict method; the LOCO
// settings and the surrogate base's validation.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "lumex/core/model.h"
#include "lumex/explanation/loco.h"
#include "lumex/lumex_test_util.h"
#include "lumex/surrogate/klime.h"
#include "lumex/utils/qirobridge.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace lumex {
namespace {

using core::Data;
using core::InterpretableModel;
using core::LumexDataBackend;
using core::ModelArgs;
using testing::numeric_frame;
using vennelcore::core::Value;

std::shared_ptr<core::LUMEX> ctx() {
  return std::make_shared<core::LUMEX>();
}

framekit::Frame xy() {
  return numeric_frame({{"x", {1, 2, 3, 4}}, {"y", {2, 4, 6, 9}}});
}

InterpretableModel in_memory(framekit::Frame data) {
  return InterpretableModel(ctx(), "m", ModelArgs{.data = data, .data_backend = LumexDataBackend::PANDAS});
}

template <class E>
std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "no error";
}

TEST(InterpretableModel, RefusesBadArgumentsBeforeLoading) {
  const framekit::NdArray arr = framekit::NdArray::from_vector(std::vector<double>{1.0, 2.0}, 2, 1);
  struct Case {
    ModelArgs args;
    const char* message;
  } cases[] = {
      {{.predictions = arr}, "When setting predictions you must also supplythe data!"},
      {{.data = xy(), .predictions = arr}, "Data and predictions need to be of same type."},
      {{.data = core::PersistedData{"/nowhere.csv"}, .predictions = core::PersistedData{"/p.csv"}},
       "Currently when passing location to data we do not support passing predictions. Both data and predictions should be in the same file."},
      {{.data = std::string("/data.csv"), .data_backend = LumexDataBackend::PANDAS},
       "Passing path to data using PANDAS backend not supported."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of<vennelcore::ValueError>([&] { InterpretableModel(ctx(), "m", c.args); }), c.message);
  }
  EXPECT_THROW(InterpretableModel(nullptr, "m", ModelArgs{}), vennelcore::TypeError);
}

TEST(InterpretableModel, LoadsDataAndPredictionsInMemory) {
  const InterpretableModel none(ctx(), "", ModelArgs{.data_backend = LumexDataBackend::PANDAS});
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(none.columns().empty());

  const InterpretableModel m(ctx(), "m",
                             ModelArgs{.data = xy(),
                                       .predictions = numeric_frame({{"p", {0.1, 0.2, 0.3, 0.4}}}),
                                       .data_backend = LumexDataBackend::PANDAS});
  EXPECT_EQ(m.columns(), (std::vector<std::string>{"x", "y", "p"}));
  EXPECT_FALSE(m.empty());
  EXPECT_FALSE(m.delete_data_as_model);

  // Rows are matched by position; a row one side lacks holds missing values
  // in that side's columns, whichever side is the shorter.
  for (const std::size_t npred : {std::size_t{3}, std::size_t{1}, std::size_t{5}}) {
    const InterpretableModel joined(
        ctx(), "m",
        ModelArgs{.data = xy(),
                  .predictions = numeric_frame({{"p", std::vector<double>(npred, 0.5)}}),
                  .data_backend = LumexDataBackend::PANDAS});
    const auto* f = std::get_if<framekit::Frame>(&joined.data_as_model);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->nrows(), std::max<std::size_t>(4, npred)) << npred;
    for (std::size_t i = 0; i < f->nrows(); ++i) {
      EXPECT_EQ(f->column("p").is_na(i), i >= npred) << npred << " " << i;
      EXPECT_EQ(f->column("x").is_na(i), i >= 4) << npred << " " << i;
    }
  }

  // Headerless values are labelled by position.
  const auto arr = InterpretableModel::to_pandas(
      framekit::NdArray::from_vector(std::vector<double>{1, 2, 3, 4, 5, 6}, 2, 3), "f");
  EXPECT_EQ(arr->names(), (std::vector<std::string>{"f0", "f1", "f2"}));
  const auto flat =
      InterpretableModel::to_pandas(framekit::NdArray::from_vector(std::vector<double>{1, 2, 3}, 3, 1));
  EXPECT_EQ(flat->names(), std::vector<std::string>{"c0"});
  // Headerless integers and text keep their element type.
  const auto ints =
      InterpretableModel::to_pandas(framekit::NdArray::from_vector(std::vector<int64_t>{1, 2, 3}, 3, 1));
  EXPECT_EQ(ints->column("c0").ltype(), framekit::LType::int_);
  const auto text = InterpretableModel::to_pandas(framekit::NdArray::from_strings({"a", "b"}, 1, 2));
  EXPECT_EQ(text->column("c1").ltype(), framekit::LType::str);
  EXPECT_FALSE(InterpretableModel::to_pandas(Data()).has_value());
  EXPECT_THROW(InterpretableModel::to_pandas(std::string("/a/path.csv")), vennelcore::ValueError);
}

TEST(InterpretableModel, PrepareDataByBackend) {
  EXPECT_FALSE(InterpretableModel::prepare_data(Data(), Value(), LumexDataBackend::FRAMEKIT).has_value());
  EXPECT_EQ(message_of<vennelcore::ValueError>(
                [] { InterpretableModel::prepare_data(xy(), Value(), LumexDataBackend::FRAMEKIT); }),
            "Unsupported data backend.");
  const auto p = InterpretableModel::prepare_data(xy(), Value(), LumexDataBackend::PANDAS);
  const auto& pair = std::get<std::pair<std::optional<framekit::Frame>, bool>>(*p);
  EXPECT_EQ(pair.first->names(), (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(pair.second);
  // No data never connects, whatever the settings; settings must be a dict.
  EXPECT_FALSE(InterpretableModel::to_qiro_frame(Data(), Value::dict()).first.has_value());
  EXPECT_THROW(InterpretableModel::to_qiro_frame(Data(), Value::list({})), vennelcore::TypeError);
}

TEST(InterpretableModel, ColumnQueries) {
  const InterpretableModel m =
      in_memory(numeric_frame({{"a", {1, 2, 3}}, {"b", {5, 5, 5}}, {"c", {0, 1, 5}}}));
  struct Case {
    Value column;
    std::string type_error;  // of col_type; "" when it answers
    std::string find_error;  // of find_column
  } cases[] = {
      {Value("a"), "", ""},
      {Value(0), "", ""},
      {Value(2), "", ""},
      {Value(-1), "", ""},
      {Value(3), "Response column 3 not in model.", "Response column 3 not in model."},
      {Value("z"), "Column z not part of the data set.", "Response column z not in model."},
      {Value(""), "Column name cannot be empty.", "Response column  not in model."},
      {Value(), "Column name cannot be empty.", "Response column None not in model."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vennelcore::core::py_repr(c.column));
    if (c.type_error.empty()) {
      EXPECT_EQ(m.col_type(c.column), "ltype.real");
      EXPECT_NO_THROW(m.find_column(c.column));
    } else {
      EXPECT_EQ(message_of<vennelcore::ValueError>([&] { m.col_type(c.column); }), c.type_error);
      EXPECT_EQ(message_of<vennelcore::ValueError>([&] { m.find_column(c.column); }), c.find_error);
    }
  }
  EXPECT_THROW(m.col_type(Value(-4)), vennelcore::IndexError);
  EXPECT_DOUBLE_EQ(m.col_variance(Value(-1)), 7.0);
  EXPECT_DOUBLE_EQ(m.col_variance(Value("b")), 0.0);
  // The filter sees the whole table once and keeps rows of positive c.
  int calls = 0;
  const double v = m.col_variance(Value("a"), [&](const framekit::Frame& t) {
    ++calls;
    EXPECT_EQ(t.ncols(), 3u);
    std::vector<bool> keep;
    for (std::size_t i = 0; i < t.nrows(); ++i) keep.push_back(t.column("c").get(i).as_double() > 0);
    return keep;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_DOUBLE_EQ(v, 0.5);
}

class Doubler final : public core::ModelObject {
 public:
  PredTable predict(const framekit::Frame& data) const override {
    std::vector<double> out;
    for (std::size_t i = 0; i < data.nrows(); ++i) out.push_back(2 * data.column("x").get(i).as_double());
    return PredTable::series(out);
  }
};

TEST(InterpretableModel, DefaultPredictIsBoundToTheModel) {
  const InterpretableModel m(
      ctx(), "m",
      ModelArgs{
          .data = xy(), .model = std::make_shared<Doubler>(), .data_backend = LumexDataBackend::PANDAS});
  const PredTable p = m.predict_method(xy());
  EXPECT_DOUBLE_EQ(p.column(0)[3], 8.0);
  EXPECT_EQ(m.activation_method(Value(3)), Value(3));
  const InterpretableModel none(ctx(), "m", ModelArgs{.data_backend = LumexDataBackend::PANDAS});
  EXPECT_THROW(none.predict_method(xy()), vennelcore::ValueError);
  const InterpretableModel off(ctx(), "m", ModelArgs{.predict_method = PredictMethod()});
  EXPECT_FALSE(off.predict_method);
  // The context and name alone: no data, no model, the default functions.
  const InterpretableModel bare(ctx(), "");
  EXPECT_TRUE(bare.empty());
  EXPECT_EQ(bare.data_backend, LumexDataBackend::QIRO);
  EXPECT_FALSE(bare.delete_data_as_model);
  EXPECT_TRUE(bare.predict_method);
  EXPECT_EQ(bare.activation_method(Value(3)), Value(3));
  EXPECT_FALSE(bare.fit_method);
}

TEST(Bridge, FindLocallyTriesTheWorkingDirectoryAndItsTwoParents) {
  EXPECT_EQ(utils::find_locally("."), ".");
  EXPECT_EQ(utils::find_locally(""), "../");
  EXPECT_EQ(message_of<vennelcore::ValueError>([] { utils::find_locally("no/such/file.csv"); }),
            "Could not find path [no/such/file.csv].");
  // The path's text stays as given: an absolute path that exists comes back
  // as it is, and so does one that climbs out of the working directory.
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(utils::find_locally(here), here);
  const std::string up = "../" + std::filesystem::current_path().filename().string();
  EXPECT_EQ(utils::find_locally(up), up);
  EXPECT_EQ(message_of<vennelcore::ValueError>([] { utils::find_locally("/no/such/dir/x.csv"); }),
            "Could not find path [/no/such/dir/x.csv].");
}

// --- LOCO settings ------------------------------------------------------------

using explanation::LocoBackend;
using explanation::LocoQiro;

TEST(Loco, SettingsDefaultsAndChecks) {
  const auto loco =
      explanation::Loco::instantiate(LocoBackend::QIRO, {{"row_offset", Value(5)}, {"rowofset", Value(1)}});
  std::vector<std::string> keys;
  for (const auto& [k, v] : loco->parms().as_dict()) keys.push_back(k.as_string());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"replace_val", "leaf_removal_method", "row_offset", "loco_frame_id"}));
  EXPECT_EQ(loco->row_offset(), Value(5));
  EXPECT_EQ(loco->leaf_removal_method(), Value(false));
  EXPECT_TRUE(loco->replace_val().is_null());
  EXPECT_TRUE(loco->loco_frame_id().is_null());
  EXPECT_EQ(loco->explainer_name(), "LOCO explainer");
  EXPECT_EQ(loco->explainer_type(), "loco");
  EXPECT_FALSE(loco->name().has_value());

  LocoQiro l;
  for (const char* ok : {"mean", "median"}) EXPECT_NO_THROW(l.set_replace_val(Value(ok)));
  EXPECT_NO_THROW(l.set_replace_val(Value()));
  for (const char* bad : {"Mean", ""}) {
    EXPECT_EQ(message_of<vennelcore::ValueError>([&] { l.set_replace_val(Value(bad)); }),
              std::string("Replace value should be either None, \"mean\" or \"median\". \"") + bad +
                  "\" not supported.");
  }
  EXPECT_THROW(l.set_replace_val(Value(1)), vennelcore::TypeError);
  EXPECT_THROW(l.set_leaf_removal_method(Value("yes")), vennelcore::TypeError);
  EXPECT_THROW(l.set_row_offset(Value("5")), vennelcore::TypeError);
  EXPECT_THROW(LocoQiro(LocoBackend::QIRO, {{"replace_val", Value("avg")}}), vennelcore::ValueError);
  EXPECT_EQ(
      message_of<vennelcore::ValueError>([] { explanation::Loco::instantiate(static_cast<LocoBackend>(2)); }),
      "Backend 2 currently is not supported.Please use LocoBackend.QIRO");
  // A number cast to the enumeration is no backend, also for the constructor.
  EXPECT_EQ(message_of<vennelcore::TypeError>([] { LocoQiro bad(static_cast<LocoBackend>(1 + 1)); }),
            "Argument `backend` should be LocoBackend, got int 2");
}

TEST(Loco, ResultFramesNeverShareAName) {
  std::set<std::string> names;
  for (int i = 0; i < 1000; ++i) names.insert(explanation::_loco_frame_name("m"));
  EXPECT_EQ(names.size(), 1000u);
  EXPECT_EQ(names.begin()->rfind("loco_m_", 0), 0u);
}

TEST(Loco, CanInterpretByModelKind) {
  const auto model_with = [](std::shared_ptr<core::ModelObject> mo) {
    return InterpretableModel(
        ctx(), "m",
        ModelArgs{.data = xy(), .model = std::move(mo), .data_backend = LumexDataBackend::PANDAS});
  };
  const auto forest = model_with(std::make_shared<qiro::QiroRandomForestEstimator>());
  const auto klime = model_with(std::make_shared<qiro::QiroKlimeEstimator>());
  const auto own = model_with(std::make_shared<Doubler>());
  const auto none = model_with(nullptr);
  const explanation::Kwargs leaf = {{"leaf_removal_method", Value(true)}};
  EXPECT_TRUE(LocoQiro::can_interpret(forest, leaf));
  EXPECT_FALSE(LocoQiro::can_interpret(klime, leaf));
  EXPECT_TRUE(LocoQiro::can_interpret(klime, {{"leaf_removal_method", Value(1)}}));
  EXPECT_FALSE(LocoQiro::can_interpret(own));
  EXPECT_TRUE(explanation::Loco::can_interpret(own));
  EXPECT_FALSE(explanation::Loco::can_interpret(none));
  // A model that does not qualify is refused before anything reaches a backend.
  LocoQiro l;
  EXPECT_EQ(message_of<vennelcore::ValueError>(
                [&] { l.explain(std::make_shared<InterpretableModel>(klime), leaf); }),
            "Passed model object does not contain all fieldsnecessary for Qiro LOCO interpretation!");
  EXPECT_EQ(l.leaf_removal_method(), Value(false));
}

// --- surrogate validation ------------------------------------------------------

// A surrogate that records its fits.
class RecordingSurrogate final : public surrogate::SurrogateModel {
 public:
  explicit RecordingSurrogate(const explanation::Kwargs& kwargs = {}) : SurrogateModel(kwargs) {}
  std::vector<double> predict(const core::Data&) override { return {}; }
  std::string save() override { return {}; }
  std::string type_name() const override { return "recording"; }
  std::vector<Value> fits;

 protected:
  void _fit_impl(const std::shared_ptr<InterpretableModel>&, const Value& parms) override {
    fits.push_back(parms);
  }
  void load_internal(const std::string&) override {}
};

TEST(Surrogate, ParametersAndOverrides) {
  RecordingSurrogate s({{"response_column", Value("y")}, {"seed", Value(1)}, {"max_k", Value(3)}});
  EXPECT_EQ(s.parms().size(), 2u);
  EXPECT_TRUE(s.fold_column().is_null());
  auto m = std::make_shared<InterpretableModel>(in_memory(xy()));
  s.fit(m, {{"seed", Value(7)}});
  ASSERT_EQ(s.fits.size(), 1u);
  EXPECT_EQ(s.fits[0].get(Value("seed")), Value(7));
  EXPECT_EQ(s.seed(), Value(1));
}

TEST(Surrogate, ValidationInOrder) {
  const auto data = numeric_frame({{"a", {1, 2, 3, 4}},
                                   {"tiny", {0, 2e-5, 0, 2e-5}},
                                   {"small", {0, 1e-5, 0, 1e-5}},
                                   {"w", {1, 0, 1, 0}},
                                   {"y", {1, 2, 1, 2}}});
  auto m = std::make_shared<InterpretableModel>(in_memory(data));
  // Its variance is the double nearest 5e-11, just above 0.5e-10: not zero at 10 places.
  auto edge = std::make_shared<InterpretableModel>(in_memory(
      numeric_frame({{"e", {4.714045207910317e-06, 1.4142135623730951e-05, 0, 1.4142135623730951e-05}}})));
  framekit::Frame with_text = data;
  with_text.set_column("t", framekit::Column::from_strings({"u", "v", "u", "v"}));
  auto mt = std::make_shared<InterpretableModel>(in_memory(with_text));
  struct Case {
    std::shared_ptr<InterpretableModel> model;
    explanation::Kwargs parms;
    std::string error;  // the start of the message; "" when the fit goes ahead
  } cases[] = {
      {m, {}, "Response column is required."},
      {m, {{"response_column", Value()}}, "Response column is required."},
      {m, {{"response_column", Value("")}}, "Response column is required."},
      {m, {{"response_column", Value(0)}}, "Response column is required."},
      {m, {{"response_column", Value(false)}}, "Response column is required."},
      {m, {{"response_column", Value(1)}}, ""},
      {m, {{"response_column", Value(4)}}, ""},
      {m, {{"response_column", Value(5)}}, "Column index 5 exceeds the number of columns in the data set 5."},
      {m, {{"response_column", Value("Y")}}, "Column Y is not present in the data set."},
      {m,
       {{"response_column", Value("small")}},
       "Cannot run LUMEX on constant prediction column.Prediction column variance is: 3.33"},
      {m, {{"response_column", Value("tiny")}}, ""},
      {edge, {{"response_column", Value("e")}}, ""},
      {mt, {{"response_column", Value("t")}}, ""},
      // Weights given only as `weights_column` are not checked here; a weight column 0 is none.
      {mt,
       {{"response_column", Value(9)}, {"weights_column", Value("t")}},
       "Column index 9 exceeds the number of columns in the data set 6."},
      {m, {{"response_column", Value("y")}, {"weights_column", Value("w")}}, ""},
      {m, {{"response_column", Value("y")}, {"weight_column", Value(0)}}, ""},
      {mt,
       {{"response_column", Value(9)}, {"weight_column", Value("t")}},
       "Weight column cannot be a string/obj type for surrogate model"},
      {mt,
       {{"response_column", Value("a")}, {"weight_column", Value("t")}},
       "Weight column cannot be a string/obj type for surrogate model"},
      {m,
       {{"response_column", Value("y")}, {"weight_column", Value("w")}},
       "Weight column and response column creates constant target.Cannot proceed with surrogate DRF model."},
  };
  for (const auto& c : cases) {
    RecordingSurrogate s;
    std::string got;
    try {
      s.fit(c.model, c.parms);
    } catch (const vennelcore::ValueError& e) {
      got = e.what();
    }
    SCOPED_TRACE(c.parms.empty() ? "no parameters" : vennelcore::core::py_repr(c.parms.front().second));
    EXPECT_EQ(got.substr(0, c.error.empty() ? std::string::npos : c.error.size()), c.error);
    EXPECT_EQ(s.fits.size(), c.error.empty() ? 1u : 0u);
  }
}

TEST(Surrogate, AnIntegerWeightColumnNamesNoColumnOfATableInMemory) {
  // The data's own look-up finds columns by label: the position 3 ("w") is
  // accepted as a column reference by the type check, but names no column
  // when the weights are read.
  auto m = std::make_shared<InterpretableModel>(
      in_memory(numeric_frame({{"a", {1, 2, 3, 4}}, {"y", {1, 2, 1, 2}}, {"v", {0, 1, 0, 1}}, {"w", {1, 0, 1, 0}}})));
  RecordingSurrogate s;
  try {
    s.fit(m, {{"response_column", Value("y")}, {"weight_column", Value(3)}});
    ADD_FAILURE() << "the integer weight column was found";
  } catch (const vennelcore::KeyError& e) {
    EXPECT_EQ(e.py_str(), "3");
  }
  EXPECT_TRUE(s.fits.empty());
}

TEST(KLime, ParametersFactoryAndRefusals) {
  using surrogate::KLime;
  const auto k =
      KLime::instantiate(surrogate::KLimeBackend::QIRO, {{"max_k", Value(5)}, {"glm_alpha", Value(0.0)}});
  EXPECT_EQ(k->klime_param("max_k"), Value(5));
  EXPECT_EQ(k->klime_param("glm_alpha"), Value(0.0));
  EXPECT_EQ(k->klime_param("min_cluster_size"), Value(20));
  EXPECT_EQ(KLime::klime_parameters().get(Value("max_k")), Value(20));
  EXPECT_FALSE(k->lumex());
  EXPECT_EQ(KLime::surrogate_type(), "klime");
  EXPECT_EQ(message_of<vennelcore::ValueError>(
                [] { KLime::instantiate(static_cast<surrogate::KLimeBackend>(1 + 1)); }),
            "Backend 2 currently is not supported.Please use KLimeBackend.QIRO");
  EXPECT_THROW(k->explain(nullptr), vennelcore::NotImplementedError);
  // Not fitted: nothing reaches a backend.
  EXPECT_EQ(message_of<vennelcore::ValueError>([&] { k->predict(xy()); }),
            "fit() method not called. Run fit() first.");
  EXPECT_EQ(message_of<vennelcore::ValueError>([&] { k->save(); }),
            "fit() method not called. Run fit() first.");
  const auto m = in_memory(xy());
  EXPECT_FALSE(KLime::can_interpret(m, explanation::Kwargs{}));
  EXPECT_TRUE(KLime::can_interpret(m, explanation::Kwargs{{"response_column", Value()}}));
  InterpretableModel nodata = m;
  nodata.data_as_model = Data();
  EXPECT_FALSE(KLime::can_interpret(nodata, explanation::Kwargs{{"response_column", Value("y")}}));
}

}  // namespace
}  // namespace lumex
