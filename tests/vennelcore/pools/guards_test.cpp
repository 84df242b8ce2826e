// Fork-safety checks and the worker bootstrap's round trip.
#include <gtest/gtest.h>

#include "pool_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/pools/bootstrap.h"
#include "vennelcore/pools/guards.h"

namespace vennelcore::pools {
namespace {

using testing::PoolTest;

class GuardsTest : public PoolTest {};

TEST_F(GuardsTest, ChecksFailOnlyWhenSwitchedOnAndTheLibraryIsHere) {
  EXPECT_FALSE(xgboost_or_lightgbm_already_imported());
  set("xgb_in_subprocess", Value(true));
  set("debug_tvnmodel_level", Value(1));
  EXPECT_NO_THROW(check_no_xgboost_or_lightgbm());
  note_library_loaded(BoostingLibrary::lightgbm);
  EXPECT_NO_THROW(check_no_xgboost());
  try {
    check_no_lightgbm("xgb");
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_NE(e.message().find("lightgbm already in same process when calling "), std::string::npos);
    EXPECT_EQ(e.message().substr(e.message().size() - 6), " : xgb");
  }
  note_library_loaded(BoostingLibrary::xgboost);
  try {
    check_no_xgboost_or_lightgbm();
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.message(), "xgboost already in same process when calling check_no_xgboost_or_lightgbm : ");
  }
  // Either switch off: no check fails.
  set("debug_tvnmodel_level", Value(0));
  EXPECT_NO_THROW(check_no_xgboost_or_lightgbm());
  set("debug_tvnmodel_level", Value(-1));
  set("xgb_in_subprocess", Value(false));
  EXPECT_NO_THROW(check_no_xgboost_or_lightgbm());
}

TEST_F(GuardsTest, BootstrapCarriesEveryLoadTimeValueAndRefusesGaps) {
  config::LoadTimeSnapshot s = config::load_time();
  s.physical_cores_count = 7;
  s.ngpus_vis = 3;
  s.allowed_boosters = {"a", "b"};
  s.role = config::ProcessRole::Worker;
  s.stalled_time_ref = 12.5;
  const Value v = to_value(s);
  EXPECT_EQ(core::py_repr(to_value(load_time_from_value(v))), core::py_repr(v));
  Bootstrap b = bootstrap_of_current_process();
  b.experiment_id = "e9";
  b.proctitle = "@t";
  const Bootstrap back = bootstrap_from_value(to_value(b));
  EXPECT_EQ(back.experiment_id, "e9");
  EXPECT_EQ(back.settings.get_dict().size(), config::config().snapshot()->get_dict().size());
  Value broken = to_value(b);
  broken.erase(Value("tmp_dir"));
  EXPECT_THROW(bootstrap_from_value(broken), ValueError);
}

}  // namespace
}  // namespace vennelcore::pools
