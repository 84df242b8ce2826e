// The scoring-package build job reports through its task handle only: a
// failure becomes `failed` with a traceback text, a failing `done` is
// followed by `failed`, and only a failing `failed` leaves the job. A real
// build through the job is in test_run_package_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/scoring/package_job.h"

namespace vennelcore::scoring {
namespace {

// Keeps, in order, the done and failed reports a build job sends, each with its named values, and
// drops sync calls. One test runs jobs with bad paths against it and reads the reports back; the
// other only makes a job from a request's values. A report is stored before its switch can make it
// throw, so a report that threw is still on record. The first test shares one task among its jobs,
// so it has to clear the reports before it counts them again.
class RecordingTask final : public experiment::RundriverTask {
 public:
  std::vector<std::pair<std::string, ValueMap>> reports;
  bool done_throws = false, failed_throws = false;
  void sync(const std::string&, const Value&) override {}
  void flush() override {}
  std::string type_name() const override { return "RecordingTask"; }
  std::string repr() const override { return "<RecordingTask>"; }
  void done(const ValueMap& kw) override {
    reports.emplace_back("done", kw);
    if (done_throws) throw RuntimeError("queue gone");
  }
  void failed(const ValueMap& kw) override {
    reports.emplace_back("failed", kw);
    if (failed_throws) throw RuntimeError("queue gone for good");
  }
};

// Drops the final character, taken to be the closing line break, and returns what follows the last
// break left. With no break left, rfind gives npos, and npos + 1 wraps to 0, so the whole text
// comes back.
std::string last_line(const std::string& text) {
  const std::string body = text.substr(0, text.size() - 1);
  return body.substr(body.rfind('\n') + 1);
}

TEST(ScoringPackageJob, FailuresAreReportedNotRaised) {
  models::testing::load_settings();
  RecordingTask task;
  for (const char* which : {"unfitted", "fitted"}) {
    task.reports.clear();
    // Wrapping the literal in std::string compares the characters; two bare char pointers would
    // compare addresses.
    ScoringPackageJob job{.task = task,
                          .model_key = "k",
                          .unfitted_pipeline_path = which == std::string("unfitted") ? "" : "vennel_experiment_k/u.pickle",
                          .fitted_model_path = which == std::string("fitted") ? "" : "vennel_experiment_k/f.pickle",
                          .summary_path = ""};
    // The refused path must not escape as an exception: a throw here would end the test before the
    // report is counted.
    do_build_scoring_pipeline(job);
    ASSERT_EQ(task.reports.size(), 1U);
    EXPECT_EQ(task.reports[0].first, "failed");
    const std::string error = task.reports[0].second.at(Value("error")).as_string();
    EXPECT_EQ(error.rfind("Traceback (most recent call last):\n", 0), 0U);
    EXPECT_EQ(last_line(error), "ValueError: get_absolute_path p is empty");
    EXPECT_EQ(task.reports[0].second.at(Value("model_key")).as_string(), "k");
  }

  // A model that is not there: the probe's own error, reported, whatever
  // key names the experiment (the builder judges its key itself).
  for (const char* key : {"k", "k.1"}) {
    task.reports.clear();
    do_build_scoring_pipeline({.task = task,
                               .model_key = key,
                               .unfitted_pipeline_path = "vennel_experiment_k/u.pickle",
                               .fitted_model_path = "vennel_experiment_k/absent.pickle"});
    ASSERT_EQ(task.reports.size(), 1U);
    EXPECT_EQ(task.reports[0].first, "failed");
    const std::string error = task.reports[0].second.at(Value("error")).as_string();
    // The key with a dot must get as far as the missing model, so its report may not complain
    // about the key.
    EXPECT_EQ(error.find("Invalid experiment key"), std::string::npos) << key << "\n" << error;
    EXPECT_EQ(task.reports[0].second.at(Value("model_key")).as_string(), key);
  }

  // A failing `failed` is the job's own failure.
  task.failed_throws = true;
  // The empty path fails the build, the job reports that through failed, and the handle's own
  // RuntimeError then comes out instead of the path's ValueError.
  EXPECT_THROW(do_build_scoring_pipeline({.task = task,
                                          .model_key = "k",
                                          .unfitted_pipeline_path = "",
                                          .fitted_model_path = "x"}),
               RuntimeError);
}

TEST(ScoringPackageJob, ArgumentsComeFromTheRequestByName) {
  RecordingTask task;
  ValueMap kw{{"model_key", "k"},         {"unfitted_pipeline_path", "u"}, {"fitted_model_path", "f"},
              {"summary_path", Value()},  {"num_classes", 3},              {"time_series", true},
              {"config_overrides", ""}};
  const ScoringPackageJob job = scoring_package_job_from(task, kw);
  EXPECT_EQ(job.model_key, "k");
  // A None in the request becomes an unset optional, not an empty path, which the builder would
  // refuse.
  EXPECT_FALSE(job.summary_path);
  EXPECT_EQ(job.num_classes, 3);
  EXPECT_TRUE(job.time_series);
  // Only this one name is taken away, so the refusal below can be about nothing else.
  kw.erase(Value("num_classes"));
  try {
    scoring_package_job_from(task, kw);
    ADD_FAILURE() << "no refusal";
  } catch (const TypeError& e) {
    EXPECT_STREQ(e.what(), "do_build_scoring_pipeline() missing 1 required argument: 'num_classes'");
  }
}

}  // namespace
}  // namespace vennelcore::scoring
