#include "vennelcore/interpretation/ondemand/frame_service.h"

#include <fstream>

#include <gtest/gtest.h>

#include "forkwell_service.h"
#include "ondemand_fixture.h"
#include "test_paths.h"
#include "vennelcore/interpretation/ondemand/multinomial_split.h"

namespace vennelcore::interpretation::test {
namespace {

using framekit::Column;
using framekit::Frame;

Frame ten_rows() {
  return Frame({{"a", Column::from_vector(std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
                {"b", Column::from_strings({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"})}});
}

std::string ask(TestUser& u, const std::string& name, std::int64_t offset, std::int64_t n) {
  const auto r = get_lumex_frame_data(u, name, offset, n, std::string("k1"));
  return r ? *r : std::string("<no value>");
}

TEST(MultinomialSplit, CutsBlocksAndStripsOnlyEachLabelsOwnSuffix) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    Value labels;
    double k;
    std::string want;
  };
  const Case cases[] = {
      {.what = "three labels, two features, trailing qiroframe_idx",
       .names = {"a.0", "b.0", "bias.0", "a.1", "b.1", "bias.1", "a.2", "b.2", "bias.2", "qiroframe_idx"},
       .labels = Value::list({Value("0"), Value("1"), Value("2")}),
       .k = 2.0,
       .want = R"({"0": "{\"columns\":[\"a\",\"b\",\"bias\"],\"index\":[0],\"data\":[[0,1,2]]}", )"
               R"("1": "{\"columns\":[\"a\",\"b\",\"bias\"],\"index\":[0],\"data\":[[3,4,5]]}", )"
               R"("2": "{\"columns\":[\"a\",\"b\",\"bias\"],\"index\":[0],\"data\":[[6,7,8]]}"})"},
      {.what = "labels 1 and 11 keep each other's names whole",
       .names = {"x.11", "bias.1", "x.1", "bias.11"},
       .labels = Value::list({Value(1), Value(11)}),
       .k = 1.0,
       .want = R"({"1": "{\"columns\":[\"x.11\",\"bias\"],\"index\":[0],\"data\":[[0,1]]}", )"
               R"("11": "{\"columns\":[\"x.1\",\"bias\"],\"index\":[0],\"data\":[[2,3]]}"})"},
      {.what = "a block past the last column has rows and no columns; special characters literal",
       .names = {"x.a+b", "bias.a+b"},
       .labels = Value::list({Value("a+b"), Value("c")}),
       .k = 1.0,
       .want = R"({"a+b": "{\"columns\":[\"x\",\"bias\"],\"index\":[0],\"data\":[[0,1]]}", )"
               R"("c": "{\"columns\":[],\"index\":[0],\"data\":[[]]}"})"},
      {.what = "a repeated label keeps its first place and its last block",
       .names = {"bias.a", "bias.b", "x.a"},
       .labels = Value::list({Value("a"), Value("b"), Value("a")}),
       .k = 0.0,
       .want = R"({"a": "{\"columns\":[\"x\"],\"index\":[0],\"data\":[[2]]}", )"
               R"("b": "{\"columns\":[\"bias\"],\"index\":[0],\"data\":[[1]]}"})"},
      {.what = "no labels", .names = {"a.0"}, .labels = Value::list(), .k = 0.0, .want = "{}"},
      {.what = "a label outside ASCII is escaped as a key, and a fraction of a feature count dropped",
       .names = {"x.\u00e9\U0001F600", "bias.\u00e9\U0001F600"},
       .labels = Value::list({Value("\u00e9\U0001F600")}),
       .k = 1.9,
       .want = R"({"\u00e9\ud83d\ude00": "{\"columns\":[\"x\",\"bias\"],\"index\":[0],\"data\":[[0,1]]}"})"},
  };
  for (const auto& c : cases) {
    std::vector<Column> cols;
    for (std::size_t i = 0; i < c.names.size(); ++i)
      cols.push_back(Column::from_vector(std::vector<std::int64_t>{static_cast<std::int64_t>(i)}));
    EXPECT_EQ(split_frame_multinomial(c.labels, Frame(cols, c.names), c.k), c.want) << c.what;
  }
}

TEST_F(OndemandTest, WindowsAndUnservableNames) {
  add_records({});
  write("w.bin", ten_rows());
  std::ofstream(dir_ / "lumex_experiment_k1" / "bad.bin") << "not a frame";
  EXPECT_EQ(ask(*user_, "w.bin", 8, 5), R"({"columns":["a","b"],"index":[0,1],"data":[[8,"i"],[9,"j"]]})");
  EXPECT_EQ(ask(*user_, "w.bin", 10, 5), R"({"columns":["a","b"],"index":[],"data":[]})");
  // One row of a frame without qiroframe_idx is a window of one.
  EXPECT_EQ(ask(*user_, "w.bin", 3, 1), R"({"columns":["a","b"],"index":[0],"data":[[3,"d"]]})");
  std::filesystem::create_directories(dir_ / "lumex_experiment_k1" / "sub");
  write("sub/w.bin", ten_rows());
  for (const char* name : {"missing.bin", "bad.bin", "sub/w.bin", "../lumex_experiment_k1/w.bin", "..", ".", ""})
    EXPECT_EQ(ask(*user_, name, 0, 2), "{}") << name;
  EXPECT_THROW(get_lumex_frame_data(*user_, std::nullopt, 0, 1, std::string("k1")), TypeError);
  EXPECT_THROW(get_lumex_frame_data(*user_, std::string("w.bin"), 0, 1, std::string("nokey")), KeyError);
}

// Windows as pandas writes them (tests/tools/make_ondemand_split_golden.py):
// rounding, exponents, missing values, escapes outside ASCII.
TEST_F(OndemandTest, WindowsMatchPandasSplitJson) {
  add_records({});
  const framekit::Scalar na;
  write("g.bin",
        Frame({{"r", Column::from_vector(std::vector<double>{0.1, 1.0 / 3.0, std::nan(""), 1e20, -2.5e-7, 123456.78901234567})},
               {"i", Column::from_vector(std::vector<std::int64_t>{1, -2, 3, 40000000000, 5, 6})},
               {"n", Column::from_scalars({framekit::Scalar(1), na, framekit::Scalar(3), framekit::Scalar(4),
                                           framekit::Scalar(5), framekit::Scalar(6)},
                                          framekit::SType::int64)},
               {"s", Column::from_strings(std::vector<std::optional<std::string>>{
                         "a", "\u00e9t\u00e9", std::nullopt, "x\"y/z", "\u4e2d\U0001F600", "tab\there"})},
               {"b", Column::from_scalars({true, false, true, false, true, false})},
               {"caf\u00e9", Column::from_vector(std::vector<double>{0.5, 0.25, 0.125, 1e-16, 2.0, -0.0})}}));
  std::ifstream golden(std::string(VENNEL_TEST_DATA_DIR) + "/interpretation/ondemand_split_golden.txt");
  std::string line;
  for (const auto& [a, b] : {std::pair{0, 6}, std::pair{2, 4}, std::pair{5, 9}, std::pair{6, 8}}) {
    ASSERT_TRUE(std::getline(golden, line));
    EXPECT_EQ(ask(*user_, "g.bin", a, b - a), line) << a << ":" << b;
  }
}

TEST_F(OndemandTest, OrigTrainFollowsTheRecords) {
  framekit::write_frame_file(ints("raw", {1}), dir_ / "train.bin");
  write("train_munged.bin", ints("munged", {2}));
  write("qtile_train.bin", ints("qtile", {3}));
  struct Case {
    std::vector<std::pair<std::string, Value>> params;
    std::string model_key;
    std::string column;
  };
  const Case cases[] = {
      {.params = {}, .model_key = "m1", .column = "munged"},
      {.params = {{"use_raw_features", Value(true)}}, .model_key = "m1", .column = "raw"},
      {.params = {}, .model_key = "", .column = "raw"},
      {.params = {{"qbin_count", Value(5)}}, .model_key = "m1", .column = "qtile"},
      {.params = {{"qbin_cols", Value::list({Value("raw")})}}, .model_key = "", .column = "qtile"},
  };
  for (const auto& c : cases) {
    add_records(c.params, c.model_key);
    EXPECT_NE(ask(*user_, "orig_train.bin", 0, 1).find("\"" + c.column + "\""), std::string::npos) << c.column;
  }
  // The raw rows are the experiment's training dataset when its record names
  // one; an experiment record without one leaves the interpretation its own.
  framekit::write_frame_file(ints("experiment", {4}), dir_ / "exp.bin");
  for (const char* dataset : {"d2", ""}) {
    add_records({{"use_raw_features", Value(true)}}, "m1");
    auto& s = user_->store.records_;
    s[{"dataset", "d2"}] = make_filled_record(
        "DatasetJob", {{"entity", Value(make_filled_record("Dataset", {{"key", Value("d2")},
                                                                       {"bin_file_path", Value("exp.bin")}}))}});
    auto mp = make_filled_record("ModelParameters", {{"dataset_key", Value(dataset)}, {"target_col", Value("y")}});
    s[{"model", "m1"}] = make_filled_record(
        "ModelJob", {{"entity", Value(make_filled_record("Model", {{"key", Value("m1")}, {"parameters", Value(mp)}}))}});
    const std::string column = *dataset ? "experiment" : "raw";
    EXPECT_NE(ask(*user_, "orig_train.bin", 0, 1).find("\"" + column + "\""), std::string::npos) << column;
  }
  // Asked for binning but no binned frame: no fall-back to the training frame.
  std::filesystem::remove(dir_ / "lumex_experiment_k1" / "qtile_train.bin");
  add_records({{"qbin_count", Value(5)}}, "m1");
  EXPECT_EQ(ask(*user_, "orig_train.bin", 0, 1), "{}");
}

TEST_F(OndemandTest, LookupsByQiroframeIdx) {
  framekit::write_frame_file(ten_rows(), dir_ / "train.bin");
  add_records({});
  Frame stored({{"v", Column::from_vector(std::vector<double>{0.5, 1.25, 2.0})},
                {"qiroframe_idx", Column::from_vector(std::vector<std::int64_t>{7, 2, 7})}});
  write("loco_frame.bin", stored);
  write("klime_frame.bin", stored);
  write("other.bin", stored);
  // Every stored row with the value, without the column.
  EXPECT_EQ(ask(*user_, "loco_frame.bin", 7, 1), R"({"columns":["v"],"index":[0,1],"data":[[0.5],[2.0]]})");
  // Two rows: a window by position, the column kept.
  EXPECT_EQ(ask(*user_, "loco_frame.bin", 1, 2),
            R"({"columns":["v","qiroframe_idx"],"index":[0,1],"data":[[1.25,2],[2.0,7]]})");
  // K-LIME rows are looked up whatever the window, keeping the column.
  EXPECT_EQ(ask(*user_, "klime_frame.bin", 2, 50), R"({"columns":["v","qiroframe_idx"],"index":[0],"data":[[1.25,2]]})");
  // A miss past the training rows is "null" before any name test; a name no
  // on-demand kind computes gives no value.
  EXPECT_EQ(ask(*user_, "other.bin", 10, 1), "null");
  // A negative row is no row: never one counted from the end.
  EXPECT_EQ(ask(*user_, "other.bin", -1, 1), "null");
  EXPECT_EQ(ask(*user_, "klime_frame.bin", -1, 1), "null");
  EXPECT_EQ(ask(*user_, "other.bin", 9, 1), "<no value>");
  // A K-LIME frame as long as the training frame is paged by position.
  write("klime_frame.bin", Frame({{"v", Column::from_vector(std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
                                  {"qiroframe_idx", Column::from_vector(std::vector<std::int64_t>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0})}}));
  EXPECT_EQ(ask(*user_, "klime_frame.bin", 2, 1), R"({"columns":["v","qiroframe_idx"],"index":[0],"data":[[2,7]]})");
}

// A child that ends at once fails the call with the service's reason, after
// `not_run`: it ended before answering, or before it could be handed the
// request (which of the two is a race between its exit and the hand-over).
bool ended_at_once(const std::string& failed, const std::string& not_run) {
  return failed.find(not_run + "the child ended before answering") != std::string::npos ||
         failed.find(not_run + "write to the child failed: Broken pipe") != std::string::npos;
}

// A K-LIME row the sample left out, where no K-LIME scorer program exists
// (a multi-class interpretation never has one, another lost it when its
// scoring environment failed to install): the query goes to the
// process-spawning service, which fails it at once with its reason.
TEST_F(OndemandTest, AKlimeRowWithoutItsScorerProgramFailsWithTheServicesReason) {
  framekit::write_frame_file(ten_rows(), dir_ / "train.bin");
  write("klime_frame.bin", Frame({{"v", Column::from_vector(std::vector<double>{0.5})},
                                  {"qiroframe_idx", Column::from_vector(std::vector<std::int64_t>{2})}}));
  ForkwellService service(dir_);
  user_->proxy.address_ = "http://127.0.0.1:" + std::to_string(service.port());
  user_->proxy.token_ = ForkwellService::kToken;
  const auto failure = [&](std::int64_t row) {
    try {
      ask(*user_, "klime_frame.bin", row, 1);
    } catch (const RuntimeError& e) {
      return e.message();
    }
    return std::string("no error");
  };
  const std::string not_run = lumex_dir() + "/lumex_klime_ondemand.py was not run by the process-spawning service at " +
                              user_->proxy.address_ + ": ";
  add_records({{"use_raw_features", Value(true)}}, "m1", Value::list({Value("a"), Value("b"), Value("c")}));
  // No scoring environment: the program cannot start.
  EXPECT_NE(failure(4).find(not_run), std::string::npos) << failure(4);
  EXPECT_NE(failure(4).find("start failed"), std::string::npos) << failure(4);
  // An environment without the K-LIME program: its interpreter ends at once.
  std::filesystem::create_directories(dir_ / "lumex_experiment_k1" / "env" / "bin");
  std::filesystem::create_symlink("/bin/false", dir_ / "lumex_experiment_k1" / "env" / "bin" / "python");
  add_records({{"use_raw_features", Value(true)}}, "m1", Value::list({Value("a"), Value("b")}));
  const std::string failed = failure(4);
  EXPECT_TRUE(ended_at_once(failed, not_run)) << failed;
  EXPECT_TRUE(user_->proxy.commands.empty());
}

// A prediction or Shapley row the sample left out, where the scorer program
// of the experiment's scoring package is absent: the query goes to the
// process-spawning service, which fails it with its reason, whether the
// scoring environment is missing, its interpreter ends at once, or a real
// interpreter finds no program to run.
TEST_F(OndemandTest, AShapleyRowWithoutItsScorerProgramFailsWithTheServicesReason) {
  framekit::write_frame_file(ten_rows(), dir_ / "train.bin");
  add_records({{"use_raw_features", Value(true)}}, "m1", Value::list({Value("a"), Value("b")}));
  for (const char* frame : {"shapley.bin", "multinomial_predactuals.bin"})
    write(frame, Frame({{"v", Column::from_vector(std::vector<double>{0.5})},
                        {"qiroframe_idx", Column::from_vector(std::vector<std::int64_t>{2})}}));
  ForkwellService service(dir_);
  user_->proxy.address_ = "http://127.0.0.1:" + std::to_string(service.port());
  user_->proxy.token_ = ForkwellService::kToken;
  const auto failure = [&](const std::string& frame) {
    try {
      return "answered " + ask(*user_, frame, 4, 1);
    } catch (const RuntimeError& e) {
      return e.message();
    }
  };
  const std::string not_run = lumex_dir() + "/lumex_shapley_ondemand.py was not run by the process-spawning service at " +
                              user_->proxy.address_ + ": ";
  for (const char* frame : {"shapley.bin", "multinomial_predactuals.bin"}) {
    EXPECT_NE(failure(frame).find(not_run), std::string::npos) << frame << ": " << failure(frame);
    EXPECT_NE(failure(frame).find("start failed"), std::string::npos) << frame << ": " << failure(frame);
  }
  const std::filesystem::path bin = dir_ / "lumex_experiment_k1" / "env" / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink("/bin/false", bin / "python");
  for (const char* frame : {"shapley.bin", "multinomial_predactuals.bin"}) {
    const std::string failed = failure(frame);
    EXPECT_TRUE(ended_at_once(failed, not_run)) << frame << ": " << failed;
  }
  std::filesystem::remove(bin / "python");
  std::filesystem::create_symlink("/bin/sh", bin / "python");
  for (const char* frame : {"shapley.bin", "multinomial_predactuals.bin"}) {
    const std::string failed = failure(frame);
    EXPECT_TRUE(ended_at_once(failed, not_run)) << frame << ": " << failed;
  }
  EXPECT_TRUE(user_->proxy.commands.empty());
}

// An interpretation without an experiment still sends its prediction row to
// the scorer: the query comes first, so its failure is the one reported.
TEST_F(OndemandTest, APredictionRowWithoutAnExperimentAsksTheScorerFirst) {
  framekit::write_frame_file(ten_rows(), dir_ / "train.bin");
  add_records({{"use_raw_features", Value(true)}});
  write("multinomial_predactuals.bin", Frame({{"v", Column::from_vector(std::vector<double>{0.5})},
                                              {"qiroframe_idx", Column::from_vector(std::vector<std::int64_t>{2})}}));
  ForkwellService service(dir_);
  user_->proxy.address_ = "http://127.0.0.1:" + std::to_string(service.port());
  user_->proxy.token_ = ForkwellService::kToken;
  try {
    ask(*user_, "multinomial_predactuals.bin", 4, 1);
    ADD_FAILURE() << "answered";
  } catch (const RuntimeError& e) {
    EXPECT_NE(e.message().find("lumex_shapley_ondemand.py was not run by the process-spawning service at "),
              std::string::npos)
        << e.message();
  }
}

TEST_F(OndemandTest, MultinomialShapleyFrames) {
  framekit::write_frame_file(ten_rows(), dir_ / "train.bin");
  add_records({{"use_raw_features", Value(true)}}, "m1", Value::list({Value("a"), Value("b"), Value("c")}));
  std::vector<Column> cols;
  std::vector<std::string> names;
  for (const char* label : {"a", "b", "c"}) {
    for (const char* f : {"f1", "f2", "f3", "f4", "bias"}) {
      names.push_back(std::string(f) + "." + label);
      cols.push_back(Column::from_vector(std::vector<double>{1, 2, 3, 4, 5, 6}));
    }
  }
  names.push_back("qiroframe_idx");
  cols.push_back(Column::from_vector(std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
  write("shapley.multiclass.bin", Frame(cols, names));
  const std::string one = ask(*user_, "shapley.multiclass.bin", 4, 1);
  EXPECT_EQ(one.rfind(R"({"a": "{\"columns\":[\"f1\",\"f2\",\"f3\",\"f4\",\"bias\"],\"index\":[0],\"data\":[[5.0,)", 0), 0u) << one;
  const std::string window = ask(*user_, "shapley.multiclass.bin", 0, 5);
  EXPECT_NE(window.find(R"(\"index\":[0,1,2,3,4])"), std::string::npos);
  EXPECT_NE(window.find(R"("c": )"), std::string::npos);
  names.insert(names.begin(), "extra");
  cols.insert(cols.begin(), Column::from_vector(std::vector<double>{0, 0, 0, 0, 0, 0}));
  write("shapley.multiclass.bin", Frame(cols, names));
  try {
    ask(*user_, "shapley.multiclass.bin", 0, 5);
    ADD_FAILURE() << "16 class columns split";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Number of transformed features not calculated properly");
  }
}

TEST_F(OndemandTest, RecordPathsStayInsideTheDataDirectory) {
  write("w.bin", ten_rows());
  const auto outside = std::filesystem::temp_directory_path() / ("vz_ondemand_outside_" + std::to_string(::getpid()));
  std::filesystem::create_directories(outside);
  framekit::write_frame_file(ten_rows(), outside / "w.bin");
  for (const std::string& tmp : {std::string("../") + outside.filename().string(), outside.string()}) {
    add_records({}, "", Value(), tmp);
    EXPECT_THROW(ask(*user_, "w.bin", 0, 1), ValueError) << tmp;
  }
  // A link inside the data directory that leads out is refused too.
  std::filesystem::create_directory_symlink(outside, dir_ / "link");
  add_records({}, "", Value(), "link");
  EXPECT_THROW(ask(*user_, "w.bin", 0, 1), ValueError);
  // The dataset's path as well.
  add_records({}, "", Value(), "lumex_experiment_k1", (outside / "w.bin").string());
  EXPECT_THROW(ask(*user_, "w.bin", 0, 1), ValueError);
  std::filesystem::remove_all(outside);
}

}  // namespace
}  // namespace vennelcore::interpretation::test
