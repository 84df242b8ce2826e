// The network model's torch-free parts: its settings and their refusals,
// the session configuration's thread and device arithmetic, the batch
// generator's chunks, batches and standardisation, the importance from
// dense-layer weights, and the input finiteness check.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <unistd.h>

#include "models_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/models/networks/generator.h"
#include "vennelcore/models/networks/importance.h"
#include "vennelcore/models/networks/settings.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;

// Loads the settings before each test, because some parts read them while they run, such as the
// generator's fill value for missing cells.
class NetworkParts : public ::testing::Test {
 protected:
  void SetUp() override { testing::load_settings(); }
};

// Shortens the parameter maps below. An empty list gives an empty map, which stands for a user who
// set nothing.
Value map_of(std::initializer_list<std::pair<Value, Value>> items) {
  return Value::dict(items);
}

TEST_F(NetworkParts, SettingsDefaultsDropoutAndEpochs) {
  const NetSettings d = parse_net_settings(map_of({}), 100);
  // Compares the whole structure, so a changed default in any field shows up here and not just a
  // changed epoch count.
  EXPECT_EQ(d, NetSettings{.epochs = 50});
  EXPECT_EQ(d.dropout_layers, (std::vector<double>{0, 0, 0, 0.5}));

  // A setting of 0 caps the default of 1 at 0: kept here, refused by the fit.
  const std::tuple<std::int64_t, Value, std::int64_t> epochs[] = {
      {100, Value(), 50},     {3, Value(), 1},      {1, Value(), 1},      {0, Value(), 0},
      {100, Value(200), 100}, {100, Value(20), 20}, {100, Value(0.1), 1}, {100, Value(0), 0}};
  // Unasked, the count is half the maximum, at least 1 and at most the maximum: 100 gives 50, 3
  // gives 1, and 0 gives 0. A request is cut to the maximum, so 200 becomes 100, and 0.1 is raised
  // to 1 while a plain 0 stays 0.
  for (const auto& [max, asked, got] : epochs) {
    // A null in the table means that the key is left out altogether, not that it is present with a
    // null value.
    const Value p = asked.is_null() ? map_of({}) : map_of({{"epochs", asked}});
    EXPECT_EQ(parse_net_settings(p, max).epochs, got);
  }

  struct Drop {
    // Null layers leave the key out, so the default three layers apply, whereas a null dropout is
    // passed on as a value.
    Value layers, dropout;
    std::vector<double> rates;
  };
  // The result has one slot per layer plus one. A single rate goes into the last slot, so 0.3 with
  // two layers gives 0, 0, 0.3. A list fills from the front and is padded with zeros. A null rate
  // gives zeros throughout, unlike a missing key, which yields the default 0.5 at the end.
  const Drop drops[] = {
      {Value::list({100, 50}), Value(0.3), {0, 0, 0.3}},
      {Value(), Value::list({0.1, 0.2}), {0.1, 0.2, 0, 0}},
      {Value(), Value(), {0, 0, 0, 0}},  // present and empty
      {Value::tuple({8}), Value::list({0.1, 0.2}), {0.1, 0.2}},
  };
  for (const Drop& c : drops) {
    Value p = map_of({{"dropout", c.dropout}});
    if (!c.layers.is_null()) p.set("layers", c.layers);
    EXPECT_EQ(parse_net_settings(p, 100).dropout_layers, c.rates) << py_repr(c.dropout);
  }

  // The policy's learning_rate reaches the network unless lr is given.
  EXPECT_EQ(parse_net_settings(map_of({{"learning_rate", 0.1}}), 100).lr, 0.1);
  // Presence decides and not truth: an lr of 0.0 still wins over the learning_rate of 0.1.
  EXPECT_EQ(parse_net_settings(map_of({{"learning_rate", 0.1}, {"lr", 0.0}}), 100).lr, 0.0);

  Value tree = map_of({{"max_depth", 6}, {"n_estimators", 100}, {"tree_method", "hist"}, {"other", 1}});
  // Edits the map in place, removing the tree parameters and leaving an unrelated key alone.
  drop_tree_keys(tree);
  EXPECT_EQ(py_repr(tree), "{'other': 1}");
}

TEST_F(NetworkParts, SettingsRefuseBadMapsAtConstruction) {
  struct Bad {
    Value params;
    std::string message;
  };
  // The texts are compared in full, since they are what a user sees: the setting, the value in
  // Python notation and what would be accepted. In the third case one layer allows at most two
  // rates, and three are given.
  const Bad cases[] = {
      {map_of({{"layers", 5}}),
       "params_tensorflow: layers=5 is not accepted: a list of positive integers is"},
      {map_of({{"layers", Value::list({10, 0})}}),
       "params_tensorflow: layers=[10, 0] is not accepted: a list of positive integers is"},
      {map_of({{"layers", Value::list({10})}, {"dropout", Value::list({0.1, 0.2, 0.3})}}),
       "params_tensorflow: dropout=[0.1, 0.2, 0.3] is not accepted: 3 rates for 1 layers, at most len(layers) "
       "+ 1 = 2 are"},
      {map_of({{"dropout", "x"}}),
       "params_tensorflow: dropout='x' is not accepted: None, a floating-point number or a list of numbers is"},
      // An integer is not one rate, and it is no list of rates either.
      {map_of({{"dropout", 1}}),
       "params_tensorflow: dropout=1 is not accepted: None, a floating-point number or a list of numbers is"},
      {map_of({{"dropout", 0}}),
       "params_tensorflow: dropout=0 is not accepted: None, a floating-point number or a list of numbers is"},
      {map_of({{"batch_size", 0}}),
       "params_tensorflow: batch_size=0 is not accepted: an integer of at least 1 is"},
      {map_of({{"chunk_size", 0.5}}),
       "params_tensorflow: chunk_size=0.5 is not accepted: an integer of at least 1 is"},
  };
  for (const Bad& c : cases) {
    try {
      parse_net_settings(c.params, 100);
      // Reached when the parser accepts the map. The loop goes on, so one run reports every map
      // that slipped through.
      ADD_FAILURE() << py_repr(c.params);
    } catch (const ValueError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  try {
    // Names are case-sensitive: "Relu" is refused although "relu" is in the list.
    parse_net_settings(map_of({{"activation", "Relu"}}), 100);
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(
        e.what(),
        "Wrong activation type, 'Relu' passed but should be in ['elu', 'selu', 'sigmoid', 'relu', 'tanh', "
        "'hard_sigmoid', 'linear', 'leaky_relu', 'prelu']");
  }
  // Unknown strategies and normalisations are kept as given, without a word.
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Unlike the activation, a strategy the parser does not know passes through unchanged. Both
  // output streams are captured to show that no warning is printed either.
  EXPECT_EQ(parse_net_settings(map_of({{"strategy", "warm"}, {"normalize_type", "Global"}}), 10).strategy,
            "warm");
  EXPECT_EQ(::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr(), "");
}

TEST_F(NetworkParts, SessionLinesShowThePidAndARefusedConfiguration) {
  // Two threads, one GPU and device id 0. The text below shows how these three inputs are spread
  // over the configuration's fields, with the thread count used twice.
  const net::RuntimeConfig gpu = runtime_config(2, 1, std::vector<std::int64_t>{0});
  EXPECT_EQ(
      runtime_config_text(gpu),
      "device_count {\n  key: \"GPU\"\n  value: 1\n}\nintra_op_parallelism_threads: 2\n"
      "inter_op_parallelism_threads: 2\ngpu_options {\n  allow_growth: true\n  visible_device_list: \"0\"\n}\n"
      "allow_soft_placement: true\nuse_per_session_threads: true\n");
  const std::string pid_line = "Making tf session: pid = " + std::to_string(::getpid());
  {
    testing::Settings debug{{"debug_print", true}};
    ::testing::internal::CaptureStdout();
    // The callable makes the session and its result is handed back unchanged, so a plain 7 can
    // stand in for one. On success the pid line is printed but the configuration is not.
    EXPECT_EQ(make_sess(gpu, [] { return 7; }), 7);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(pid_line), std::string::npos) << out;
    EXPECT_EQ(out.find("device_count"), std::string::npos) << out;
    // A refused session: the pid line, then the configuration, and the
    // error itself leaves unchanged.
    ::testing::internal::CaptureStdout();
    // The lambda states its int return type because a body that only throws would otherwise deduce
    // void.
    EXPECT_THROW(make_sess(gpu, []() -> int { throw ValueError("no such device"); }), ValueError);
    out = ::testing::internal::GetCapturedStdout();
    const auto pid = out.find(pid_line), config = out.find("visible_device_list: \"0\"");
    EXPECT_NE(pid, std::string::npos) << out;
    EXPECT_NE(config, std::string::npos) << out;
    // npos is the largest size_t, so the two presence checks above are needed for this order check
    // to mean anything.
    EXPECT_LT(pid, config) << out;
  }
  testing::Settings quiet{{"debug_print", false}};
  ::testing::internal::CaptureStdout();
  // Turning debug output off silences the lines but not the error, which still reaches the caller.
  EXPECT_THROW(make_sess(gpu, []() -> int { throw ValueError("no such device"); }), ValueError);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(NetworkParts, ThreadsDevicesAndTargets) {
  // With all cores on, the sockets divide and the workers are ignored: 16 / 2 = 8.
  EXPECT_EQ(tf_threads({.max_threads = 16, .cpu_sockets = 2, .max_workers = 3, .use_all_cores = true}), 8);
  // Otherwise the workers divide and the fraction is dropped: 16 / 3 gives 5. In the next case 16
  // / 32 would drop to 0 and is raised to 1.
  EXPECT_EQ(tf_threads({.max_threads = 16, .max_workers = 3}), 5);
  EXPECT_EQ(tf_threads({.max_threads = 16, .max_workers = 32}), 1);
  EXPECT_EQ(tf_threads({.max_threads = 16}), 16);
  // The worker count divides exactly: half a worker doubles the budget, and
  // none at all is a division by zero (the sockets divide instead with all
  // cores on).
  EXPECT_EQ(tf_threads({.max_threads = 16, .max_workers = 0.5}), 32);
  EXPECT_THROW(tf_threads({.max_threads = 16, .max_workers = 0}), ZeroDivisionError);
  // A worker count of 0 does no harm here because this path does not divide by it.
  EXPECT_EQ(tf_threads({.max_threads = 16, .cpu_sockets = 2, .max_workers = 0, .use_all_cores = true}), 8);
  // Reproducible runs use one thread regardless of the budget, unless the override in the next
  // case restores the full 16.
  EXPECT_EQ(tf_threads({.max_threads = 16, .reproducible = true}), 1);
  EXPECT_EQ(tf_threads({.max_threads = 16, .reproducible = true, .use_all_cores_even_if_reproducible = true}),
            16);

  const net::RuntimeConfig cpu = runtime_config(4, 0, std::nullopt);
  EXPECT_EQ(cpu.intra_op_parallelism_threads, 4);
  EXPECT_EQ(cpu.inter_op_parallelism_threads, 4);
  // The device map names one kind of device: the CPU here, and for the GPU configuration below the
  // GPU alone, with no CPU entry beside it.
  EXPECT_EQ(cpu.device_count, (std::map<std::string, std::int64_t>{{"CPU", 1}}));
  EXPECT_FALSE(cpu.allow_growth);
  const net::RuntimeConfig gpu = runtime_config(1, 2, std::vector<std::int64_t>{2, 3});
  EXPECT_EQ(gpu.device_count, (std::map<std::string, std::int64_t>{{"GPU", 2}}));
  // The ids are joined with commas in the order given; an empty list gives an empty string.
  EXPECT_EQ(gpu.visible_device_list, "2,3");
  EXPECT_TRUE(gpu.allow_growth);
  EXPECT_EQ(runtime_config(1, 0, std::vector<std::int64_t>{}).visible_device_list, "");

  NetTarget reg;
  // Fitting stores the smallest and largest target, here 2 and 6. Transforming maps that range
  // onto 0 to 1, so 5 becomes (5 - 2) / 4 = 0.75.
  reg.fit(fk::NdArray::from_vector(std::vector<double>{2, 4, 6}));
  float out[3];
  const double y[] = {2, 5, 6};
  reg.transform(y, 3, out);
  EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0, 0.75f, 1}));
  // Outputs are cut to 0 ... 1 before scaling back: -1 counts as 0 and gives 2, 0.5 gives 4, and 2
  // counts as 1 and gives 6.
  EXPECT_EQ(reg.inverse({-1, 0.5, 2}), (std::vector<double>{2, 4, 6}));  // clipped to the range
  NetTarget one;
  // A constant target has a range of width zero, so whatever the network outputs, the inverse
  // returns the one value seen.
  one.fit(fk::NdArray::from_vector(std::vector<double>{3, 3}));
  EXPECT_EQ(one.inverse({0.9, -4}), (std::vector<double>{3, 3}));
  // With three classes the encoder writes one-hot rows and needs no fit first. Each code fills
  // three floats, so two codes need six.
  NetTarget cls{.num_classes = 3};
  float hot[6];
  const double codes[] = {2, 5};
  cls.transform(codes, 2, hot);
  // Code 2 sets the third place of the first row. Code 5 lies outside the three classes and leaves
  // its row all zeros instead of writing past the row.
  EXPECT_EQ(std::vector<float>(hot, hot + 6), (std::vector<float>{0, 0, 1, 0, 0, 0}));
}

// Each cell holds its own row number, through the integer division by the column count. A batch
// taken from this matrix therefore shows which rows it contains and in what order.
fk::NdArray matrix(std::size_t rows, std::size_t cols) {
  std::vector<double> v(rows * cols);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i / cols);
  return fk::NdArray::from_vector(v, rows, cols);
}

TEST_F(NetworkParts, GeneratorChunks) {
  // The sizes match chunks of at most 32000 rows, filled evenly: 64001 rows need three chunks, and
  // 64001 = 3 * 21333 + 2, so the first two get one row extra.
  const std::tuple<std::size_t, std::vector<std::int64_t>> cases[] = {{10, {10}},
                                                                      {64000, {32000, 32000}},
                                                                      {64001, {21334, 21334, 21333}},
                                                                      {100000, {25000, 25000, 25000, 25000}}};
  for (const auto& [rows, sizes] : cases) {
    TensorFlowDataGenerator g(matrix(rows, 1), std::nullopt, {.normalize = false});
    std::vector<std::int64_t> got;
    std::int64_t next = 0;
    // The bounds are inclusive, hence the + 1 for a chunk's size. Checking each min against the
    // previous max + 1 shows that the chunks neither overlap nor leave a gap.
    for (const GeneratorChunk& c : g.chunks) {
      EXPECT_EQ(c.min, next);
      got.push_back(c.max - c.min + 1);
      EXPECT_EQ(static_cast<std::int64_t>(c.indexes.size()), c.max - c.min + 1);
      next = c.max + 1;
    }
    EXPECT_EQ(got, sizes);
    EXPECT_EQ(g.chunk_order.size(), sizes.size());
  }
  EXPECT_EQ(TensorFlowDataGenerator(matrix(3, 1), std::nullopt, {}).datatype, "numpy");
  // No rows and a batch size of 0 are both refused by the constructor, before a stream is asked
  // for.
  EXPECT_THROW(TensorFlowDataGenerator(matrix(0, 2), std::nullopt, {}), ValueError);
  EXPECT_THROW(TensorFlowDataGenerator(matrix(4, 2), std::nullopt, {.batch_size = 0}), ValueError);
}

TEST_F(NetworkParts, GeneratorBatchesByMode) {
  // Returns the sizes of the first four batches. For 70 rows that goes past the end of one pass,
  // so the return to the start is seen as well.
  const auto sizes = [](bool train, std::size_t rows) {
    TensorFlowDataGenerator g(matrix(rows, 2), fk::NdArray::from_vector(std::vector<double>(rows, 1.0)),
                              {.batch_size = 32, .shuffle = false, .normalize = false, .is_train = train});
    auto s = g.generate();
    std::vector<std::int64_t> out;
    for (int i = 0; i < 4; ++i) out.push_back(s->next().rows);
    return out;
  };
  EXPECT_EQ(sizes(true, 70), (std::vector<std::int64_t>{32, 32, 32, 32}));  // the tail rows wait
  // Outside training the short tail is served: 32 + 32 + 6 = 70, and the fourth batch opens a new
  // pass.
  EXPECT_EQ(sizes(false, 70), (std::vector<std::int64_t>{32, 32, 6, 32}));
  // With fewer rows than the batch size, training serves all 20 as one batch; holding back the
  // tail here would leave nothing to train on.
  EXPECT_EQ(sizes(true, 20), (std::vector<std::int64_t>{20, 20, 20, 20}));
  // 64 rows divide evenly, and no empty batch appears between two passes.
  EXPECT_EQ(sizes(false, 64), (std::vector<std::int64_t>{32, 32, 32, 32}));

  // Without shuffling, evaluation batches cover the rows once, in order.
  TensorFlowDataGenerator g(matrix(5, 1), std::nullopt,
                            {.batch_size = 2, .shuffle = false, .normalize = false, .is_train = false});
  auto s = g.generate();
  std::vector<float> seen;
  // Five rows in batches of two need three calls, the last with a single row. With one column,
  // b.rows is also the number of floats to copy.
  for (int i = 0; i < 3; ++i) {
    const net::Batch b = s->next();
    // Without a target the batch carries a null pointer, which a consumer has to check before
    // reading y.
    EXPECT_EQ(b.y, nullptr);
    seen.insert(seen.end(), b.X, b.X + b.rows);
  }
  EXPECT_EQ(seen, (std::vector<float>{0, 1, 2, 3, 4}));

  // Shuffled passes draw from the process generator: the same seed, the
  // same order; every row of a pass once.
  const auto order = [] {
    // Seeds before the generator is built, so that draws made during construction and during the
    // pass both start from the same state.
    core::process_rng().seed(7);
    TensorFlowDataGenerator g2(matrix(10, 1), std::nullopt, {.batch_size = 10, .normalize = false});
    auto s2 = g2.generate();
    const net::Batch b = s2->next();
    // Copies the values out, since the generator and its stream end with this lambda.
    return std::vector<float>(b.X, b.X + b.rows);
  };
  const std::vector<float> a = order();
  EXPECT_EQ(a, order());
  // Ten distinct values in ten rows mean that the pass is a permutation. The check after it makes
  // sure that this seed does not happen to produce the unshuffled order.
  EXPECT_EQ(std::set<float>(a.begin(), a.end()).size(), 10u);
  EXPECT_NE(a, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(NetworkParts, GeneratorStandardisesWithTrainingStatisticsAndEncodesTargets) {
  const double nan = std::nan("");
  const fk::Frame X({{"a", fk::Column::from_vector(std::vector<double>{1, 3, nan, 5})},
                     {"c", fk::Column::from_vector(std::vector<double>{2, 2, 2, 2})}});
  NetTarget target;
  TensorFlowDataGenerator train(
      X, fk::NdArray::from_vector(std::vector<double>{10, 20, 30, 40}),
      {.batch_size = 4, .shuffle = false, .target_transformer = &target, .is_train = false});
  ASSERT_TRUE(train.means && train.stds);
  // The missing cell is left out of the statistics: (1 + 3 + 5) / 3 = 3.
  EXPECT_DOUBLE_EQ((*train.means)[0], 3);
  // Dividing by a spread of 0 would make the constant column useless, and with 1 its cells come
  // out as 0.
  EXPECT_EQ((*train.stds)[1], 1.0);  // a constant column's spread becomes 1
  EXPECT_EQ(target.min, 10);  // a generator outside training mode fits the encoder too

  TensorFlowDataGenerator fit(X, fk::NdArray::from_vector(std::vector<double>{10, 20, 30, 40}),
                              {.batch_size = 4, .shuffle = false, .target_transformer = &target});
  EXPECT_EQ(target.min, 10);
  // Takes over the feature statistics of the training generator but has targets of its own. It
  // shares the target encoder through the pointer, and so refits it.
  TensorFlowDataGenerator valid(X, fk::NdArray::from_vector(std::vector<double>{0, 100, 0, 0}),
                                {.batch_size = 4,
                                 .shuffle = false,
                                 .target_transformer = &target,
                                 .is_train = false,
                                 .means = fit.means,
                                 .stds = fit.stds});
  // The generator built last decides: the validation target's range.
  EXPECT_EQ(target.min, 0);
  EXPECT_EQ(target.max, 100);
  auto s = valid.generate();
  const net::Batch b = s->next();
  // Reads the spread from the fitted statistics, so the check does not depend on how it is
  // normalised.
  const double sd = (*fit.stds)[0];
  EXPECT_FLOAT_EQ(b.X[0], static_cast<float>((1 - 3) / sd));
  // With two columns in row order, index 4 is row 2 of column a, the missing cell. The fill value
  // appears as it stands, so it is on the standardised scale and is not itself scaled.
  EXPECT_FLOAT_EQ(b.X[4], -5.0f);  // a missing cell: tf_nan_impute_value
  {
    // The value is read as each chunk is standardised.
    testing::Settings later{{"tf_nan_impute_value", 7.0}};
    auto again = valid.generate();
    EXPECT_FLOAT_EQ(again->next().X[4], 7.0f);
  }
  // Column c is constant at 2, so its cell becomes (2 - 2) / 1 = 0.
  EXPECT_FLOAT_EQ(b.X[1], 0.0f);
  EXPECT_FLOAT_EQ(b.y[1], 1.0f);  // 100 on the unit box of 0 ... 100

  // A target column inside the frame is never a feature.
  const fk::Frame withy({{"a", fk::Column::from_vector(std::vector<double>{1, 2})},
                         {"t", fk::Column::from_vector(std::vector<double>{7, 8})}});
  TensorFlowDataGenerator named(withy, std::string("t"),
                                {.batch_size = 2, .shuffle = false, .normalize = false});
  // The frame has two columns, but the one named as the target is taken out, which leaves two rows
  // by one feature.
  EXPECT_EQ(named.shape, (std::pair<std::int64_t, std::int64_t>{2, 1}));
  auto s2 = named.generate();
  const net::Batch nb = s2->next();
  EXPECT_EQ(nb.cols, 1);
  // Without a target encoder the value reaches the batch unscaled.
  EXPECT_EQ(nb.y[1], 8.0f);
  // A target name the frame lacks fails at the first batch, naming it;
  // with standardisation the statistics keep every column, and the
  // generator is still made.
  for (const bool normalize : {false, true}) {
    TensorFlowDataGenerator absent(withy, std::string("nope"),
                                   {.batch_size = 2, .shuffle = false, .normalize = normalize});
    if (normalize) {
      EXPECT_EQ(absent.means->size(), 2u);
    }
    auto s3 = absent.generate();
    try {
      (void)s3->next();
      ADD_FAILURE() << "a batch without its target column";
    } catch (const KeyError& e) {
      EXPECT_NE(std::string(e.what()).find("'nope'"), std::string::npos) << e.what();
    }
  }
  // Given statistics of another width fail the first batch, not the
  // construction.
  TensorFlowDataGenerator narrow(
      X, std::nullopt, {.batch_size = 4, .means = std::vector<double>{0}, .stds = std::vector<double>{1}});
  // The frame has two columns while the statistics cover one.
  EXPECT_THROW((void)narrow.generate()->next(), ValueError);
}

// Data is in row order. In the kernels below a row stands for an input and a column for a unit.
net::Tensor t2(std::int64_t r, std::int64_t c, std::vector<float> d) {
  return net::Tensor{.shape = {r, c}, .data = std::move(d)};
}
net::Tensor t1(std::vector<float> d) {
  // The length is read before the vector is moved away in the next statement.
  const auto n = static_cast<std::int64_t>(d.size());
  return net::Tensor{.shape = {n}, .data = std::move(d)};
}

TEST_F(NetworkParts, ImportanceWorkedExamples) {
  const std::vector<std::string> names{"a", "b"};
  // Hidden layer: kernel rows (1, -2) for a and (3, 0) for b, bias (0, 2).
  const net::WeightDict deep{{"input", {}},
                             {"layer_0_dense", {t2(2, 2, {1, -2, 3, 0}), t1({0, 2})}},
                             {"layer_0_bn", {t1({1, 1}), t1({0, 0}), t1({0, 0}), t1({1, 1})}},
                             {"output_dense", {t2(2, 1, {1, 3}), t1({0})}}};
  RawImportance imp = network_importance(deep, names);
  ASSERT_EQ(imp.rows.size(), 2u);
  EXPECT_DOUBLE_EQ(imp.rows[0].gain, 1.0);
  // Following absolute weights to the output gives 1 * 1 + 2 * 3 = 7 for a and 3 * 1 + 0 * 3 = 3
  // for b. Gains are relative to the largest, hence 1 and 3/7.
  EXPECT_DOUBLE_EQ(imp.rows[1].gain, 3.0 / 7.0);

  // The output kernel has four rows although the hidden layer has two units, which fits an output
  // layer fed by the two features as well as by the hidden units.
  const net::WeightDict wide{{"layer_0_dense", {t2(2, 2, {1, -2, 3, 0}), t1({0, 2})}},
                             {"output_dense", {t2(4, 1, {2, 0, 1, 3}), t1({2})}}};
  imp = network_importance(wide, names);
  EXPECT_DOUBLE_EQ(imp.rows[0].gain, 1.0);
  EXPECT_NEAR(imp.rows[1].gain, 3.0 / 17.0, 1e-12);

  // The output layer alone is handled; a capital "Dense" is not read.
  imp = network_importance(
      {{"Dense_x", {t2(2, 1, {9, 9}), t1({0})}}, {"output_dense", {t2(2, 1, {1, 3}), t1({0})}}}, names);
  // The output weights 1 and 3 decide alone, so b leads and a gets a third. Rows stay in the order
  // of the names and are not sorted by gain.
  EXPECT_DOUBLE_EQ(imp.rows[1].gain, 1.0);
  EXPECT_DOUBLE_EQ(imp.rows[0].gain, 1.0 / 3.0);
  // Counts that differ, no dense layer, or only zero weights: every gain 1.
  const std::pair<net::WeightDict, std::vector<std::string>> fallbacks[] = {
      {deep, {"a", "b", "c"}},
      {{{"input", {}}}, names},
      {{{"output_dense", {t2(2, 1, {0, 0}), t1({0})}}}, names}};
  for (const auto& [w, n] : fallbacks) {
    const RawImportance r = network_importance(w, n);
    // The table follows the names and not the weights: three names give three rows even though the
    // network has two inputs.
    ASSERT_EQ(r.rows.size(), n.size());
    for (const RawImportanceRow& row : r.rows) {
      EXPECT_EQ(row.gain, 1.0);
      EXPECT_EQ(row.fi_depth, 0);
    }
  }
  // Inputs that are not the fitted features one to one say nothing.
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  (void)network_importance(deep, {"a", "b", "c"});
  EXPECT_EQ(::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr(), "");
}

TEST_F(NetworkParts, FinitenessCheckNamesTheKindAndTag) {
  // Returns the text of the AssertionError, or an empty string when the call passes, so accepted
  // inputs can be checked in the same form. Other exception types are not caught and fail the
  // test.
  const auto message = [](auto&& fn) {
    try {
      fn();
    } catch (const AssertionError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  const fk::Frame inf({{"a", fk::Column::from_vector(std::vector<double>{1, INFINITY})}});
  const fk::Frame na({{"a", fk::Column::from_vector(std::vector<double>{1, std::nan("")})}});
  // An infinite value is refused with the same "is nan" wording as a missing one. The text starts
  // with "dt" for a frame and "numpy" for an array, and ends with the number passed in, which
  // tells the call sites apart.
  EXPECT_EQ(message([&] { check_nan(inf, 1); }), "dt X inputted to tf is nan 1");
  EXPECT_EQ(message([&] { check_nan(na, 2); }), "dt X inputted to tf is nan 2");
  EXPECT_EQ(message([&] {
              check_nan(fk::NdArray::from_vector(std::vector<double>{0, -INFINITY}), 3);
            }),
            "numpy X inputted to tf is nan 3");
  // A frame without columns or rows holds nothing to refuse and passes.
  EXPECT_EQ(message([&] { check_nan(fk::Frame(), 1); }), "");
  EXPECT_EQ(message([&] { check_nan(matrix(3, 2), 4); }), "");
}

}  // namespace
}  // namespace vennelcore::models
