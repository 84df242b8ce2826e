/*
 * These tests check how the program finds out which model libraries it can use, and how the
 * answers turn into switches. A probe passes through a replaceable runner or loader, and a failure
 * there must come back as an all-false answer with a note on stderr, not as an exception. The
 * answers are kept as flags, which enable a library only together with the matching settings. The
 * hooks and flags outlive a single test, as do environment variables, so the order of setting and
 * resetting them matters.
 */
#include "vennelcore/utils/model_libraries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/utils/utils_test_util.h"

namespace vennelcore::utils {
namespace {

class ModelLibraries : public ::testing::Test {
 protected:
  void SetUp() override { testing::load_settings(); }
  // The hooks outlive the test that sets them, and some of the lambdas capture locals by
  // reference. Without this reset a later test could call into variables that no longer exist.
  void TearDown() override {
    set_probe_runner(nullptr);
    set_network_library_loader(nullptr);
    set_cpu_session_installer(nullptr);
  }
};

TEST_F(ModelLibraries, ProbesAnswerNotAvailableWithImportsOff) {
  // The setting holds for the lifetime of this object, so the variable must stay in scope until
  // the probes have run.
  testing::SettingScope off("enable_lightgbm_import", Value(false));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(get_have_lightgbm(), ProbeAnswer{});
  EXPECT_EQ(get_have_tensorflow("modelkit"), ProbeAnswer{});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ModelLibraries, NetworkProbeReportsWhetherTheLibraryLoads) {
  testing::SettingScope on("enable_tensorflow_import", Value(true));
  set_network_library_loader(
      [] { throw RuntimeError("libvennel_torch.so: cannot open shared object file"); });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(get_have_tensorflow("modelkit"), ProbeAnswer{});
  const std::string out = ::testing::internal::GetCapturedStderr();
  // The selection's note is a debug line: the library is built in.
  EXPECT_EQ(out.find("Did not find tensorflow"), std::string::npos) << out;
  EXPECT_NE(
      out.find("Could not import tensorflow for modelkit: CPU=False GPU=False Exception=libvennel_torch.so: "
               "cannot open shared object file\n\n"),
      std::string::npos)
      << out;
  // A loader that returns without throwing is all it takes to count as loaded. The GPU and CPU
  // items stay false, since they are separate from availability.
  set_network_library_loader([] {});
  EXPECT_EQ(get_have_tensorflow("modelkit"), (ProbeAnswer{true, false, false}));
}

TEST_F(ModelLibraries, LightgbmRunsOnTheCpuAndFailuresNeverEscape) {
  {
    testing::SettingScope off("enable_lightgbm_import", Value(false));
    EXPECT_EQ(get_have_lightgbm(), ProbeAnswer{});  // import not allowed
  }
  testing::SettingScope on("enable_lightgbm_import", Value(true));
  {
    // The worker's debug line names the library and nothing more.
    testing::SettingScope debug("debug_print", Value(true));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(get_have_lightgbm(), (ProbeAnswer{.available = true, .gpu = false, .cpu = false}));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Imported lightgbm for models"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Did not find lightgbm or qiro4gpu"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("CPU="), std::string::npos) << printed;
  }
  // The loader found no build of its own: the library is there, neither
  // build item is set.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(get_have_lightgbm(), (ProbeAnswer{.available = true, .gpu = false, .cpu = false}));
  // Replaces the whole probe call, so the error arises where the worker's answer is awaited. It
  // must end up in the message and in an all-false answer.
  set_probe_runner([](const ProbeTask&) -> ProbeAnswer { throw RuntimeError("worker died"); });
  EXPECT_EQ(get_have_lightgbm(), ProbeAnswer{});
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Encountered error: worker died when trying to detect if have LightGBM\n"),
            std::string::npos);
}

// What the runner is handed, and the answer taken apart as three items.
TEST_F(ModelLibraries, ProbeTasksAndTheirAnswers) {
  std::vector<std::pair<std::string, Value>> seen;
  Value reply = probe_answer_to_value({.available = true, .gpu = false, .cpu = true});
  // Both seen and reply are captured by reference: the calls are recorded for the checks below,
  // and assigning to reply later changes what the same runner returns.
  set_probe_runner([&](const ProbeTask& p) {
    seen.emplace_back(p.task, p.args);
    return probe_answer_from_value(reply);
  });
  EXPECT_EQ(get_have_tensorflow("modelkit"), (ProbeAnswer{.available = true, .gpu = false, .cpu = true}));
  EXPECT_EQ(get_have_lightgbm(), (ProbeAnswer{.available = true, .gpu = false, .cpu = true}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "get_have_tensorflow_subprocess");
  // The name of the asking package travels as a one-item tuple, while the LightGBM probe takes no
  // arguments and gets an empty one.
  EXPECT_EQ(seen[0].second, Value::tuple({Value("modelkit")}));
  EXPECT_EQ(seen[1].first, "get_have_lightgbm_subprocess");
  EXPECT_EQ(seen[1].second, Value::tuple());
  // A call that answered nothing, or not three items: the message carries
  // the unpacking error and every item is false.
  struct Case {
    Value reply;
    const char* message;
  };
  const Case cases[] = {
      {Value(), "Encountered error: cannot unpack non-iterable NoneType object when trying to detect if have "
                "LightGBM\n"},
      {Value::tuple({Value(true), Value(true)}),
       "Encountered error: not enough values to unpack (expected 3, got 2) when trying to detect if have "
       "LightGBM\n"},
  };
  for (const auto& c : cases) {
    reply = c.reply;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(get_have_lightgbm(), ProbeAnswer{});
    // Compares the whole of stderr, so any extra line would fail the test as well.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST_F(ModelLibraries, FlagsTravelInTheBootstrapAndDriveTheSwitches) {
  ModelkitFlags f;
  f.HAVE_TF = true;
  f.got_cpu_tf = true;
  // The flags must survive the trip to a plain value and back unchanged, because that is the form
  // in which they are handed on.
  EXPECT_EQ(modelkit_flags_from_value(modelkit_flags_to_value(f)), f);
  set_modelkit_flags(f);
  EXPECT_EQ(modelkit_flags(), f);
  {
    testing::SettingScope on("enable_tensorflow_import", Value(true));
    testing::SettingScope mode("enable_tensorflow", Value("auto"));
    EXPECT_TRUE(enabled_tensorflow());
    // The newer scope overrides the "auto" set just above, so the switch turns off although the
    // import is allowed and the flag is set.
    testing::SettingScope off("enable_tensorflow", Value("off"));
    EXPECT_FALSE(enabled_tensorflow());
  }
  // The flags are unchanged and HAVE_TF is still true; what changed is that the setting scopes
  // have ended.
  EXPECT_FALSE(enabled_tensorflow());  // import not allowed
  EXPECT_FALSE(enabled_lightgbm());
}

TEST_F(ModelLibraries, CpuSessionRestoresTheVisibleGpus) {
  ModelkitFlags f;
  f.HAVE_TF = true;
  set_modelkit_flags(f);
  testing::SettingScope on("enable_tensorflow_import", Value(true));
  set_network_library_loader([] {});
  std::string seen;
  // Records the variable at the moment the session is installed, the one point where the GPUs
  // should be hidden.
  set_cpu_session_installer([&] { seen = std::getenv("CUDA_VISIBLE_DEVICES"); });
  ::setenv("CUDA_VISIBLE_DEVICES", "0,1", 1);
  ::testing::internal::CaptureStderr();
  create_cpu_tf_session();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(seen, "-1");
  // The caller's own value must be back once the session exists, and not merely be removed.
  EXPECT_STREQ(std::getenv("CUDA_VISIBLE_DEVICES"), "0,1");
  EXPECT_STREQ(std::getenv("TF_CPP_MIN_LOG_LEVEL"), "3");
  // A session that cannot be built leaves the process seeing no GPU.
  set_cpu_session_installer([] { throw RuntimeError("no session"); });
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(create_cpu_tf_session(), RuntimeError);
  ::testing::internal::GetCapturedStderr();
  // The restoring step comes after the installer, so when that throws, the value -1 stays. The
  // test then clears the variable itself to keep it from reaching later tests.
  EXPECT_STREQ(std::getenv("CUDA_VISIBLE_DEVICES"), "-1");
  ::unsetenv("CUDA_VISIBLE_DEVICES");
}

TEST_F(ModelLibraries, ContributionProbeStallReference) {
  testing::SettingScope ref("stalled_time_ref", Value(30.0));
  testing::SettingScope cells("stalled_time_nrowscols_ref", Value(std::int64_t{600}));
  EXPECT_DOUBLE_EQ(pred_contribs_stall_ref(std::nullopt), 30.0);
  // 300 * 20 is 6000 cells, ten times the 600 of the reference, so the time grows from 30 to 300.
  // Without a shape the reference time is used as it is.
  EXPECT_DOUBLE_EQ(pred_contribs_stall_ref(DataShape{300, 20}), 300.0);
  // The scaling has no lower limit: zero rows give zero cells and a time of 0, not the reference
  // time.
  EXPECT_DOUBLE_EQ(pred_contribs_stall_ref(DataShape{0, 20}), 0.0);
}

}  // namespace
}  // namespace vennelcore::utils
