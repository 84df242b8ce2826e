// Gain shares per gene and the genes collection the scoring stage keeps.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/evolution/scoring/gene_gains.h"
#include "vennelcore/evolution/scoring/paths.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::evolution {
namespace {

namespace fs = std::filesystem;
using core::Value;
using utils::TuneLevel;

std::shared_ptr<genes::Gene> frequent(std::int64_t idx, const char* col, bool active = true) {
  core::ValueMap p{{Value("cat_cols"), Value::list({Value(col)})},
                   {Value("norm"), Value(false)},
                   {Value("random_state"), Value(42)},
                   {Value("output_features_to_drop"), Value::list()}};
  return std::make_shared<genes::Gene>(genes::gene_class("FrequentGene"), p, active, idx);
}

class GeneGainsTest : public test_support::EngineTest {
 protected:
  GeneGainsTest() : EngineTest("vz_evolution_gains_") {}
};

TEST_F(GeneGainsTest, SharesFollowTheIdsAnInteractionNames) {
  GainsView v;
  v.genes = {frequent(7, "a"), frequent(12, "b", false)};
  v.feature_names = {"7_a", "12_b"};
  v.importance = {{"7_a|12_b|7_a", 6.0}, {"99_x|7_a", 4.0}, {std::nullopt, 5.0}, {"plain", 1.0}};
  const auto shares = get_gains_per_gene(v);
  // Keyed by gene id, inactive genes included; an unknown id still counts.
  EXPECT_EQ(shares.at(7), (std::vector<double>{2.0, 2.0, 2.0}));
  EXPECT_EQ(shares.at(12), (std::vector<double>{2.0}));
  EXPECT_EQ(shares.count(99), 0u);

  // A run of digits longer than any id counts in n and names no gene.
  v.importance = {{"7_a|123456789012345678901234567890_z", 4.0}};
  EXPECT_EQ(get_gains_per_gene(v).at(7), (std::vector<double>{2.0}));

  v.feature_names.push_back("x_y");
  EXPECT_THROW(get_gains_per_gene(v), ValueError);
}

TEST_F(GeneGainsTest, EntriesAreMadeOnceAndGainsGrowPerCall) {
  const std::string tmp = path("cache");
  fs::create_directories(tmp);
  const auto g = frequent(1, "c1");
  for (std::int64_t f = 0; f < 2; ++f)
    storage::save_obj(Value::tuple({"frequent_transformer", g->to_value(), 0.25}),
                      cache_entry_paths(TuneLevel::LARGE, tmp, *g, f).info_path);
  GainsView v{.feature_names = {"1_c1"}, .genes = {g}, .importance = {{"1_c1", 3.0}}};
  auto c = save_genes_times_gains(tmp, TuneLevel::LARGE, 2, {v}, nullptr);
  c = save_genes_times_gains(tmp, TuneLevel::LARGE, 2, {v}, c);
  ASSERT_EQ(c->entries.size(), 2u);
  EXPECT_EQ(c->features_created, std::vector<std::string>{"1_c1"});
  const GeneCacheEntry& e = c->entries.front().second;
  EXPECT_DOUBLE_EQ(e.munge_time, 0.25);
  EXPECT_EQ(e.gainslist, (std::vector<std::vector<double>>{{3.0}, {3.0}}));
  EXPECT_EQ(g->info()["info_path"].size(), 2u);

  // At the tuning level the info file is read once and removed; a missing
  // one ends that gene's folds without an entry.
  const auto s = frequent(2, "c1");
  const std::string small0 = cache_entry_paths(TuneLevel::SMALL, tmp, *s, 0).info_path;
  storage::save_obj(Value::tuple({"d", s->to_value(), 0.5}), small0);
  GainsView w{.feature_names = {}, .genes = {s}, .importance = {}};
  auto c2 = save_genes_times_gains(tmp, TuneLevel::SMALL, 2, {w}, nullptr);
  EXPECT_EQ(c2->entries.size(), 1u);
  EXPECT_FALSE(fs::exists(small0));
  EXPECT_TRUE(c2->entries.front().second.gainslist.empty());
}

// An info file that cannot be deleted for another reason than being gone
// ends the call with that error, instead of passing as a missing file.
TEST_F(GeneGainsTest, AFailedDeletionOtherThanAMissingFileEndsTheCall) {
  const std::string tmp = path("cache");
  fs::create_directories(tmp);
  const auto g = frequent(1, "c1");
  const std::string info = cache_entry_paths(TuneLevel::SMALL, tmp, *g, 0).info_path;
  storage::save_obj(Value::tuple({"d", g->to_value(), 0.5}), info);
  // Deletion is refused: a read-only directory, or for root (whom file
  // modes do not stop) the immutable flag.
  const fs::path dir = fs::path(info).parent_path();
  int flags = 0;
  const int fd = ::open(info.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const bool immutable = ::geteuid() == 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         [&] {
                           int set = flags | FS_IMMUTABLE_FL;
                           return ::ioctl(fd, FS_IOC_SETFLAGS, &set) == 0;
                         }();
  if (!immutable) fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  GainsView v{.feature_names = {}, .genes = {g}, .importance = {}};
  const bool refused = ::unlink(info.c_str()) != 0;
  if (refused) {
    EXPECT_THROW(save_genes_times_gains(tmp, TuneLevel::SMALL, 1, {v}, nullptr), OSError);
  }
  if (immutable) ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  fs::permissions(dir, fs::perms::owner_all);
  if (!refused) GTEST_SKIP() << "this file system lets the file be deleted";
  EXPECT_TRUE(fs::exists(info));
}

// Names the collection holds stay where they are; new ones follow in the
// order the individuals name them, each once.
TEST_F(GeneGainsTest, CreatedFeaturesKeepTheirFirstPlace) {
  auto c = std::make_shared<GenesCollection>();
  c->features_created = {"2_b"};
  GainsView one{.feature_names = {"1_a", "2_b", "1_a"}, .genes = {}, .importance = {}};
  GainsView two{.feature_names = {"3_c", "1_a"}, .genes = {}, .importance = {}};
  c = save_genes_times_gains(path("cache"), TuneLevel::SMALL, 1, {one, two}, c);
  EXPECT_EQ(c->features_created, (std::vector<std::string>{"2_b", "1_a", "3_c"}));
}

// The info records are read ahead, yet taken in the loop's order: a gene two
// individuals share is read and removed once, and a damaged record raises
// in its turn, after the genes before it and before those after it.
TEST_F(GeneGainsTest, InfoRecordsAreTakenInTheLoopsOrder) {
  const std::string tmp = path("cache");
  fs::create_directories(tmp);
  auto info_path = [&](const genes::Gene& g) {
    return cache_entry_paths(TuneLevel::SMALL, tmp, g, 0).info_path;
  };
  const auto shared = frequent(1, "c1");
  storage::save_obj(Value::tuple({"d", shared->to_value(), 0.5}), info_path(*shared));
  GainsView one{.feature_names = {}, .genes = {shared}, .importance = {}};
  const auto c = save_genes_times_gains(tmp, TuneLevel::SMALL, 1, {one, one}, nullptr);
  EXPECT_EQ(c->entries.size(), 1u);
  EXPECT_FALSE(fs::exists(info_path(*shared)));

  const auto good = frequent(2, "c2"), damaged = frequent(3, "c3");
  for (const bool damaged_first : {false, true}) {
    SCOPED_TRACE(damaged_first ? "damaged first" : "damaged last");
    storage::save_obj(Value::tuple({"d", good->to_value(), 0.5}), info_path(*good));
    storage::write_file_replace(info_path(*damaged), "not an object file");
    GainsView g{.feature_names = {}, .genes = {good}, .importance = {}};
    GainsView d{.feature_names = {}, .genes = {damaged}, .importance = {}};
    const std::vector<GainsView> pop =
        damaged_first ? std::vector<GainsView>{d, g} : std::vector<GainsView>{g, d};
    EXPECT_THROW(save_genes_times_gains(tmp, TuneLevel::SMALL, 1, pop, nullptr), ValueError);
    EXPECT_EQ(fs::exists(info_path(*good)), damaged_first);
  }
}

// Entry paths are named again from the gene and the fold data as they are
// at each call: a gene whose shared column list changed in place, and a fold
// file rewritten between calls, get the paths of what they are now.
TEST_F(GeneGainsTest, PathsFollowAGeneChangedInPlaceAndRewrittenFoldData) {
  const std::string tmp = path("cache");
  fs::create_directories(tmp);
  const std::string fold0 = get_data_path(TuneLevel::LARGE, tmp, 0, std::nullopt, true);
  auto write_fold = [&](const std::string& bytes) {
    std::ofstream(fold0, std::ios::binary | std::ios::trunc) << bytes;
  };
  const auto g = frequent(1, "c1");
  // Records one call and returns the training paths it gave the gene.
  auto record = [&] {
    const CacheEntryPaths p = cache_entry_paths(TuneLevel::LARGE, tmp, *g, 0);
    storage::save_obj(Value::tuple({"d", g->to_value(), 0.5}), p.info_path);
    GainsView v{.feature_names = {"1_c1"}, .genes = {g}, .importance = {}};
    save_genes_times_gains(tmp, TuneLevel::LARGE, 1, {v}, nullptr);
    EXPECT_EQ(g->info()["info_path"].back(), p.info_path);
    EXPECT_EQ(g->info()["valid_X_path"].back(), p.valid_X_path);
    EXPECT_EQ(g->info()["feature_desc_path"].back(), p.feature_desc_path);
    return g->info()["train_X_path"].back();
  };
  write_fold("one");
  const std::string first = record();
  EXPECT_EQ(record(), first);
  Value cols = g->parameters().at(Value("cat_cols"));
  cols.as_list().push_back(Value("c2"));
  const std::string changed = record();
  EXPECT_NE(changed, first);
  write_fold("rewritten");
  const std::string rewritten = record();
  EXPECT_NE(rewritten, changed);
  EXPECT_EQ(g->info()["train_X_path"], (std::vector<std::string>{first, changed, rewritten}));
}

}  // namespace
}  // namespace vennelcore::evolution
