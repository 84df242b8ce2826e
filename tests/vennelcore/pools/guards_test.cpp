// Fork-safety checks and the worker bootstrap's round trip, whole and in two parts.
#include <gtest/gtest.h>

#include "pool_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/pools/bootstrap.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/wire.h"

namespace vennelcore::pools {
namespace {

using testing::PoolTest;

class GuardsTest : public PoolTest {};

TEST_F(GuardsTest, ChecksFailOnlyWhenSwitchedOnAndTheLibraryIsHere) {
  // This has to come before the first note_library_loaded call below, because it expects that
  // neither library has been noted in the process yet.
  EXPECT_FALSE(xgboost_or_lightgbm_already_imported());
  set("xgb_in_subprocess", Value(true));
  set("debug_tvnmodel_level", Value(1));
  EXPECT_NO_THROW(check_no_xgboost_or_lightgbm());
  note_library_loaded(BoostingLibrary::lightgbm);
  // Only lightgbm is noted so far, so the xgboost check still passes: each single check looks at
  // its own library.
  EXPECT_NO_THROW(check_no_xgboost());
  try {
    check_no_lightgbm("xgb");
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_NE(e.message().find("lightgbm already in same process when calling "), std::string::npos);
    // The caller's text ends the message after " : ", which makes six characters with "xgb";
    // called without text, as below, the message stops at the separator.
    EXPECT_EQ(e.message().substr(e.message().size() - 6), " : xgb");
  }
  note_library_loaded(BoostingLibrary::xgboost);
  try {
    check_no_xgboost_or_lightgbm();
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    // Both libraries are noted by now and the message names xgboost, so the combined check reports
    // that one first.
    EXPECT_EQ(e.message(), "xgboost already in same process when calling check_no_xgboost_or_lightgbm : ");
  }
  // Either switch off: no check fails.
  set("debug_tvnmodel_level", Value(0));
  // Both libraries stay noted, so it is the setting alone that lets this pass.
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
  // Comparing the printed form of the whole value catches a field that is read back differently
  // without naming each one.
  EXPECT_EQ(core::py_repr(to_value(load_time_from_value(v))), core::py_repr(v));
  Bootstrap b = bootstrap_of_current_process();
  b.experiment_id = "e9";
  b.proctitle = "@t";
  const Bootstrap back = bootstrap_from_value(to_value(b));
  EXPECT_EQ(back.experiment_id, "e9");
  EXPECT_EQ(back.settings.get_dict().size(), config::config().snapshot()->get_dict().size());
  Value broken = to_value(b);
  // One missing key is enough for the reader to throw; it does not fill in a default.
  broken.erase(Value("tmp_dir"));
  EXPECT_THROW(bootstrap_from_value(broken), ValueError);
}

TEST_F(GuardsTest, BootstrapInTwoPartsReadsAsTheWholeAndSkipsSettingsTheReaderHolds) {
  Bootstrap b = bootstrap_of_current_process();
  b.experiment_id = "e9";
  b.proctitle = "@t";
  const std::string pool = encode_payload(pool_part_value(b));
  const std::string settings = encode_payload(settings_part_value(b.settings, b.load_time));
  // The reference goes through a message with the same index, 2, so both sides of the comparison
  // below carry the same worker index.
  const std::string whole = core::py_repr(
      to_value(bootstrap_message_from_value(bootstrap_message(encode_payload(to_value(b)), 2)).bootstrap));
  const std::string other = encode_payload(Value("other"));
  // A reader that holds no settings and one that holds different ones must both get the full
  // settings. The cast gives both list elements one type, which the loop needs.
  for (const std::string* known : {static_cast<const std::string*>(nullptr), &other}) {
    const BootstrapMessage m =
        bootstrap_message_from_value(bootstrap_message(pool, 2, nullptr, nullptr, &settings), known);
    EXPECT_FALSE(m.settings_known);
    EXPECT_EQ(m.encoded_settings, settings);
    EXPECT_EQ(core::py_repr(to_value(m.bootstrap)), whole);
  }
  const BootstrapMessage again =
      bootstrap_message_from_value(bootstrap_message(pool, 2, nullptr, nullptr, &settings), &settings);
  EXPECT_TRUE(again.settings_known);
  EXPECT_FALSE(again.encoded_settings);
  // On a match the bootstrap arrives without settings, so the reader must go on with those it
  // holds; the title still comes from the pool part and the index from the message.
  EXPECT_FALSE(again.bootstrap.settings.has_settings());
  EXPECT_EQ(again.bootstrap.proctitle, "@t");
  EXPECT_EQ(again.bootstrap.worker_index, 2);
}

TEST_F(GuardsTest, SettingsPartIsEncodedAgainOnlyForNewSettingsOrLoadTimeValues) {
  config::LoadTimeSnapshot lt = config::load_time();
  const auto encoding = [](const config::LoadTimeSnapshot& l) {
    const std::shared_ptr<const config::Config> live = config::config().snapshot();
    const std::shared_ptr<const std::string> e = encoded_settings_part(live, l);
    EXPECT_EQ(*e, encode_payload(settings_part_value(*live, l)));
    return e;
  };
  const auto first = encoding(lt);
  // Equal pointers show that the earlier string was handed out again. Holding first keeps it
  // alive, so a new string cannot turn up at its address.
  EXPECT_EQ(encoding(lt).get(), first.get());
  set("debug_print", Value(true));
  const auto republished = encoding(lt);
  EXPECT_NE(*republished, *first);
  // Only this local copy changes and the settings stay as they are, so the load-time values alone
  // must force a new encoding.
  lt.stalled_time_ref += 1;
  EXPECT_NE(*encoding(lt), *republished);
}

}  // namespace
}  // namespace vennelcore::pools
