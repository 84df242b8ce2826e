#include "vennelcore/system/openmp_wait.h"
#include "vennelcore/system/process_setup.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "child_process_util.h"

namespace vennelcore::system {
namespace {

// Sets the two variables for one case and puts the test process's own
// values back afterwards.
class OpenmpEnvironment {
 public:
  OpenmpEnvironment(const char* policy, const char* spin)
      : policy_(saved(kOpenmpWaitPolicyVariable.data())), spin_(saved(kOpenmpSpinCountVariable.data())) {
    set(kOpenmpWaitPolicyVariable.data(), policy);
    set(kOpenmpSpinCountVariable.data(), spin);
  }
  ~OpenmpEnvironment() {
    set(kOpenmpWaitPolicyVariable.data(), policy_ ? policy_->c_str() : nullptr);
    set(kOpenmpSpinCountVariable.data(), spin_ ? spin_->c_str() : nullptr);
  }
  OpenmpEnvironment(const OpenmpEnvironment&) = delete;
  OpenmpEnvironment& operator=(const OpenmpEnvironment&) = delete;

 private:
  static std::optional<std::string> saved(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void set(const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  std::optional<std::string> policy_, spin_;
};

// A spin count alone is a choice too: the runtime lets it override any
// policy, so the user who set one gets it.
TEST(OpenmpWaitTest, APolicyOrASpinCountIsTheUsersChoice) {
  struct Case {
    const char* policy;
    const char* spin;
    bool chosen;
  };
  const Case cases[] = {
      {.policy = nullptr, .spin = nullptr, .chosen = false},
      {.policy = "ACTIVE", .spin = nullptr, .chosen = true},
      {.policy = "", .spin = nullptr, .chosen = true},
      {.policy = nullptr, .spin = "20000", .chosen = true},
  };
  for (const Case& c : cases) {
    OpenmpEnvironment env(c.policy, c.spin);
    EXPECT_EQ(openmp_wait_chosen(), c.chosen)
        << (c.policy ? c.policy : "-") << " " << (c.spin ? c.spin : "-");
  }
}

// Runs only inside the children of the restart test: restarts as the
// program's main does, then records its pid and the policy and spin count
// it runs with.
TEST(OpenmpWaitChildHelper, RestartThenReport) {
  if (!testing::child_dir())
    GTEST_SKIP() << "helper of OpenmpWaitTest.TheProgramRestartsOnceWithAShortSpin";
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  setup_process(static_cast<int>(args.size()), argv.data());
  const char* policy = std::getenv(kOpenmpWaitPolicyVariable.data());
  const char* spin = std::getenv(kOpenmpSpinCountVariable.data());
  std::ofstream(std::filesystem::path(testing::child_dir()) / "report")
      << ::getpid() << " " << (policy ? policy : "<unset>") << " " << (spin ? spin : "<unset>");
  testing::signal_ready();
  for (;;) ::pause();
}

// Without a choice the process starts again in place (same pid) with the
// short spin, once; a user's policy or spin count is left alone.
TEST(OpenmpWaitTest, TheProgramRestartsOnceWithAShortSpin) {
  struct Case {
    std::vector<std::string> environment;
    std::string wait;  // the policy and the spin count it ends with
  };
  const Case cases[] = {
      {.environment = {"A=1"}, .wait = "<unset> 1000"},
      {.environment = {"A=1", "OMP_WAIT_POLICY=PASSIVE"}, .wait = "PASSIVE <unset>"},
      {.environment = {"A=1", "GOMP_SPINCOUNT=20000"}, .wait = "<unset> 20000"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vz_omp_wait_" + std::to_string(::getpid()) + "_" + std::to_string(i++));
    std::filesystem::create_directories(dir);
    testing::Child child =
        testing::spawn_helper("OpenmpWaitChildHelper.RestartThenReport", dir, c.environment);
    ASSERT_TRUE(child.wait_ready()) << testing::slurp(child.stderr_path);
    EXPECT_EQ(testing::slurp(dir / "report"), std::to_string(child.pid) + " " + c.wait);
    child.stop();
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace vennelcore::system
