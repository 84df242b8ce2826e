// Inventory, capability and per-process queries on fake GPUs; the null
// backend's zeros without any child process.
#include <gtest/gtest.h>
#include <unistd.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/by_pid.h"
#include "vennelcore/gpu/capability.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/gpu/gpu_test_util.h"
#include "vennelcore/gpu/inventory.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::gpu {
namespace {

using testing::GpuTest;

// Runs the inventory, capability and per-process queries and compares their results as
// Python-style text, which shows nesting and int or float at once. Tests on the fixture either
// rewrite the fake backend's JSON file, which later queries then see, or install a small local
// backend; the fixture's TearDown removes that backend and any task runner. The last test starts
// the engine itself without naming a backend. Together they pin how a failed query, a failed child
// and a host without GPUs differ in their answers.
std::string repr(const Value& v) {
  return core::py_repr(v);
}

TEST_F(GpuTest, InventoryListsTheGpusAndAFailureGivesTheZeroResult) {
  write_fake(R"({"gpus": [{"name": "A", "memory_total": 2000, "memory_used": 500, "utilization": 7},
                          {"name": "B", "memory_total": 3000, "memory_used": 0, "utilization": 9}]})");
  EXPECT_EQ(repr(get_gpu_info_safe()), "[2, [2000, 3000], ['A', 'B']]");
  // The extra flags append a fourth element, the utilization per GPU, as floats.
  EXPECT_EQ(repr(get_gpu_info_safe(true, true, true)), "[2, [2000, 3000], ['A', 'B'], [7.0, 9.0]]");
  // Free memory is total minus used per GPU: 2000 - 500 = 1500 and 3000 - 0 = 3000.
  EXPECT_EQ(repr(get_gpus_free_memory()), "[1500, 3000]");
  EXPECT_EQ(repr(get_gpu_info_unsafe(true, true, true)), "[2, [2000, 3000], ['A', 'B'], [7.0, 9.0]]");
  EXPECT_EQ(totalmem_gpus_unsafe(), 5000);

  // From here each query fails inside the backend, so the answers below are the fallbacks.
  write_fake(R"({"fail": {"query": "library broke"}, "gpus": []})");
  set("num_gpus_per_experiment", Value(2));
  EXPECT_EQ(repr(get_gpu_info_safe()), "[0, [0], [0]]");
  // The fallback's utilization list is sized by num_gpus_per_experiment, not by the GPUs found: 2
  // gives [0, 0], and 0 gives the empty list below.
  EXPECT_EQ(repr(get_gpu_info_safe(true, true, true)), "[0, [0], [0], [0, 0]]");
  set("num_gpus_per_experiment", Value(0));
  EXPECT_EQ(repr(get_gpu_info_unsafe(true, true, true)), "[0, [0], [0], []]");
  EXPECT_EQ(repr(get_gpus_free_memory()), "[0]");
  EXPECT_EQ(totalmem_gpus_unsafe(), 0);
  const GpuInfo g = get_gpu_info_track();
  EXPECT_EQ(g.num_gpus, 0);
  EXPECT_EQ(g.gpu_memory_in_gb, 0);
  // The type falls back to the number 0, not to an empty string.
  EXPECT_EQ(g.gpu_type, Value(0));
}

TEST_F(GpuTest, TrackedMemoryIsRoundedToWholeGibibytesHalfToEven) {
  // The LL suffix makes the products 64-bit; 32 GiB would overflow a 32-bit int.
  const std::int64_t gib = 1024LL * 1024 * 1024;
  // The two ties tell half-to-even from half-up: 2.5 GiB goes down to 2, while 3.5 GiB goes up to
  // 4.
  const struct {
    std::int64_t total;
    std::int64_t want;
  } cases[] = {{.total = 32 * gib, .want = 32},
               {.total = 5 * gib / 2, .want = 2},
               {.total = 7 * gib / 2, .want = 4},
               {.total = gib / 3, .want = 0}};
  for (const auto& c : cases) {
    write_fake(R"({"gpus": [{"name": "T4", "memory_total": )" + std::to_string(c.total) + "}]}");
    const GpuInfo g = get_gpu_info_track();
    EXPECT_EQ(g.gpu_memory_in_gb, c.want) << c.total;
    EXPECT_EQ(g.gpu_type, Value("T4"));
  }
}

TEST_F(GpuTest, CapabilityAnswersFollowEveryGpuOrTheFirst) {
  // The yes/no answers need every GPU to qualify, while the name comes from the first one. So "[5,
  // 2], [6, 1]" is not Pascal because of its first GPU, and "[6, 1], [3, 0]" is named Pascal yet
  // is not enough because of its second. With no GPUs, "at least Pascal" holds for want of a
  // counterexample, but "enough" is false.
  const struct {
    const char* caps;
    bool enough;
    bool pascal;
    const char* name;
  } cases[] = {
      {.caps = "", .enough = false, .pascal = true, .name = "UnknownException"},
      {.caps = "[3, 5]", .enough = true, .pascal = false, .name = "Kepler"},
      {.caps = "[3, 0]", .enough = false, .pascal = false, .name = "Kepler"},
      {.caps = "[6, 1], [3, 0]", .enough = false, .pascal = false, .name = "Pascal"},
      {.caps = "[5, 2], [6, 1]", .enough = true, .pascal = false, .name = "Maxwell"},
      {.caps = "[7, 5]", .enough = true, .pascal = true, .name = "Volta"},
      {.caps = "[8, 0]", .enough = true, .pascal = true, .name = "Unknown"},
  };
  for (const auto& c : cases) {
    std::string gpus;
    std::string rest = c.caps;
    // Cuts the list into one JSON object per GPU. In "[6, 1], [3, 0]" the bracket is at 5, so the
    // first piece is 6 characters long and the next starts at 5 + 3 = 8, past the comma and space.
    while (!rest.empty()) {
      const auto end = rest.find(']');
      if (!gpus.empty()) gpus += ", ";
      gpus += "{\"capability\": " + rest.substr(0, end + 1) + "}";
      rest = end + 3 < rest.size() ? rest.substr(end + 3) : "";
    }
    write_fake("{\"gpus\": [" + gpus + "]}");
    SCOPED_TRACE(c.caps);
    EXPECT_EQ(is_gpu_capability_enough(), c.enough);
    EXPECT_EQ(can_do_gpus(), c.enough);  // four GPUs were visible at start-up
    EXPECT_EQ(gpu_atleast_pascal(), c.pascal);
    EXPECT_EQ(gpu_cando_double_accumulation(), c.pascal);
    EXPECT_EQ(get_compute_capability_string(), c.name);
  }
  write_fake(R"({"fail": {"query": "no"}})");
  EXPECT_FALSE(is_gpu_capability_enough());
  // A failed query is not the same as an empty list, for which this answer was true.
  EXPECT_FALSE(gpu_atleast_pascal());
  EXPECT_THROW(get_compute_capability_string(), TypeError);
}

TEST_F(GpuTest, UseByProcessIsSummedOverGpus) {
  // The zero and negative pids must drop out of both results.
  write_fake(R"({"gpus": [
      {"processes": [{"pid": 10, "memory": 100, "usage": 5}, {"pid": 0, "memory": 9}, {"pid": 10, "memory": 250, "usage": 6}]},
      {"processes": [{"pid": 10, "memory": 250, "usage": 1}, {"pid": 11, "memory": 7, "usage": 2}, {"pid": -4, "memory": 1}]}]})");
  // Pid 10 has two rows on the first GPU, and one of them counts: 250, not 100 + 250. Adding 250
  // from the second GPU gives 500. Usage works alike: 6 + 1 = 7.
  EXPECT_EQ(repr(gpu_memory_by_pid()), "{10: 500, 11: 7}");
  EXPECT_EQ(repr(gpu_usage_by_pid()), "{10: 7.0, 11: 2.0}");
  // Rows of unequal length pair up to the shorter; a bad second GPU keeps the first.
  Value merged;
  // The input holds the GPU count, a list this test leaves at 1, the pids per GPU and the values
  // per GPU. Pid 3 has no value and is left out.
  EXPECT_EQ(repr(sum_by_pid(core::parse_py_json("[1, [1], [[1, 2, 3]], [[5, 6]]]"), merged)), "{1: 5, 2: 6}");
  // The count says 2 GPUs but there is one row of pids, so the second step throws.
  EXPECT_THROW(sum_by_pid(core::parse_py_json("[2, [1, 1], [[1]], [[5]]]"), merged), IndexError);
  // The sum is 5 and not 10, so the call starts the output afresh instead of adding to the
  // previous result.
  EXPECT_EQ(repr(merged), "{1: 5}");

  write_fake(R"({"fail": {"query": "no"}})");
  // A query that fails in this process gives an empty dict; a failed child run gives null instead,
  // as the next test shows.
  EXPECT_EQ(repr(gpu_memory_by_pid()), "{}");
  EXPECT_EQ(repr(gpu_usage_by_pid()), "{}");
}

TEST_F(GpuTest, AFailedChildRunGivesNoValue) {
  // Stands in for a child process that dies: any task handed to the runner throws.
  set_onetask_runner(
      [](const std::string&, const ValueMap&, bool) -> Value { throw RuntimeError("worker died"); });
  struct InChild final : GpuBackend {
    std::string name() const override { return "child"; }
    int visible_count() const override { return 1; }
    std::vector<GpuDevice> devices() const override { return {GpuDevice{}}; }
    // This sends the queries to the runner instead of to devices() in this process.
    bool query_in_child() const override { return true; }
  };
  set_gpu_backend(std::make_shared<InChild>());
  // The same failure surfaces in three ways: this call lets the error through, the simple form
  // turns it into null, and get_gpu_info_safe gives its zero result.
  EXPECT_THROW(get_gpu_info_c_safe({.return_memory = true}), RuntimeError);
  EXPECT_TRUE(get_gpu_info_c_safe_simple({.return_memory = true}).is_null());
  EXPECT_EQ(repr(get_gpu_info_safe()), "[0, [0], [0]]");
  EXPECT_TRUE(gpu_memory_by_pid().is_null());
  EXPECT_TRUE(gpu_usage_by_pid().is_null());
  EXPECT_FALSE(can_do_gpus());
}

class Kept final : public logging::Handler {
 public:
  std::vector<std::string> lines;

 protected:
  // Keeps the bare message and ignores the second argument, so the lines compare without any
  // formatting.
  void emit(const logging::LogRecord& r, const std::string&) override { lines.push_back(r.message); }
};

TEST_F(GpuTest, ReturnGpuInfoLogsEachElementOnlyWithALogger) {
  write_fake(R"({"gpus": [{"name": "A", "memory_total": 10}, {"name": "B", "memory_total": 20}]})");
  // The report runs inside a funnel: what it prints comes back beside it,
  // and the funnel's files are gone afterwards.
  const auto [plain, out, err] = return_gpu_info(dir_ / "funnel");
  EXPECT_EQ(plain.size(), 3u);  // the count and one line per GPU
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "funnel"));
  auto logger = logging::get_logger("vz.gputest.return_gpu_info");
  logger->set_level(logging::log_levels::DEBUG);
  // Keeps the messages from reaching handlers of parent loggers.
  logger->propagate = false;
  auto kept = std::make_shared<Kept>();
  logger->add_handler(kept);
  const Value logged = std::get<0>(return_gpu_info(dir_, logger));
  // Passing a logger must not change the returned value.
  EXPECT_EQ(core::py_repr(logged), core::py_repr(plain));
  // The handler was attached after the first call, so these three lines come from the second call.
  ASSERT_EQ(kept->lines.size(), 3u);
  EXPECT_EQ(kept->lines[0], "2");
  EXPECT_EQ(kept->lines[1], "GPU 0: A 10 bytes");
}

TEST_F(GpuTest, AServerQueryRunsUnderTheServerTitle) {
  // Records the process title at the moment the devices are read, since the title is put back
  // before the caller could look.
  struct Titled final : GpuBackend {
    // Mutable because devices() is const yet has to record what it saw.
    mutable std::string seen;
    std::string name() const override { return "titled"; }
    int visible_count() const override { return 1; }
    std::vector<GpuDevice> devices() const override {
      seen = system::get_proctitle();
      return {GpuDevice{}};
    }
  };
  auto backend = std::make_shared<Titled>();
  set_gpu_backend(backend);
  system::set_proctitle("vz-caller");
  // The second argument marks a server query; the title is switched for its duration and then
  // restored.
  get_gpu_info_c_safe({.return_memory = true}, true);
  EXPECT_EQ(backend->seen, config::config().get_string("server_fork_proctitle"));
  EXPECT_EQ(system::get_proctitle(), "vz-caller");
  // The task a child runs takes the title from its keyword "server".
  backend->seen.clear();
  gpu_tasks().at(0).fn({{Value("server"), Value(true)}, {Value("return_memory"), Value(true)}});
  EXPECT_EQ(backend->seen, config::config().get_string("server_fork_proctitle"));
  EXPECT_EQ(system::get_proctitle(), "vz-caller");
}

TEST(GpuNullBackend, EveryCountIsZeroAndNoQueryLeavesTheProcess) {
  config::set_config_console_sink([](int, std::string_view) {});
  InitOptions o;
  o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", "/tmp/"}};
  o.use_redis = false;
  init(o);
  int child_runs = 0;
  set_onetask_runner([&](const std::string&, const ValueMap&, bool) {
    ++child_runs;
    return Value();
  });
  EXPECT_EQ(ngpus_vis(), 0);
  EXPECT_EQ(get_num_gpus_per_experiment(), 0);
  EXPECT_EQ(get_num_gpus_per_model(), 0);
  EXPECT_EQ(get_gpu_id(), 0);
  // A successful query that finds no GPUs gives empty lists, unlike the [0] entries of a failed
  // one.
  EXPECT_EQ(repr(get_gpu_info_safe()), "[0, [], []]");
  EXPECT_FALSE(can_do_gpus());
  EXPECT_EQ(repr(gpu_memory_by_pid()), "{}");
  EXPECT_EQ(child_runs, 0);
  // There is no fixture to clean up here, and the runner holds a reference to the local
  // child_runs, so it must go before the test returns.
  set_onetask_runner(nullptr);
  config::reset_config_console_sink();
}

}  // namespace
}  // namespace vennelcore::gpu
