/*
 * Exercises saving, loading and probing of model objects on real files in a temporary directory.
 * The fixture initialises the library for each test and replaces process-wide hooks: the
 * availability flags, the network library loader, which merely counts its calls, and the runner
 * for one-off tasks. A typical test writes a small registered model with stored_model, changes
 * settings through set, loads the file and then compares the object, the captured debug output or
 * the load count. Hooks and settings outlive a test, so TearDown must put them back for the next
 * one.
 */
#include "vennelcore/utils/model_loading.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/init.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/utils/model_libraries.h"
#include "vennelcore/utils/model_object.h"

namespace modelkit_test_types {

// A model whose contribution support is a stored field, and which counts
// how often it was finalized.
struct ContribModel : vennelcore::utils::ModelObject {
  bool contribs = false;
  int trees = 0;
  // Left out of serialize, so a copy read from disk starts at 0 whatever the saved object had
  // counted.
  int finalized = 0;
  bool has_pred_contribs() const override { return contribs; }
  void finalize() override { ++finalized; }
  template <class A>
  void serialize(A& ar, std::uint32_t) {
    // One template both writes and reads, which keeps the base, contribs and trees in the same
    // order in both directions.
    ar(cereal::base_class<vennelcore::utils::ModelObject>(this), contribs, trees);
  }
};

// A registered class that is not a model.
struct Note {
  // A virtual member makes the type polymorphic, so its run-time type can be identified although
  // it shares no base with the models.
  virtual ~Note() = default;
  std::string text;
  template <class A>
  void serialize(A& ar) {
    ar(text);
  }
};

}  // namespace modelkit_test_types

// The second argument is the name that reaches users: the probe test at the end expects to find
// TestNote in an error message.
VZ_REGISTER_TYPE(modelkit_test_types::ContribModel, "TestContribModel")
VZ_REGISTER_TYPE(modelkit_test_types::Note, "TestNote")

namespace vennelcore::utils {
namespace {

using modelkit_test_types::ContribModel;

// Returns at most the first n bytes. A shorter file gives a shorter string, and one that cannot be
// opened gives an empty string, because gcount is then 0.
std::string read_head(const std::string& path, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string s(n, '\0');
  in.read(s.data(), static_cast<std::streamsize>(n));
  s.resize(static_cast<std::size_t>(in.gcount()));
  return s;
}

class ModelLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    // The process id keeps parallel runs apart, and the counter keeps the tests of one process
    // apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("vz_modelkit_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // Process ids are reused, so an earlier run may have left a directory of the same name behind.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    config::set_config_console_sink([](int, std::string_view) {});
    InitOptions o;
    o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir_.string() + "/"}};
    o.working_dir = dir_;
    o.use_redis = false;
    init(o);
    utils::set_modelkit_flags({});
    // The hook holds this, so TearDown has to clear it before the fixture object dies; a later
    // load would otherwise write to a dead counter.
    utils::set_network_library_loader([this] { ++network_loads_; });
  }
  void TearDown() override {
    for (auto& [k, v] : saved_) config::config().set(k, v);
    utils::set_network_library_loader(nullptr);
    utils::set_modelkit_flags({});
    set_onetask_call(nullptr);
    config::reset_config_console_sink();
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    std::filesystem::remove_all(dir_, ec);
  }
  void set(const std::string& key, Value v) {
    // Records the old value on the first change alone. Tests set the same key repeatedly in loops,
    // and a later record would save the test's own value instead of the original.
    if (!saved_.count(key)) saved_[key] = config::config().get(key);
    config::config().set(key, std::move(v));
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string stored_model(const std::string& name, bool contribs) {
    auto m = std::make_shared<ContribModel>();
    m->contribs = contribs;
    m->trees = 7;
    // Saved through the base pointer type, the one load_model_obj returns; the dynamic casts in
    // later tests check that the real class still comes back.
    const ModelPtr base = m;
    storage::save_obj_gz(base, path(name));
    return path(name);
  }

  std::filesystem::path dir_;
  std::map<std::string, Value> saved_;
  int network_loads_ = 0;
};

TEST_F(ModelLoading, LibraryStepsRunOnlyWhenFlagSwitchAndImportAllowThem) {
  struct Case {
    bool have;
    const char* family;
    bool import;
    bool runs;
  };
  // Each of the last three rows blocks one condition: the family switch is off, the import switch
  // is false, or the library is missing. The step runs when none of them blocks it, for "auto" as
  // well as for "on".
  const Case cases[] = {
      {true, "auto", true, true},   {true, "on", true, true},   {true, "off", true, false},
      {true, "auto", false, false}, {false, "on", true, false},
  };
  const std::string file = stored_model("m.pickle", true);
  set("debug_print", Value(true));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + (c.have ? " have" : " missing") +
                 (c.import ? " import" : " no import"));
    utils::ModelkitFlags f;
    f.HAVE_TF = c.have;
    utils::set_modelkit_flags(f);
    set("enable_tensorflow", Value(c.family));
    set("enable_tensorflow_import", Value(c.import));
    // The counter belongs to the fixture and would otherwise add up over the rows.
    network_loads_ = 0;
    ::testing::internal::CaptureStdout();
    const ModelPtr m = load_model_obj(file);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->has_pred_contribs());
    // The debug line serves as proof that the step ran, so its presence must equal runs; the model
    // itself loads in every row.
    EXPECT_EQ(out.find("got_cpu_tf: False got_gpu_tf: False") != std::string::npos, c.runs) << out;
    EXPECT_EQ(network_loads_, c.runs ? 1 : 0);
    EXPECT_EQ(out.find("got_cpu_lgb"), std::string::npos) << out;
  }
}

TEST_F(ModelLoading, LightgbmStepIsDecidedOnItsOwn) {
  const std::string file = stored_model("m.pickle", false);
  set("debug_print", Value(true));
  utils::ModelkitFlags f;
  f.HAVE_LIGHTGBM = true;
  utils::set_modelkit_flags(f);
  set("enable_lightgbm", Value("on"));
  set("enable_lightgbm_import", Value(true));
  ::testing::internal::CaptureStdout();
  load_model_obj(file);
  std::string out = ::testing::internal::GetCapturedStdout();
  // With just the LightGBM flag set, its own line appears while the TensorFlow line and the
  // network library load stay away.
  EXPECT_NE(out.find("got_cpu_lgb: False got_gpu_lgb: False"), std::string::npos) << out;
  EXPECT_EQ(out.find("got_cpu_tf"), std::string::npos) << out;
  EXPECT_EQ(network_loads_, 0);

  set("enable_lightgbm", Value("off"));
  ::testing::internal::CaptureStdout();
  load_model_obj(file);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("got_cpu_lgb"), std::string::npos) << out;
}

TEST_F(ModelLoading, NetworkLibraryFailurePropagatesBeforeTheRead) {
  utils::ModelkitFlags f;
  f.HAVE_TF = true;
  utils::set_modelkit_flags(f);
  set("enable_tensorflow", Value("auto"));
  set("enable_tensorflow_import", Value(true));
  utils::set_network_library_loader(
      [] { throw RuntimeError("libvennel_torch.so: cannot open shared object file"); });
  // The file does not exist: a read would be a FileNotFoundError.
  EXPECT_THROW(load_model_obj(path("absent.pickle")), RuntimeError);
}

TEST_F(ModelLoading, ConfiguredContainerForModels) {
  struct Case {
    bool gzip;
    bool bzip;
    // First bytes expected on disk: 1f 8b opens a gzip stream and BZh a bzip2 stream.
    std::string magic;
  };
  const Case cases[] = {
      {false, false, "VZOB"},
      {true, false, "\x1f\x8b"},
      {true, true, "BZh"},  // the writer prefers bzip2 when both are on
      {false, true, "BZh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "gzip " << c.gzip << " bzip " << c.bzip);
    set("gzip_for_model", Value(c.gzip));
    set("bzip_for_model", Value(c.bzip));
    const std::string file = stored_model("c.pickle", true);
    EXPECT_EQ(read_head(file, c.magic.size()), c.magic);
    const ModelPtr m = load_model_obj_gz(file);
    ASSERT_TRUE(m);
    // Read with the settings still as they were at writing; 7 is the value stored_model puts into
    // trees.
    EXPECT_EQ(std::dynamic_pointer_cast<ContribModel>(m)->trees, 7);
  }
}

TEST_F(ModelLoading, LoadFailuresAreTheLoadersOwn) {
  EXPECT_THROW(load_model_obj(path("absent.pickle")), FileNotFoundError);
  const std::string cut = stored_model("cut.pickle", true);
  // Ten bytes remain, so the file opens but ends early, and the error differs from that of an
  // absent file.
  std::filesystem::resize_file(cut, 10);
  set("hard_asserts", Value(true));  // no pauses between trials
  EXPECT_THROW(load_model_obj(cut), EOFError);
}

TEST_F(ModelLoading, SaveDelLoadReturnsAFreshCopyAndReleasesTheOriginal) {
  auto original = std::make_shared<ContribModel>();
  original->contribs = true;
  original->trees = 3;
  // original is a second owner that keeps the object alive for the finalized check, however the
  // call treats obj.
  ModelPtr obj = original;
  const std::string file = path("sdl.pickle");
  const ModelPtr copy = save_del_load_model_obj(obj, file, /*compress=*/true);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), original.get());
  EXPECT_EQ(original->finalized, 1);
  const auto typed = std::dynamic_pointer_cast<ContribModel>(copy);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->trees, 3);
  // The count is not stored, so 0 shows that the copy was read afresh and not finalized.
  EXPECT_EQ(typed->finalized, 0);
  EXPECT_TRUE(std::filesystem::exists(file));

  // A write that cannot happen raises before anything is released.
  auto other = std::make_shared<ContribModel>();
  ModelPtr obj2 = other;
  EXPECT_ANY_THROW(save_del_load_model_obj(obj2, path("no/such/dir/m.pickle")));
  // The missing parent directories make the write fail; a count of 0 shows that finalize waits for
  // a successful write.
  EXPECT_EQ(other->finalized, 0);
}

TEST_F(ModelLoading, ContributionProbeAnswersAndStallReference) {
  set("stalled_time_ref", Value(30.0));
  set("stalled_time_nrowscols_ref", Value(std::int64_t{600}));
  struct Case {
    bool contribs;
    std::optional<utils::DataShape> shape;
    // Expected stall reference, which grows with rows times columns over 600: 300 x 20 = 6000 is
    // ten times 600, so 30 becomes 300. No shape leaves 30, and zero rows give 0.
    double ref;
  };
  const Case cases[] = {
      {true, std::nullopt, 30.0},
      {false, utils::DataShape{300, 20}, 300.0},
      {true, utils::DataShape{0, 20}, 0.0},
  };
  for (const Case& c : cases) {
    const std::string file = stored_model(c.contribs ? "yes.pickle" : "no.pickle", c.contribs);
    OnetaskRequest seen;
    // Copies the request and then runs its body in place. It captures seen by reference, so the
    // runner has to be reset before this loop pass ends.
    set_onetask_call([&](const OnetaskRequest& r) {
      seen = r;
      return r.body(r.args);
    });
    EXPECT_EQ(have_pred_contribs(file, c.shape), c.contribs);
    EXPECT_EQ(seen.task, "have_pred_contribs_subprocess");
    EXPECT_EQ(core::py_repr(seen.args), core::py_repr(Value::tuple({Value(file)})));
    EXPECT_DOUBLE_EQ(seen.stalled_time_ref, c.ref);
    // The in-process runner gives the same answer.
    set_onetask_call(nullptr);
    EXPECT_EQ(have_pred_contribs(file, c.shape), c.contribs);
  }
}

TEST_F(ModelLoading, ContributionProbeFailuresReachTheCaller) {
  EXPECT_THROW(have_pred_contribs(path("absent.pickle")), FileNotFoundError);

  // A null model pointer makes a readable file, so the failure comes when the loaded value is
  // asked for the method, not from the load.
  storage::save_obj(ModelPtr{}, path("none.pickle"));
  try {
    have_pred_contribs(path("none.pickle"));
    ADD_FAILURE() << "no error";
  } catch (const AttributeError& e) {
    EXPECT_STREQ(e.what(), "'NoneType' object has no attribute 'has_pred_contribs'");
  }

  auto note = std::make_shared<modelkit_test_types::Note>();
  note->text = "not a model";
  // This file also reads without trouble, but holds no model; the message must name both the
  // registered type and the file.
  storage::save_obj(std::shared_ptr<modelkit_test_types::Note>(note), path("note.pickle"));
  try {
    have_pred_contribs(path("note.pickle"));
    ADD_FAILURE() << "no error";
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("TestNote"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("note.pickle"), std::string::npos) << e.what();
  }

  set_onetask_call([](const OnetaskRequest&) -> Value { throw RuntimeError("worker stalled"); });
  // The same file gave an AttributeError in process. A RuntimeError now shows that the installed
  // runner was used and its error passed on.
  EXPECT_THROW(have_pred_contribs(path("none.pickle")), RuntimeError);
  // A default Value is None, which the probe must refuse instead of taking it as false.
  set_onetask_call([](const OnetaskRequest&) { return Value(); });
  try {
    have_pred_contribs(path("none.pickle"));
    ADD_FAILURE() << "no error";
  } catch (const TypeError& e) {
    EXPECT_STREQ(e.what(), "have_pred_contribs: the worker answered None, not a truth value");
  }
}

}  // namespace
}  // namespace vennelcore::utils
