#include "vennelcore/evolution/union/feature_union.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "framekit/base/thread_pool.h"
#include "framekit/frame/frame.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/error_message.h"
#include "vennelcore/evolution/union/files.h"
#include "vennelcore/evolution/union/gene_output.h"
#include "vennelcore/evolution/union/gene_task.h"
#include "vennelcore/evolution/union/spill.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/pools/job_pools.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/transformers/base/trace.h"
#include "vennelcore/transformers/categorical/frequent.h"
#include "vennelcore/transformers/categorical/ohe.h"
#include "vennelcore/transformers/categorical/rare_category.h"
#include "vennelcore/transformers/categorical/target_encode.h"
#include "vennelcore/transformers/categorical/weight_of_evidence.h"
#include "vennelcore/transformers/numeric/filter.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::evolution::testing {

// A rare-category merge that, like every transformer a gene can name, keeps
// its output names and one description per output after fitting.
class DescribedRareCategory : public transformers::UnfreqCategoryReplaceTransformer {
 public:
  using UnfreqCategoryReplaceTransformer::UnfreqCategoryReplaceTransformer;
  DescribedRareCategory& fit(const framekit::Frame& X, const transformers::Target& y,
                             const transformers::FitParams& fit_params) override {
    UnfreqCategoryReplaceTransformer::fit(X, y, fit_params);
    output_feature_names_ = input_feature_names();
    f_desc_ = std::vector<std::string>(output_feature_names_->size(), "rare values merged");
    return *this;
  }
  template <class A>
  void serialize(A& ar, std::uint32_t) {
    ar(cereal::base_class<transformers::UnfreqCategoryReplaceTransformer>(this));
  }
};

// A union fitted inside a pool worker (its own pool nested in the worker's):
// returns the output's column count.
Value union_in_worker_task(const pools::TaskCall& call) {
  const std::int64_t n = call.args.at(0).as_int();
  std::vector<double> a(static_cast<size_t>(n)), y(static_cast<size_t>(n));
  std::vector<std::string> c(static_cast<size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    a[static_cast<size_t>(i)] = static_cast<double>(i);
    y[static_cast<size_t>(i)] = static_cast<double>(i % 2);
    c[static_cast<size_t>(i)] = i % 3 ? "u" : "v";
  }
  const framekit::Frame X{{"a", framekit::Column::from_vector(a)}, {"c", framekit::Column::from_strings(c)}};
  PipelineList genes = {
      {.action = "0",
       .trans = std::make_shared<transformers::FilterTransformer>(std::vector<std::string>{"a"}),
       .key = "f",
       .key2 = "f"},
      {.action = "1",
       .trans = std::make_shared<transformers::FrequentTransformer>(std::vector<std::string>{"c"}),
       .key = "q",
       .key2 = "q"},
  };
  MyFeatureUnion u(genes, "y");
  const framekit::Frame out =
      u.fit_transform(X, framekit::Column::from_vector(y), {{Value("max_workers"), Value(2)}});
  return Value(static_cast<std::int64_t>(out.ncols()));
}

inline constexpr pools::TaskEntry kUnionTestTasks[] = {
    VZ_TASK("union_in_worker_test", union_in_worker_task),
};

void register_union_test_tasks() {
  pools::register_tasks(kUnionTestTasks);
}

}  // namespace vennelcore::evolution::testing

VZ_REGISTER_TYPE(vennelcore::evolution::testing::DescribedRareCategory, "DescribedRareCategory")

namespace vennelcore::evolution {
namespace {

using framekit::Column;
using framekit::Frame;
using transformers::FitParams;

class UnionTest : public test_support::EngineTest {
 protected:
  UnionTest() : EngineTest("vz_union_") {}

  static Frame data(size_t n = 200, double shift = 0, size_t rotate = 0) {
    std::vector<double> a(n), b(n);
    std::vector<std::string> c(n);
    for (size_t i = 0; i < n; ++i) {
      a[i] = static_cast<double>(i % 17) * 0.37 + shift;
      b[i] = static_cast<double>(i % 5) - 2.0;
      c[i] = std::string(1, static_cast<char>('p' + (i + rotate) % 4));
    }
    return Frame{
        {"a", Column::from_vector(a)}, {"b", Column::from_vector(b)}, {"c", Column::from_strings(c)}};
  }
  static Column target(size_t n = 200) {
    std::vector<double> y(n);
    for (size_t i = 0; i < n; ++i) y[i] = static_cast<double>(i % 3);
    return Column::from_vector(y);
  }

  // Three genes: a pass-through, a rare-category merge and a frequency encoding.
  static PipelineList three_genes() {
    return {
        {.action = "0",
         .trans = std::make_shared<transformers::FilterTransformer>(std::vector<std::string>{"a", "b"}),
         .key = "Filter(['a', 'b'])",
         .key2 = "Filter(['a', 'b']) rs=1"},
        {.action = "1",
         .trans = std::make_shared<testing::DescribedRareCategory>(std::vector<std::string>{"c"}, 10),
         .key = "Rare(['c'])",
         .key2 = "Rare(['c']) rs=1"},
        {.action = "2",
         .trans = std::make_shared<transformers::FrequentTransformer>(std::vector<std::string>{"c"}),
         .key = "Freq(['c'])",
         .key2 = "Freq(['c']) rs=1"},
    };
  }

  // The three genes, a target encoding and a weight of evidence.
  static PipelineList five_genes() {
    PipelineList genes = three_genes();
    genes.push_back({.action = "3",
                     .trans = std::make_shared<transformers::CVTargetEncodeDT>(
                         transformers::TargetEncodeParams{.cat_cols = {"c"}}),
                     .key = "TE(['c'])",
                     .key2 = "TE(['c']) rs=42"});
    genes.push_back(
        {.action = "4",
         .trans = std::make_shared<transformers::WeightOfEvidenceTransformer>(std::vector<std::string>{"c"}),
         .key = "WoE(['c'])",
         .key2 = "WoE(['c']) rs=42"});
    return genes;
  }
  static Column binary_target(size_t n = 200) {
    std::vector<double> y(n);
    for (size_t i = 0; i < n; ++i) y[i] = (i % 4 == 0 || i % 7 == 0) ? 1.0 : 0.0;
    return Column::from_vector(y);
  }

  FitParams cached(const std::string& uuid) const {
    return FitParams{{Value("tmp_dir"), Value(dir_.string())}, {Value("data_uuid"), Value(uuid)}};
  }

  static std::vector<std::vector<framekit::Scalar>> rows(const Frame& f) { return f.to_list(); }
};

// Cache file names are built from these digests: they must be MD5's, as
// lowercase hexadecimal text.
TEST(Md5Hex, GivesTheDigestAsLowercaseHex) {
  struct Row {
    std::string_view text, hex;
  };
  for (const Row& r : {Row{.text = "", .hex = "d41d8cd98f00b204e9800998ecf8427e"},
                       Row{.text = "abc", .hex = "900150983cd24fb0d6963f7d28e17f72"},
                       Row{.text = "The quick brown fox jumps over the lazy dog",
                       .hex = "9e107d9d372bb6826bd81d3542a419d6"}}) {
    EXPECT_EQ(md5_hex(r.text), r.hex) << r.text;
  }
}

TEST_F(UnionTest, ThreeGenesGiveTheSameColumnsThroughBothPoolKinds) {
  const Frame X = data();
  const Column y = target();
  Frame out[2];
  std::vector<std::string> names[2];
  for (int in_process = 0; in_process < 2; ++in_process) {
    set("use_dummy_pool_final_munging", Value(in_process == 1));
    MyFeatureUnion u(three_genes(), "y");
    out[in_process] = u.fit_transform(X, y, {});
    EXPECT_EQ(u.last_run().in_process, in_process == 1);
    EXPECT_EQ(u.last_run().tasks, 2);
    EXPECT_EQ(u.last_run().filter_hits, 1);
    names[in_process] = u.output_feature_names();
    const Frame again = u.transform(X, std::nullopt, {});
    EXPECT_EQ(again.names(), out[in_process].names());
    EXPECT_EQ(rows(again), rows(out[in_process]));
    EXPECT_NE(u.feature_desc_map().find("0_a"), nullptr);
  }
  EXPECT_EQ(names[0], names[1]);
  ASSERT_EQ(out[0].names(), out[1].names());
  EXPECT_EQ(rows(out[0]), rows(out[1]));
  // Gene order, each column named after its gene.
  ASSERT_GE(out[0].ncols(), 4u);
  EXPECT_EQ(out[0].names()[0], "0_a");
  EXPECT_EQ(out[0].names()[1], "0_b");
  EXPECT_EQ(out[0].names()[2].substr(0, 2), "1_");
  EXPECT_EQ(out[0].names().back().substr(0, 2), "2_");
  EXPECT_EQ(out[0].nrows(), X.nrows());
  // With the cache off nothing of the runs is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().rfind("final-", 0), std::string::npos) << entry.path();
}

// A pass-through gene's dropped outputs join the union's own list once,
// however many runs reach the gene: a name listed twice would outlive the
// zero-feature fall-back, which takes the kept column off the list once.
TEST_F(UnionTest, AFiltersDroppedOutputsJoinTheUnionsListOnceOverManyRuns) {
  set("use_dummy_pool_final_munging", Value(true));
  const Frame X = data();
  const Column y = target();
  PipelineList genes = three_genes();
  genes[0].trans->set_output_features_to_drop(std::vector<std::string>{"0_b"});
  const auto drops = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"2_freq"});
  MyFeatureUnion u(std::move(genes), "y", -1, drops);
  const Frame fitted = u.fit_transform(X, y, {});
  const Frame applied = u.transform(X, std::nullopt, {});
  (void)u.transform(X, std::nullopt, {});
  EXPECT_EQ(*drops, (std::vector<std::string>{"2_freq", "0_b"}));
  for (const Frame* f : {&fitted, &applied}) {
    EXPECT_TRUE(f->has_column("0_a"));
    EXPECT_FALSE(f->has_column("0_b"));
  }
}

TEST_F(UnionTest, SecondIdenticalRunIsAllCacheHitsAndNewDataIsNot) {
  set("use_dummy_pool_final_munging", Value(true));
  const Frame X = data();
  const Column y = target();
  MyFeatureUnion first(three_genes(), "y");
  const Frame f1 = first.fit_transform(X, y, cached("d1"));
  EXPECT_EQ(first.last_run().cache_misses, 2);
  EXPECT_EQ(first.last_run().cache_hits, 0);

  MyFeatureUnion second(three_genes(), "y");
  const Frame f2 = second.fit_transform(X, y, cached("d1"));
  EXPECT_EQ(second.last_run().cache_hits, 2);
  EXPECT_EQ(second.last_run().cache_misses, 0);
  EXPECT_EQ(second.last_run().tasks, 0);
  EXPECT_EQ(f2.names(), f1.names());
  EXPECT_EQ(rows(f2), rows(f1));
  // The fitted pipelines came from the first run's files: transform works.
  EXPECT_EQ(rows(second.transform(X, std::nullopt, {})), rows(first.transform(X, std::nullopt, {})));

  // Other content under the same data identity is recomputed, not served.
  MyFeatureUnion third(three_genes(), "y");
  const Frame f3 = third.fit_transform(data(200, 0, 1), y, cached("d1"));
  EXPECT_EQ(third.last_run().cache_hits, 0);
  EXPECT_EQ(third.last_run().cache_misses, 2);
  EXPECT_NE(rows(f3), rows(f1));
  // A change in a column no cached gene reads keeps their entries valid.
  MyFeatureUnion fourth(three_genes(), "y");
  const Frame f4 = fourth.fit_transform(data(200, 5.0, 1), y, cached("d1"));
  EXPECT_EQ(fourth.last_run().cache_hits, 2);
  EXPECT_NE(rows(f4), rows(f3));
}

// Runs of other genes on the same data (the base learners of one ensemble
// share the data's identity) share one spill of the whole frame: with the
// cache on, a run finds it holding its frame and writes nothing; other
// content under the same identity is written again, and its genes are
// computed afresh.
TEST_F(UnionTest, RunsOnTheSameDataShareOneSpillOfTheWholeFrame) {
  const Column y = target();
  const auto inode = [](const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  for (const bool in_process : {true, false}) {
    SCOPED_TRACE(in_process);
    set("use_dummy_pool_final_munging", Value(in_process));
    const std::string uuid = in_process ? "s1" : "s2";
    const std::filesystem::path spill = x_spill_path(dir_, uuid, "fit_transform");
    EXPECT_EQ(spill.filename(), "Xtot_" + uuid + ".fit_transform.bin");
    MyFeatureUnion on_c(three_genes(), "y");
    on_c.fit_transform(data(), y, cached(uuid));
    const ino_t first = inode(spill);
    ASSERT_NE(first, ino_t{0});
    EXPECT_EQ(storage::open_dt(spill.string()).names(), (std::vector<std::string>{"a", "b", "c"}));
    MyFeatureUnion on_a(
        {{.action = "0",
          .trans = std::make_shared<transformers::FrequentTransformer>(std::vector<std::string>{"a"}),
          .key = "Freq(['a'])",
          .key2 = "Freq(['a']) rs=1"}},
        "y");
    on_a.fit_transform(data(), y, cached(uuid));
    EXPECT_EQ(inode(spill), first);
    std::size_t spills = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      spills += entry.path().filename().string().starts_with("Xtot_" + uuid + ".") ? 1 : 0;
    EXPECT_EQ(spills, 1u);
    MyFeatureUnion rotated(three_genes(), "y");
    rotated.fit_transform(data(200, 0, 1), y, cached(uuid));
    EXPECT_NE(inode(spill), first);
    EXPECT_EQ(rows(storage::open_dt(spill.string())), rows(data(200, 0, 1)));
    EXPECT_EQ(rotated.last_run().cache_misses, 2);
  }
}

// Two genomes holding the same genes under other ids, on the same data: the
// second's columns are named after its own ids, through fitting and
// applying alike, never served from the first's entries.
TEST_F(UnionTest, SameGenesUnderOtherIdsAreNotServedFromTheCache) {
  set("use_dummy_pool_final_munging", Value(true));
  const Frame X = data();
  const Column y = target();
  MyFeatureUnion first(three_genes(), "y");
  const Frame f1 = first.fit_transform(X, y, cached("ids"));
  first.transform(X, std::nullopt, cached("ids"));
  PipelineList renumbered = three_genes();
  renumbered[1].action = "5";
  renumbered[2].action = "6";
  MyFeatureUnion second(std::move(renumbered), "y");
  const Frame f2 = second.fit_transform(X, y, cached("ids"));
  EXPECT_EQ(second.last_run().cache_hits, 0);
  EXPECT_EQ(second.last_run().cache_misses, 2);
  const Frame t2 = second.transform(X, std::nullopt, cached("ids"));
  EXPECT_EQ(second.last_run().cache_hits, 0);
  ASSERT_EQ(f2.ncols(), f1.ncols());
  EXPECT_EQ(t2.names(), f2.names());
  EXPECT_EQ(rows(f2), rows(f1));
  for (const std::string& n : f2.names())
    EXPECT_TRUE(n.starts_with("0_") || n.starts_with("5_") || n.starts_with("6_")) << n;
}

// Each pool kind hands its files over its own way (files from workers, kept
// in memory as well in process): a cache filled by one serves the other.
TEST_F(UnionTest, CacheFilledThroughOnePoolKindServesTheOther) {
  const Frame X = data();
  const Column y = target();
  for (const bool first_in_process : {false, true}) {
    const std::string uuid = first_in_process ? "k1" : "k2";
    set("use_dummy_pool_final_munging", Value(first_in_process));
    MyFeatureUnion first(three_genes(), "y");
    const Frame f1 = first.fit_transform(X, y, cached(uuid));
    EXPECT_EQ(first.last_run().cache_misses, 2);
    set("use_dummy_pool_final_munging", Value(!first_in_process));
    MyFeatureUnion second(three_genes(), "y");
    const Frame f2 = second.fit_transform(X, y, cached(uuid));
    EXPECT_EQ(second.last_run().in_process, !first_in_process);
    EXPECT_EQ(second.last_run().cache_hits, 2);
    EXPECT_EQ(second.last_run().tasks, 0);
    EXPECT_EQ(f2.names(), f1.names());
    EXPECT_EQ(rows(f2), rows(f1));
    EXPECT_EQ(rows(second.transform(X, std::nullopt, {})), rows(f1));
  }
}

TEST_F(UnionTest, HalfWrittenCacheEntryIsAMiss) {
  set("use_dummy_pool_final_munging", Value(true));
  const Frame X = data();
  const Column y = target();
  MyFeatureUnion first(three_genes(), "y");
  first.fit_transform(X, y, cached("d2"));
  // A run that died after rewriting a gene's pipeline file leaves no mark.
  const auto files =
      gene_files(dir_, cache_uuid(true, "d2", gene_cache_key("1", "Rare(['c']) rs=1"), "fit_transform"));
  ASSERT_TRUE(std::filesystem::exists(files.done));
  std::filesystem::remove(files.done);
  MyFeatureUnion second(three_genes(), "y");
  second.fit_transform(X, y, cached("d2"));
  EXPECT_EQ(second.last_run().cache_hits, 1);
  EXPECT_EQ(second.last_run().cache_misses, 1);
}

// A gene's frame of another row count never joins the others: a short one
// would be padded with missing rows and a one-row one repeated, out of line
// with the input's rows. Here a self-consistent cache entry holds it.
TEST_F(UnionTest, AGenesFrameOfAnotherRowCountIsRefusedByName) {
  set("use_dummy_pool_final_munging", Value(true));
  const Frame X = data();
  const Column y = target();
  for (const std::int64_t kept : {199, 1}) {
    SCOPED_TRACE(kept);
    const std::string uuid = "rows" + std::to_string(kept);
    MyFeatureUnion first(three_genes(), "y");
    first.fit_transform(X, y, cached(uuid));
    const GeneFiles rare =
        gene_files(dir_, cache_uuid(true, uuid, gene_cache_key("1", "Rare(['c']) rs=1"), "fit_transform"));
    std::vector<std::int64_t> positions(static_cast<std::size_t>(kept));
    for (std::int64_t i = 0; i < kept; ++i) positions[static_cast<std::size_t>(i)] = i;
    const Frame cut = storage::open_dt(rare.dest.string()).rows(std::span<const std::int64_t>(positions));
    storage::write_dataframe(cut, rare.dest.string());
    std::ifstream mark_in(rare.done);
    std::string generation, key;
    std::getline(mark_in, generation);
    std::getline(mark_in, key);
    mark_in.close();
    mark_gene_done(rare, generation, key);
    MyFeatureUnion second(three_genes(), "y");
    try {
      second.fit_transform(X, y, cached(uuid));
      ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
      EXPECT_EQ(e.message(),
                "MyFeatureUnion: gene '1' gave " + std::to_string(kept) + " rows for 200 input rows");
    }
  }
}

// Flips one byte of a file in place (same size, same times otherwise).
void flip_byte(const std::filesystem::path& p, std::streamoff at) {
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(at);
  char c = 0;
  f.get(c);
  f.seekp(at);
  f.put(static_cast<char>(c ^ 0x5a));
}

// An entry is served only when it is the gene's own and intact: damaged,
// short or lost column data, another gene's munged file in its place, or
// another gene's whole entry (mark included) are computed again, and the
// next run hits.
TEST_F(UnionTest, DamagedOrForeignCacheEntriesAreComputedAgain) {
  namespace fs = std::filesystem;
  set("use_dummy_pool_final_munging", Value(true));
  const Frame X = data();
  const Column y = target();
  struct Case {
    const char* name;
    void (*spoil)(const GeneFiles& rare, const GeneFiles& freq);
  };
  const Case cases[] = {
      {"damaged column data", [](const GeneFiles& rare, const GeneFiles&) { flip_byte(rare.dest, 64 + 3); }},
      {"another gene's munged file",
       [](const GeneFiles& rare, const GeneFiles& freq) {
         fs::copy_file(freq.dest, rare.dest, fs::copy_options::overwrite_existing);
       }},
      {"another gene's whole entry",
       [](const GeneFiles& rare, const GeneFiles& freq) {
         for (const auto& [from, to] :
              {std::pair{freq.dest, rare.dest}, std::pair{freq.fdesc, rare.fdesc},
               std::pair{freq.pipeline, rare.pipeline}, std::pair{freq.done, rare.done}})
           fs::copy_file(from, to, fs::copy_options::overwrite_existing);
       }},
      {"damaged descriptions", [](const GeneFiles& rare, const GeneFiles&) { flip_byte(rare.fdesc, 20); }},
      // What a host crash can leave of files the cache never syncs: the
      // names in place, their data cut short or never written.
      {"munged file cut short",
       [](const GeneFiles& rare, const GeneFiles&) {
         fs::resize_file(rare.dest, fs::file_size(rare.dest) / 2);
       }},
      {"munged file's data never written",
       [](const GeneFiles& rare, const GeneFiles&) {
         const auto size = fs::file_size(rare.dest);
         fs::resize_file(rare.dest, 0);
         fs::resize_file(rare.dest, size);
       }},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string uuid = "spoil" + std::to_string(k++);
    MyFeatureUnion first(three_genes(), "y");
    const Frame f1 = first.fit_transform(X, y, cached(uuid));
    const GeneFiles rare =
        gene_files(dir_, cache_uuid(true, uuid, gene_cache_key("1", "Rare(['c']) rs=1"), "fit_transform"));
    const GeneFiles freq =
        gene_files(dir_, cache_uuid(true, uuid, gene_cache_key("2", "Freq(['c']) rs=1"), "fit_transform"));
    c.spoil(rare, freq);
    MyFeatureUnion second(three_genes(), "y");
    const Frame f2 = second.fit_transform(X, y, cached(uuid));
    EXPECT_EQ(second.last_run().cache_hits, 1);
    EXPECT_EQ(second.last_run().cache_misses, 1);
    EXPECT_EQ(f2.names(), f1.names());
    EXPECT_EQ(rows(f2), rows(f1));
    MyFeatureUnion third(three_genes(), "y");
    third.fit_transform(X, y, cached(uuid));
    EXPECT_EQ(third.last_run().cache_hits, 2);
  }
}

TEST_F(UnionTest, StoredUnionTransformsInAnotherObject) {
  set("use_dummy_pool_final_munging", Value(true));
  const Frame X = data();
  auto u = std::make_shared<MyFeatureUnion>(three_genes(), "y");
  const Frame fitted = u->fit_transform(X, target(), {});
  const std::string path = this->path("union.pickle");
  storage::save_obj(std::shared_ptr<transformers::FeatureUnion>(u), path);
  auto back = storage::load_obj<std::shared_ptr<transformers::FeatureUnion>>(path);
  ASSERT_TRUE(std::dynamic_pointer_cast<MyFeatureUnion>(back));
  const Frame applied = back->transform(X, std::nullopt, {});
  EXPECT_EQ(applied.names(), fitted.names());
  EXPECT_EQ(rows(applied), rows(fitted));
}

// A fitted union's transform in the caller's thread gives, bit for bit, the
// frame the genes' tasks give, call after call (the genes kept read), on
// rows of the fit and on one row with an unseen level and a missing one.
TEST_F(UnionTest, TransformInTheCallersThreadGivesTheFrameOfTheTasks) {
  set("use_dummy_pool_final_munging", Value(true));
  const PipelineList genes = five_genes();
  const Column y = binary_target();
  MyFeatureUnion u(genes, "y");
  u.fit_transform(data(), y, {});
  const Frame unseen{{"a", Column::from_vector(std::vector<double>{0.5, 1.5})},
                     {"b", Column::from_vector(std::vector<double>{1, -1})},
                     {"c", Column::from_strings(std::vector<std::optional<std::string>>{"z", std::nullopt})}};
  for (const Frame& X : {data(), data(1, 0.25, 2), unseen}) {
    u.set_transform_here(false);
    const Frame pooled = u.transform(X, std::nullopt, {});
    EXPECT_EQ(u.last_run().tasks, 4);
    EXPECT_EQ(u.last_run().here, 0);
    u.set_transform_here(true);
    for (int call = 0; call < 2; ++call) {
      const Frame here = u.transform(X, std::nullopt, {});
      EXPECT_EQ(u.last_run().tasks, 0);
      EXPECT_EQ(u.last_run().here, 4);
      EXPECT_EQ(u.last_run().filter_hits, 1);
      ASSERT_EQ(here.names(), pooled.names());
      EXPECT_EQ(storage::dumps_obj(here), storage::dumps_obj(pooled)) << X.nrows() << " rows, call " << call;
      EXPECT_EQ(u.output_feature_names(), pooled.names());
    }
  }
  // A new fit drops the genes kept from the last one.
  u.fit_transform(data(200, 1.0, 1), y, {});
  u.set_transform_here(false);
  const Frame pooled = u.transform(data(), std::nullopt, {});
  u.set_transform_here(true);
  EXPECT_EQ(storage::dumps_obj(u.transform(data(), std::nullopt, {})), storage::dumps_obj(pooled));
}

TEST_F(UnionTest, EachRowInTheCallersThreadIsThatRowOfAllRowsUnderEveryDropMode) {
  set("use_dummy_pool_final_munging", Value(true));
  const PipelineList genes = five_genes();
  const Column y = binary_target();
  const std::vector<std::string> all = MyFeatureUnion(genes, "y").fit_transform(data(), y, {}).names();
  ASSERT_GE(all.size(), 4u);
  // A union-level drop list naming one of the genes' outputs and a name none gives.
  const DropList drops =
      std::make_shared<std::vector<std::string>>(std::vector<std::string>{all[2], "9_none"});
  MyFeatureUnion u(genes, "y", -1, drops);
  u.fit_transform(data(), y, {});
  const Frame X = data(12, 0.25, 1);
  for (const std::optional<std::int64_t> drop_type :
       {std::optional<std::int64_t>(), std::optional<std::int64_t>(0), std::optional<std::int64_t>(1),
        std::optional<std::int64_t>(2)}) {
    SCOPED_TRACE(drop_type ? std::to_string(*drop_type) : "none");
    u.set_transform_here(false);
    const Frame pooled = u.fit_transform_or_transform("transform", X, std::nullopt, drop_type);
    u.set_transform_here(true);
    const Frame here = u.fit_transform_or_transform("transform", X, std::nullopt, drop_type);
    // The drop mode that prunes the genes' own lists runs as tasks.
    EXPECT_EQ(u.last_run().here, drop_type == 2 ? 0 : 4);
    ASSERT_EQ(here.names(), pooled.names());
    EXPECT_EQ(std::count(here.names().begin(), here.names().end(), all[2]), drop_type == 0 ? 1 : 0);
    EXPECT_EQ(storage::dumps_obj(here), storage::dumps_obj(pooled));
    for (std::int64_t r = 0; r < static_cast<std::int64_t>(X.nrows()); ++r) {
      const std::vector<std::int64_t> one{r};
      const Frame row = u.fit_transform_or_transform("transform", X.rows(one), std::nullopt, drop_type);
      EXPECT_EQ(storage::dumps_obj(row), storage::dumps_obj(here.rows(one))) << "row " << r;
    }
  }
}

TEST_F(UnionTest, InputGivenAsAFileStaysTheCallers) {
  set("use_dummy_pool_final_munging", Value(true));
  const std::string p = path("input.bin");
  storage::write_dataframe(data(), p);
  MyFeatureUnion u(three_genes(), "y");
  const Frame f = u.fit_transform(UnionInput(std::filesystem::path(p)), target(), {});
  EXPECT_EQ(f.nrows(), 200u);
  EXPECT_TRUE(std::filesystem::exists(p));
  // With the cache on, entries follow the file's content: the same file is
  // served, the file rewritten with another column the genes read is not.
  for (const auto& [rotate, hits] : {std::pair<size_t, int>{0, 0}, {0, 2}, {1, 0}}) {
    storage::write_dataframe(data(200, 0, rotate), p);
    MyFeatureUnion v(three_genes(), "y");
    v.fit_transform(UnionInput(std::filesystem::path(p)), target(), cached("file"));
    EXPECT_EQ(v.last_run().cache_hits, hits) << rotate;
  }
}

TEST_F(UnionTest, RefusesBadInput) {
  set("use_dummy_pool_final_munging", Value(true));
  MyFeatureUnion u(three_genes(), "y");
  struct Case {
    Frame X;
    transformers::Target y;
    std::string message;
  };
  const Case cases[] = {
      {.X = Frame(), .y = target(0), .message = "No rows during fit_transform_or_transform"},
      {.X = data().select(std::vector<std::string>{}),
       .y = target(),
       .message = "No columns during fit_transform_or_transform"},
      {.X = data(),
       .y = Column::from_strings(std::vector<std::string>(200, "x")),
       .message = "response must be numeric in MyFeatureUnion"},
      {.X = data(), .y = std::nullopt, .message = "response must be numeric in MyFeatureUnion"},
  };
  for (const Case& c : cases) {
    try {
      u.fit_transform_or_transform("fit_transform", c.X, c.y);
      ADD_FAILURE() << c.message;
    } catch (const AssertionError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
  // A union of no genes is refused when it is made, by the check of its
  // first entry; a union that has none left fails each fitting trial.
  EXPECT_EQ(test_support::message_of<IndexError>([] { MyFeatureUnion({}, "y"); }), "list index out of range");
}

// A directory given as None names no folder: the run fails at the first
// file it would write there, leaving none, whether fitting or applying.
TEST_F(UnionTest, ADirectoryOfNoneFailsTheRunBeforeAnyFile) {
  set("use_dummy_pool_final_munging", Value(true));
  set("enable_cache_final_pipeline", Value(true));
  MyFeatureUnion u(three_genes(), "y");
  const FitParams none_dir{{Value("tmp_dir"), Value()}, {Value("data_uuid"), Value("n1")}};
  const std::string message = "expected str, bytes or os.PathLike object, not NoneType";
  EXPECT_EQ(test_support::message_of<TypeError>(
                [&] { u.fit_transform_or_transform("fit_transform", data(), target(), std::nullopt, none_dir); }),
            message);
  u.fit_transform(data(), target());
  EXPECT_EQ(test_support::message_of<TypeError>(
                [&] { u.fit_transform_or_transform("transform", data(), std::nullopt, std::nullopt, none_dir); }),
            message);
  for (const std::filesystem::path& d : {std::filesystem::path(config::load_time().temporary_files_path), dir_}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(d, ec))
      EXPECT_EQ(entry.path().filename().string().find("n1"), std::string::npos) << entry.path();
  }
}

// The callers' count divides the host's threads: none is a division by
// zero before any trial, a negative count leaves one thread and runs.
TEST_F(UnionTest, CallersCountOfZeroDividesByZeroAndANegativeOneRuns) {
  set("use_dummy_pool_final_munging", Value(true));
  MyFeatureUnion u(three_genes(), "y");
  EXPECT_EQ(test_support::message_of<ZeroDivisionError>([&] {
              u.fit_transform(data(), target(), {{Value("max_workers"), Value(0)}});
            }),
            "division by zero");
  EXPECT_EQ(u.fit_transform(data(), target(), {{Value("max_workers"), Value(-3)}}).nrows(), 200u);
}

TEST_F(UnionTest, ClassificationAndCapabilityQueries) {
  MyFeatureUnion u(three_genes(), "y", -1, {}, {false, true, false}, {});
  EXPECT_EQ(u.get_is_tf("transform"), std::vector<bool>(3, false));
  EXPECT_EQ(u.num_nontf(), 3);
  EXPECT_FALSE(u.contains_tf_transformers());
  EXPECT_FALSE(u.contains_gpu_transformers());
  EXPECT_TRUE(u.contains_text_transformers());
  EXPECT_FALSE(u.contains_cnn_transformers());
  EXPECT_FALSE(u.num_vexo().has_value());
  u.can_make_vexo();
  EXPECT_EQ(*u.num_vexo() + *u.num_nonvexo(), 3);
  EXPECT_TRUE(u.output_feature_names().empty());
  EXPECT_EQ(u.class_name(), "MyFeatureUnion");
  EXPECT_TRUE(u.flags().vexo);
}

// Applying a union that was never fitted fails at its first gene that needs
// a task (the filter gene before it is answered), rather than running the
// genes' unfitted transformers.
// The export walks the genes in run order, names each column as a run does,
// and starts from the stored fitted state every time.
TEST_F(UnionTest, ExportNamesColumnsAsARunInGeneOrder) {
  set("use_dummy_pool_final_munging", Value(true));
  MyFeatureUnion unfitted(three_genes(), "y");
  vexo::VexoWriter none;
  EXPECT_THROW(unfitted.write_to_vexo(none, vexo::VexoFrame{}), ValueError);
  EXPECT_TRUE(none.ops().empty());

  PipelineList genes = three_genes();
  std::swap(genes[0], genes[2]);  // a gene's id, not its slot, names its columns
  MyFeatureUnion u(genes, "y");
  const Frame out = u.fit_transform(data(), target(), {});
  const vexo::VexoFrame iframe{vexo::VexoColumn("a", "float64"), vexo::VexoColumn("b", "float64"),
                               vexo::VexoColumn("c", "str")};
  std::vector<std::string> names[2];
  std::size_t ops[2];
  for (int i = 0; i < 2; ++i) {
    vexo::VexoWriter w;
    names[i] = u.write_to_vexo(w, iframe).names();
    ops[i] = w.ops().size();
  }
  EXPECT_EQ(names[0], out.names());
  EXPECT_EQ(names[1], names[0]);
  EXPECT_EQ(ops[1], ops[0]);
  EXPECT_EQ(iframe.names(), (std::vector<std::string>{"a", "b", "c"}));
}

// One gene's output: prefixed names, the drop list removing columns and
// descriptions once each (drop mode 0 keeps all), descriptions only while
// fitting, paired by position and merged in place.
TEST_F(UnionTest, GeneOutputIsPrefixedDroppedAndDescribed) {
  const Frame abc = data().select({"a", "b", "c"});
  struct Case {
    const char* what;
    std::optional<std::int64_t> drop_type;
    std::string operation;
    std::vector<std::string> drops;
    std::vector<std::string> cols, descs;
  };
  const std::vector<Case> cases = {
      {"drop 3_b",
       std::nullopt,
       "fit_transform",
       {"3_b", "3_b", "9_a", "3_z"},
       {"3_a", "3_c"},
       {"3_a", "3_c"}},
      {"mode 0 keeps all", 0, "fit_transform", {"3_b"}, {"3_a", "3_b", "3_c"}, {"3_a", "3_b", "3_c"}},
      {"mode 2 drops", 2, "fit_transform", {"3_b"}, {"3_a", "3_c"}, {"3_a", "3_c"}},
      {"transform drops, adds no description", std::nullopt, "transform", {"3_b"}, {"3_a", "3_c"}, {}},
  };
  for (const Case& c : cases) {
    const auto [out, names] = genify_fix_X_munged(c.operation, "3", c.drop_type, abc, c.drops);
    EXPECT_EQ(out.names(), c.cols) << c.what;
    EXPECT_EQ(names, (std::vector<std::string>{"3_a", "3_b", "3_c"})) << c.what;
    transformers::FilterTransformer t({"a", "b", "c"});
    transformers::DescMap desc;
    set_feature_desc(c.operation, t, names, desc, c.drop_type, c.drops);
    std::vector<std::string> keys;
    for (const auto& [k, v] : desc) keys.push_back(k);
    EXPECT_EQ(keys, c.descs) << c.what;
  }
  // Pairing by position ends with the shorter list; a later gene's entries
  // follow, and a name already present takes the new text in its place.
  transformers::FilterTransformer ab({"a", "b"}), xy({"x", "y"});
  transformers::DescMap desc;
  desc.set("7_x", "old");
  set_feature_desc("fit_transform", ab, {"3_a"}, desc, std::nullopt, {});
  set_feature_desc("fit_transform", xy, {"7_x", "7_y", "7_z"}, desc, std::nullopt, {});
  std::vector<std::pair<std::string, std::string>> items(desc.begin(), desc.end());
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].first, "7_x");
  EXPECT_NE(items[0].second, "old");
  EXPECT_EQ(items[1].first, "3_a");
  EXPECT_EQ(items[2].first, "7_y");
  const auto [none, no_names] = genify_fix_X_munged("fit_transform", "3", std::nullopt, Frame(), {"3_a"});
  EXPECT_EQ(none.ncols(), 0u);
  EXPECT_TRUE(no_names.empty());
}

// A transformer whose descriptions cannot be read fails the fit through
// the caller, and the union's map is left as it was; applying it reads none.
TEST_F(UnionTest, ADescriptionLookupFailureReachesTheCaller) {
  transformers::UnfreqCategoryReplaceTransformer no_names(std::vector<std::string>{"c"}, 10);
  no_names.fit(data(), std::nullopt, {});
  transformers::DescMap desc;
  desc.set("0_a", "kept");
  EXPECT_THROW(set_feature_desc("fit_transform", no_names, {"1_c"}, desc, std::nullopt, {}), TypeError);
  ASSERT_EQ(desc.size(), 1u);
  EXPECT_EQ(*desc.find("0_a"), "kept");
  EXPECT_NO_THROW(set_feature_desc("transform", no_names, {"1_c"}, desc, std::nullopt, {}));
}

TEST_F(UnionTest, TransformOfANeverFittedUnionFails) {
  MyFeatureUnion u(three_genes(), "y");
  try {
    u.transform(data(), std::nullopt, {});
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message(), "MyFeatureUnion was never fitted: fit_transform it before transform");
  }
  EXPECT_FALSE(u.fitted_transformers());
}

// Applying a network or GPU gene first sets up the CPU-only session;
// fitting one, or applying any other gene, leaves the session alone.
TEST_F(UnionTest, GeneTaskSetsUpTheCpuSessionOnlyToApplyANetworkGene) {
  set("debug_print", Value(true));
  set("use_dummy_pool", Value(true));  // the set-up then stops after its first line
  write_run_frame(data(), path("X.bin"), RunFileKind::durable);
  write_run_object(PipelineList{three_genes()[2]}, path("pipe.bin"));
  auto session_set_up = [&](const std::string& op, bool tf) {
    const GeneTaskArgs a{.operation = op,
                         .trans_type_tf = tf,
                         .drop_type = std::nullopt,
                         .pipeline_path = path("pipe.bin"),
                         .X_path = path("X.bin"),
                         .y_path = std::nullopt,
                         .dest_path = path("dest.bin"),
                         .trans_feature_desc_path = path("desc.bin"),
                         .target = "y"};
    ValueMap kwargs;
    ::testing::internal::CaptureStdout();
    fit_transform_subprocess(a, kwargs);
    return ::testing::internal::GetCapturedStdout().find("Creating tf cpu session: pid = ") !=
           std::string::npos;
  };
  EXPECT_FALSE(session_set_up("fit_transform", true));
  EXPECT_TRUE(session_set_up("transform", true));
  EXPECT_FALSE(session_set_up("transform", false));
}

TEST_F(UnionTest, AGeneTaskTakesItsShareCappedByTheCountInForceAndRaisedToTheFloor) {
  const int before = framekit::get_nthreads();
  struct Case {
    int in_force, share, floor, want;
  } cases[] = {
      {.in_force = 16, .share = 2, .floor = 1, .want = 2},
      {.in_force = 16, .share = 2, .floor = 4, .want = 4},
      {.in_force = 1, .share = 6, .floor = 1, .want = 1},
      // The floor may pass the whole allowance.
      {.in_force = 2, .share = 1, .floor = 8, .want = 8},
  };
  for (const Case& c : cases) {
    framekit::set_nthreads(c.in_force);
    set("min_dt_threads_final_munging", Value(c.floor));
    EXPECT_EQ(gene_task_threads(c.share), c.want) << c.in_force << " " << c.share << " " << c.floor;
  }
  framekit::set_nthreads(before);
}

// A call takes the host's allowance divided by the callers' count, never
// more than the count in force, raised to the floor (which may pass the
// count in force); the count is back when the call ends.
TEST_F(UnionTest, ACallTakesItsShareOfTheAllowanceCappedByTheCountInForceAndRaisedToTheFloor) {
  set("use_dummy_pool_final_munging", Value(true));
  set("debug_print", Value(true));
  set("max_cores", Value(8));
  if (host::max_threads() != 8) GTEST_SKIP() << "needs 8 threads, the host allows " << host::max_threads();
  const int before = framekit::get_nthreads();
  struct Case {
    int in_force;
    std::int64_t max_workers;
    int floor, want;
  } cases[] = {
      {.in_force = 4, .max_workers = 1, .floor = 1, .want = 4},
      {.in_force = 4, .max_workers = 4, .floor = 1, .want = 2},
      {.in_force = 4, .max_workers = 4, .floor = 6, .want = 6},
      {.in_force = 8, .max_workers = 3, .floor = 1, .want = 2},
      {.in_force = 4, .max_workers = 20, .floor = 1, .want = 1},
  };
  for (const Case& c : cases) {
    framekit::set_nthreads(c.in_force);
    set("min_dt_threads_final_munging", Value(c.floor));
    MyFeatureUnion u(three_genes(), "y");
    ::testing::internal::CaptureStdout();
    u.fit_transform(data(), target(), {{Value("max_workers"), Value(c.max_workers)}});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("framekit uses " + std::to_string(c.want) + " threads in fit_transform"), std::string::npos)
        << c.in_force << " " << c.max_workers << " " << c.floor << "\n" << out.substr(0, 400);
    EXPECT_EQ(framekit::get_nthreads(), c.in_force);
  }
  framekit::set_nthreads(before);
}

// A spilled frame that holds the target column: a gene naming no input
// but the target reads every other column, never the target, so the target
// cannot come out as a feature.
TEST_F(UnionTest, AGeneNamingOnlyTheTargetNeverReadsIt) {
  Frame X = data();
  X.set_column("y", target());
  write_run_frame(X, path("Xy.bin"), RunFileKind::durable);
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
  };
  for (const Case& c : {Case{.name = "only the target", .inputs = {"y"}},
                        Case{.name = "the target twice", .inputs = {"y", "y"}}}) {
    write_run_object(PipelineList{{.action = "0",
                                   .trans = std::make_shared<transformers::FilterTransformer>(c.inputs),
                                   .key = "f",
                                   .key2 = "f"}},
                     path("pipe_y.bin"));
    std::filesystem::remove(path("dest_y.bin"));
    const GeneTaskArgs a{.operation = "fit_transform",
                         .trans_type_tf = false,
                         .drop_type = std::nullopt,
                         .pipeline_path = path("pipe_y.bin"),
                         .X_path = path("Xy.bin"),
                         .y_path = std::nullopt,
                         .dest_path = path("dest_y.bin"),
                         .trans_feature_desc_path = path("desc_y.bin"),
                         .target = "y"};
    ValueMap kwargs;
    // The gene's own column is not in what it reads: the gene fails, and
    // leaves no output.
    EXPECT_ANY_THROW(fit_transform_subprocess(a, kwargs)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path("dest_y.bin"))) << c.name;
  }
}

TEST(TransInfoAssign, FilesRowsUnderTheirKeys) {
  Value out = Value::dict();
  trans_info_assign(out, Value::list({Value::list({"k1", "3", "fit_transform", 1.5, 2.0}),
                                      Value::list({"k2", "4", "fit_transform", 0.5, 0})}));
  trans_info_assign(out, Value::list({Value::list({"k1", "5", "transform", 0.25, 0.3})}));
  trans_info_assign(out, Value::list());
  const ValueMap& m = out.as_dict();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.at("k1"), Value::list({"5", "transform", 0.25, 0.3}));
  EXPECT_EQ(m.at("k2"), Value::list({"4", "fit_transform", 0.5, 0}));
}

TEST_F(UnionTest, RetriesThenRaisesTheLastFailure) {
  set("use_dummy_pool_final_munging", Value(true));
  set("onetask_trials", Value(2));
  // A gene reading a column the frame lacks fails in every trial.
  PipelineList genes = three_genes();
  genes[1].trans = std::make_shared<transformers::FrequentTransformer>(std::vector<std::string>{"zz"});
  MyFeatureUnion u(genes, "y");
  EXPECT_ANY_THROW(u.fit_transform(data(), target(), {}));
  // No trials configured still runs once instead of reporting success.
  set("onetask_trials", Value(0));
  MyFeatureUnion ok(three_genes(), "y");
  EXPECT_GT(ok.fit_transform(data(), target(), {}).ncols(), 0u);
}

// The run's call takes y, to_pandas and drop_type by name: the same name
// among the caller's keywords fails every trial with the call's argument
// error, in both operations.
TEST_F(UnionTest, KeywordsThatRepeatTheRunsNamedArgumentsFailTheCall) {
  set("use_dummy_pool_final_munging", Value(true));
  set("onetask_trials", Value(2));
  MyFeatureUnion fitted(three_genes(), "y");
  fitted.fit_transform(data(), target(), {});
  for (const char* key : {"y", "to_pandas", "drop_type"}) {
    MyFeatureUnion u(three_genes(), "y");
    const std::string want =
        std::string("fit_transform_or_transform() got multiple values for keyword argument '") + key + "'";
    try {
      u.fit_transform(data(), target(), {{"max_workers", Value(1)}, {key, Value(0)}});
      ADD_FAILURE() << key;
    } catch (const TypeError& e) {
      EXPECT_EQ(std::string(e.what()), want);
    }
    EXPECT_THROW(fitted.transform(data(), std::nullopt, {{key, Value(0)}}), TypeError) << key;
  }
}

// A run is traced as the union's fit_transform_or_transform, around the
// genes' own traced fits, with the call's keywords; the caller's title comes
// back after it returns.
TEST_F(UnionTest, ARunIsTracedAsTheUnionsCallAroundItsGenes) {
  set("use_dummy_pool_final_munging", Value(true));
  const std::string before = system::get_proctitle();
  std::vector<std::string> calls;
  int depth = 0;
  transformers::set_trans_trace_runner([&](std::string_view cls, std::string_view method,
                                           const transformers::TracedFields&,
                                           const transformers::TraceBody& body) {
    calls.push_back(std::string(depth, '>') + std::string(cls) + "." + std::string(method));
    ++depth;
    body();
    --depth;
  });
  MyFeatureUnion u(three_genes(), "y");
  u.fit_transform(data(), target(), {});
  transformers::set_trans_trace_runner(nullptr);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "MyFeatureUnion.fit_transform_or_transform");
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c[0] != '>'; }), 1);
  EXPECT_GT(calls.size(), 1u);  // the genes' fits run inside it

  // Through process control: the title is back after a run; a failed run
  // leaves the union's mark, made from the call's "proctitle".
  u.fit_transform(data(), target(), {});
  EXPECT_EQ(system::get_proctitle(), before);
  set("onetask_trials", Value(1));
  PipelineList failing = three_genes();
  failing[1].trans = std::make_shared<transformers::FrequentTransformer>(std::vector<std::string>{"zz"});
  MyFeatureUnion bad(failing, "y");
  EXPECT_ANY_THROW(bad.fit_transform(data(), target(), {{"proctitle", Value("caller")}}));
  const std::string after = system::get_proctitle();
  system::set_proctitle(before);
  EXPECT_EQ(after.rfind("caller|FT_MyFeatureUnion_", 0), 0u) << after;
  EXPECT_TRUE(after.ends_with("-exception")) << after;
}

TEST_F(UnionTest, ZeroFeaturesFallBackToTheFirstGene) {
  set("use_dummy_pool_final_munging", Value(true));
  auto drops = std::make_shared<std::vector<std::string>>();
  // Both genes drop every output they have.
  PipelineList genes = {
      {.action = "0",
       .trans = std::make_shared<transformers::FilterTransformer>(std::vector<std::string>{"a", "b"},
                                                                  std::vector<std::string>{"0_a", "0_b"}),
       .key = "f0",
       .key2 = "f0"},
      {.action = "1",
       .trans = std::make_shared<transformers::FilterTransformer>(std::vector<std::string>{"b"},
                                                                  std::vector<std::string>{"1_b"}),
       .key = "f1",
       .key2 = "f1"},
  };
  MyFeatureUnion u(genes, "y", -1, drops);
  const Frame f = u.fit_transform(data(), target(), {});
  EXPECT_EQ(u.drop_type(), 0);
  EXPECT_EQ(u.transformer_list().size(), 1u);
  ASSERT_EQ(f.ncols(), 1u);
  EXPECT_EQ(f.names()[0], "0_a");
  EXPECT_EQ(u.output_feature_names(), f.names());
  // The builder's list is the union's: the kept feature left it, and the
  // rerun added nothing twice.
  EXPECT_EQ(*drops, (std::vector<std::string>{"0_b", "1_b"}));
  EXPECT_EQ(*u.transformer_list()[0].trans->output_features_to_drop(), std::vector<std::string>{"0_b"});
  EXPECT_EQ(u.transform(data(), std::nullopt, {}).ncols(), 1u);
}

// A first gene that knows its output names only once it has transformed
// has none to give in the calling process: the recovery fails that trial,
// which is retried with nothing dropped, the genes and drop lists as they
// were and the result cut to its first column.
TEST_F(UnionTest, ARecoveryThatCannotAskTheFirstGenesNamesFailsItsTrial) {
  set("use_dummy_pool_final_munging", Value(true));
  transformers::OHETransformer probe(std::vector<std::string>{"c"});
  auto drops = std::make_shared<std::vector<std::string>>();
  const Frame encoded = probe.fit_transform(data().select(std::vector<std::string>{"c"}), target());
  for (const std::string& n : encoded.names()) drops->push_back("0_" + n);
  drops->push_back("1_b");
  const std::vector<std::string> all_drops = *drops;
  auto genes = [] {
    return PipelineList{
        {.action = "0", .trans = std::make_shared<transformers::OHETransformer>(std::vector<std::string>{"c"}),
         .key = "o0", .key2 = "o0"},
        {.action = "1",
         .trans = std::make_shared<transformers::FilterTransformer>(std::vector<std::string>{"b"}),
         .key = "f1", .key2 = "f1"},
    };
  };
  set("onetask_trials", Value(1));
  MyFeatureUnion once(genes(), "y", -1, drops);
  EXPECT_THROW(once.fit_transform(data(), target(), {}), AttributeError);

  set("onetask_trials", Value(2));
  MyFeatureUnion twice(genes(), "y", -1, drops);
  const Frame f = twice.fit_transform(data(), target(), {});
  EXPECT_EQ(twice.drop_type(), 0);
  EXPECT_EQ(twice.transformer_list().size(), 2u);
  EXPECT_EQ(*drops, all_drops);
  ASSERT_EQ(f.ncols(), 1u);
  EXPECT_EQ(f.names()[0], all_drops[0]);
}

TEST_F(UnionTest, TimingLogDuplicateNamesAndInjectedCrashInProcess) {
  set("use_dummy_pool_final_munging", Value(true));
  set("write_trans_timings", Value(true));
  // A crash is never injected into the calling process.
  set("prob_segfault_final_pipeline", Value(1.0));
  MyFeatureUnion u(three_genes(), "y");
  u.fit_transform(data(), target(), cached("t1"));
  std::ifstream log(dir_ / "t1_fit_transformtrans_timings.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "TIMING pipeline fit_transform");
  EXPECT_EQ(lines[1].rfind("operation:   fit_transform action:     1 duration: ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(" key: Rare(['c'])"), std::string::npos);

  // A log that cannot be opened fails the run with the system's error.
  std::filesystem::create_directories(dir_ / "t3_fit_transformtrans_timings.txt");
  MyFeatureUnion blocked(three_genes(), "y");
  const std::string why =
      test_support::message_of<OSError>([&] { blocked.fit_transform(data(), target(), cached("t3")); });
  EXPECT_EQ(why.rfind("[Errno 21] ", 0), 0u) << why;

  // Two genes under one id make the same column: refused under hard_asserts.
  set("hard_asserts", Value(true));
  PipelineList twice = three_genes();
  twice[2] = twice[1];
  twice[2].key2 = "other";
  MyFeatureUnion dup(twice, "y");
  try {
    dup.fit_transform(data(), target(), {});
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_EQ(e.message().rfind("feature '1_", 0), 0u) << e.message();
    EXPECT_NE(e.message().find("' was created more than once during fit_transform"), std::string::npos);
  }
}

// A run given no directory works in the temporary files' folder: its
// timing log stays there after the run, for a transform in the caller's
// thread too, while its spill and gene files go.
TEST_F(UnionTest, TimingLogOfARunWithoutADirectoryStays) {
  set("use_dummy_pool_final_munging", Value(true));
  set("write_trans_timings", Value(true));
  MyFeatureUnion u(three_genes(), "y");
  const FitParams params{{Value("data_uuid"), Value("t2")}};
  u.fit_transform(data(), target(), params);
  u.transform(data(), std::nullopt, params);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_))
    if (e.is_regular_file() && e.path().filename().string().find("t2") != std::string::npos)
      left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{"t2_fit_transformtrans_timings.txt", "t2_transformtrans_timings.txt"}));
  std::ifstream log(dir_ / "t2_transformtrans_timings.txt");
  std::string header;
  std::getline(log, header);
  EXPECT_EQ(header, "TIMING pipeline transform");
}

// A call with a context makes the experiment's logger before its trials,
// whether or not a trial fails.
TEST_F(UnionTest, ACallWithAContextMakesTheExperimentLoggerFirst) {
  set("use_dummy_pool_final_munging", Value(true));
  const std::string id = "unionlog" + std::to_string(::getpid());
  auto context = system::RundriverRuntimeContext::make(dir_.string(), id, dir_.string());
  ASSERT_TRUE(logging::get_logger(id)->handlers().empty());
  MyFeatureUnion u(three_genes(), "y", -1, {}, {}, {}, 1234, context);
  u.fit_transform(data(), target(), {});
  EXPECT_FALSE(logging::get_logger(id)->handlers().empty());
}

TEST_F(UnionTest, RunsInsideAPoolWorker) {
  std::int64_t ncols = 0;
  auto pool = pools::small_job_pool(
      {.max_workers = 2,
       .processor = {.name = "take", .fn = [&](Value, const Value& r) { ncols = r.as_int(); }},
       .num_tasks = 1,
       .shutdown = true,
       .terminate = true,
       .kill = true});
  pool->submit_tryget(
      {.function = "union_in_worker_test", .out = Value::dict(), .args = Value::tuple({Value(50)})});
  pool->finish();
  EXPECT_EQ(ncols, 2);
}

// A gene reads its input names without the target, each once, sorted:
// whether they come sorted already or not.
TEST(GeneInputColumns, SortedDistinctWithoutTheTarget) {
  const struct {
    std::vector<std::string> names;
    std::optional<std::string> target;
    std::vector<std::string> want;
  } cases[] = {
      {.names = {"a", "b", "c"}, .target = std::nullopt, .want = {"a", "b", "c"}},
      {.names = {"c", "a", "b"}, .target = std::nullopt, .want = {"a", "b", "c"}},
      {.names = {"a", "b", "b", "c"}, .target = std::nullopt, .want = {"a", "b", "c"}},
      {.names = {"b", "a", "b"}, .target = "y", .want = {"a", "b"}},
      {.names = {"a", "y", "z"}, .target = "y", .want = {"a", "z"}},
      {.names = {"y"}, .target = "y", .want = {}},
  };
  for (const auto& c : cases) {
    const transformers::FilterTransformer t(c.names);
    EXPECT_EQ(gene_input_columns(t, c.target), c.want) << c.names.size() << " " << c.target.value_or("-");
  }
}

}  // namespace
}  // namespace vennelcore::evolution
