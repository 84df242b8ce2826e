/*
 * Checks path conversion, directory creation, removal and contexts against a real directory tree,
 * then the printing and copying of Value trees. The fixture's dir_ acts as the default base
 * directory, so results are compared with paths below it. Removal tests look at both what must go
 * and what must stay, links and their targets included. The tests at the end capture printed
 * output through a funnel and use object identity to tell a copied Value from a shared one.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/storage/context.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/storage_test_util.h"
#include "vennelcore/system/json_encoders.h"

namespace vennelcore::storage {
namespace {

namespace fs = std::filesystem;

class PathsTest : public testing::StorageTest {};

TEST_F(PathsTest, RelativeAndAbsoluteForms) {
  struct Case {
    std::string p, base, relative;
  };
  const std::string cwd = fs::current_path().string();
  // Paths are normalised first, so "/data/a/../b/" gives "b". A relative path is taken from the
  // working directory: with /w as that directory, "a/b" seen from /data is "../w/a/b".
  for (const Case& c :
       {Case{"/data", "/data", "."}, Case{"/data/a/b", "/data", "a/b"}, Case{"/data/a/../b/", "/data", "b"},
        Case{"/other/c", "/data", "../other/c"}, Case{"a/b", "/data", ".." + cwd + "/a/b"}}) {
    EXPECT_EQ(get_relative_path(c.p, c.base), c.relative) << c.p;
  }
  // No path passes through as no path, while an empty string is an error.
  EXPECT_EQ(get_relative_path(std::nullopt), std::nullopt);
  EXPECT_EQ(get_absolute_path(std::nullopt), std::nullopt);
  try {
    (void)get_relative_path(std::string());
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message(), "get_relative_path p is empty");
  }
  try {
    (void)get_absolute_path(std::string());
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message(), "get_absolute_path p is empty");
  }
  // The trailing slash of the base is not doubled. Without a base, the next check falls back to
  // dir_.
  EXPECT_EQ(get_absolute_path(std::string("a/b"), std::string("/data/")), "/data/a/b");
  EXPECT_EQ(get_absolute_path(std::string("a")), dir_.string() + "/a");
}

TEST_F(PathsTest, StoredPathsFromOutsideStayUnderTheBase) {
  // Staying under the base is judged on the whole path: "a/../../x" goes down one and up two, from
  // /data/a to /x.
  for (const std::string p : {"/etc/passwd", "../x", "a/../../x", "a/../../../etc"}) {
    EXPECT_THROW((void)get_absolute_path(p, std::string("/data")), ValueError) << p;
  }
  // The path stays inside and is returned as spelled, with its ".." kept.
  EXPECT_EQ(get_absolute_path(std::string("a/../b"), std::string("/data")), "/data/a/../b");
  // The engine's own paths are taken as stored.
  EXPECT_EQ(get_absolute_path(std::string("/abs/x"), std::string("/data"), PathSource::own), "/abs/x");
}

TEST_F(PathsTest, SymbolicLinksCannotLeadOutOfTheBase) {
  // Inside base, link and out lead outside it and inner leads to base/real; alias is a second way
  // to base itself.
  const std::string base = path("base");
  fs::create_directories(dir_ / "base" / "real");
  fs::create_directories(dir_ / "outside");
  fs::create_directory_symlink("/etc", dir_ / "base" / "link");
  fs::create_directory_symlink(dir_ / "outside", dir_ / "base" / "out");
  fs::create_directory_symlink(dir_ / "base" / "real", dir_ / "base" / "inner");
  fs::create_directory_symlink(dir_ / "base", dir_ / "alias");
  struct Case {
    std::string p;
    bool inside;
  };
  // Links are followed before ".." applies. "inner/../../outside" goes to base/real, up to base,
  // up to dir_ and so out, while "inner/.." is base itself and counts as inside. Parts that do not
  // exist yet are judged by the existing part before them: "out/new/dir" is outside,
  // "real/missing/deeper" inside.
  for (const Case& c : {Case{"link/hostname", false}, Case{"link", false}, Case{"out/new/dir", false},
                        Case{"inner/../link/passwd", false}, Case{"inner/../../outside", false},
                        Case{"inner/f", true}, Case{"real/missing/deeper", true}, Case{"inner/..", true}}) {
    SCOPED_TRACE(c.p);
    if (c.inside) {
      // The links are resolved for the check only; the caller gets the path unresolved.
      EXPECT_EQ(get_absolute_path(c.p, base), base + "/" + c.p);
    } else {
      EXPECT_THROW((void)get_absolute_path(c.p, base), ValueError);
    }
  }
  // A base reached through a link holds what lies in its target.
  EXPECT_EQ(get_absolute_path(std::string("inner/f"), path("alias")), path("alias") + "/inner/f");
}

TEST_F(PathsTest, TmpDirsAndExperimentKeys) {
  EXPECT_EQ(make_tmp_dir("x"), dir_.string() + "/x");
  EXPECT_TRUE(fs::is_directory(dir_ / "x"));
  testing::write_all(dir_ / "x" / "keep", "1");
  // Making a directory that is already there keeps its contents, and the base's trailing slash is
  // not doubled.
  EXPECT_EQ(make_tmp_dir("x", dir_.string() + "/"), dir_.string() + "/x");
  EXPECT_TRUE(fs::exists(dir_ / "x" / "keep"));
  EXPECT_EQ(make_tmp_dir((dir_ / "abs" / "y").string()), (dir_ / "abs" / "y").string());
  // An absolute name outside the base is made where it says.
  const fs::path elsewhere = dir_.parent_path() / (dir_.filename().string() + "_elsewhere");
  EXPECT_EQ(make_tmp_dir(elsewhere.string()), elsewhere.string());
  EXPECT_TRUE(fs::is_directory(elsewhere));
  // It lies beside dir_ and not in it, so it is removed here.
  fs::remove(elsewhere);
  // A regular file at the path is returned as it is; nothing is made.
  testing::write_all(dir_ / "plain", "1");
  EXPECT_EQ(make_tmp_dir("plain"), dir_.string() + "/plain");
  EXPECT_TRUE(fs::is_regular_file(dir_ / "plain"));

  EXPECT_EQ(make_experiment_dir("run_1-A"), dir_.string() + "/vennel_experiment_run_1-A");
  // The key becomes part of a directory name, so separators, spaces, an empty key and one of 65
  // characters are refused.
  for (const std::string& key :
       std::vector<std::string>{"", "../x", "a/b", "a b", std::string(65, 'k'), "/abs"}) {
    EXPECT_THROW((void)experiment_dir_name(key), ValueError) << key;
  }
}

TEST_F(PathsTest, RemoveNeverFails) {
  remove(std::nullopt);
  remove(path("absent"));
  testing::write_all(dir_ / "f", "1");
  fs::create_directories(dir_ / "t" / "sub");
  testing::write_all(dir_ / "t" / "sub" / "g", "1");
  fs::create_symlink(dir_ / "f", dir_ / "link_to_file");
  fs::create_symlink(dir_ / "t", dir_ / "link_to_dir");
  fs::create_symlink(dir_ / "missing", dir_ / "dangling");
  remove(path("link_to_file"));
  // exists() alone follows links, and symlink_status looks at the link itself; a dangling link
  // would otherwise seem to be gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "link_to_file")));
  EXPECT_TRUE(fs::exists(dir_ / "f"));
  remove(path("link_to_dir"));
  // A link to a directory is left in place and its target is not entered, so a tree reached by
  // link keeps its files.
  EXPECT_TRUE(fs::exists(fs::symlink_status(dir_ / "link_to_dir")));
  EXPECT_TRUE(fs::exists(dir_ / "t" / "sub" / "g"));
  remove(path("dangling"));
  EXPECT_TRUE(fs::exists(fs::symlink_status(dir_ / "dangling")));
  remove(path("t"));
  EXPECT_FALSE(fs::exists(dir_ / "t"));
  remove(path("f"));
  EXPECT_FALSE(fs::exists(dir_ / "f"));
}

TEST_F(PathsTest, DeleteTempBinFiles) {
  const fs::path d = dir_ / "bins";
  fs::create_directories(d / "sub");
  for (const char* n : {"a.bin", "b.bin", ".c.bin", "d.jay", "E.BIN"}) testing::write_all(d / n, "1");
  testing::write_all(d / "sub" / "e.bin", "1");
  // Only b.bin goes. a.bin is spared by the list, .c.bin as a hidden name, E.BIN because case
  // counts, and sub/e.bin because subdirectories are not entered.
  delete_temp_bin_files(d.string(), {(d / "a.bin").string()});
  EXPECT_TRUE(fs::exists(d / "a.bin"));
  EXPECT_FALSE(fs::exists(d / "b.bin"));
  for (const char* n : {".c.bin", "d.jay", "E.BIN", "sub/e.bin"}) EXPECT_TRUE(fs::exists(d / n)) << n;
}

TEST_F(PathsTest, DeleteTempBinFilesUnderARelativeDirectory) {
  // An experiment under the default data directory "./tmp": the driver's
  // own paths are the directory made absolute as it is spelled, "." and ".."
  // parts included; the files they name survive. A relative entry spares
  // nothing, whatever the working directory.
  struct CwdGuard {
    fs::path was = fs::current_path();
    ~CwdGuard() { fs::current_path(was); }
  } guard;
  fs::current_path(dir_);
  const fs::path rel = fs::path(".") / "tmp" / "exp";
  fs::create_directories(rel);
  for (const char* n : {"orig_train.bin", "orig_valid.bin", "fold.bin", "rel.bin"})
    testing::write_all(rel / n, "1");
  // fs::absolute does not normalise, so the first path keeps its "." and the second goes through
  // "exp/../exp"; both must still match their files. rel.bin is listed in two relative spellings
  // and is deleted anyway.
  delete_temp_bin_files(rel.string(), {fs::absolute(rel / "orig_train.bin").string(),
                                       (fs::absolute(rel) / ".." / "exp" / "orig_valid.bin").string(),
                                       (rel / "rel.bin").string(), "tmp/exp/rel.bin"});
  EXPECT_TRUE(fs::exists(rel / "orig_train.bin"));
  EXPECT_TRUE(fs::exists(rel / "orig_valid.bin"));
  EXPECT_FALSE(fs::exists(rel / "fold.bin"));
  EXPECT_FALSE(fs::exists(rel / "rel.bin"));
}

TEST_F(PathsTest, RemoveManyRemovesEveryPathOnAnyThreadCount) {
  // Enough files for every thread to take some; each kind of entry remove()
  // knows: files, a tree, a link to a file (the link goes, its target
  // stays), a link to a directory (left alone), a dangling link, nothing.
  for (const int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    const fs::path d = dir_ / ("many" + std::to_string(threads));
    fs::create_directories(d / "tree" / "deeper");
    fs::create_directories(d / "kept_dir");
    testing::write_all(d / "tree" / "deeper" / "x", "1");
    testing::write_all(d / "target", "1");
    fs::create_symlink(d / "target", d / "file_link");
    fs::create_directory_symlink(d / "kept_dir", d / "dir_link");
    fs::create_symlink(d / "nowhere", d / "dangling");
    // 300 files and 5 special entries make 305 paths, about 38 for each of 8 threads.
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i) {
      testing::write_all(d / ("f" + std::to_string(i) + ".bin"), "1");
      paths.push_back((d / ("f" + std::to_string(i) + ".bin")).string());
    }
    for (const char* n : {"tree", "file_link", "dir_link", "dangling", "missing"})
      paths.push_back((d / n).string());
    remove_many(paths, threads);
    for (int i = 0; i < 300; ++i) EXPECT_FALSE(fs::exists(d / ("f" + std::to_string(i) + ".bin"))) << i;
    EXPECT_FALSE(fs::exists(d / "tree"));
    EXPECT_FALSE(fs::is_symlink(d / "file_link"));
    EXPECT_TRUE(fs::exists(d / "target"));
    EXPECT_TRUE(fs::is_symlink(d / "dir_link"));
    EXPECT_TRUE(fs::is_directory(d / "kept_dir"));
    EXPECT_TRUE(fs::is_symlink(d / "dangling"));  // nothing there to stat: left as remove() leaves it
  }
}

TEST_F(PathsTest, DummyContextOwnsOnlyTheDirectoryItNamed) {
  std::string own_dir;
  {
    DummyContext c(std::nullopt);
    EXPECT_TRUE(c.is_tmp);
    // "exp_" and 36 further characters make 40.
    EXPECT_EQ(c.experiment_id.size(), 40u);
    EXPECT_EQ(c.experiment_id.rfind("exp_", 0), 0u);
    EXPECT_EQ(c.working_dir, dir_.string() + "/" + c.experiment_id);
    EXPECT_EQ(c.tmp_dir, dir_.string());
    EXPECT_EQ(c.experiment_tmp_dir, c.working_dir);
    EXPECT_EQ(c.pid, ::getpid());
    own_dir = c.working_dir;
    testing::write_all(fs::path(own_dir) / "x", "1");
  }
  // With no id given, the context made up its directory and removes it with its contents when it
  // ends.
  EXPECT_FALSE(fs::exists(own_dir));
  {
    // An empty id is still a given one, so the working directory is the base itself. Removing it
    // at the end would delete all the caller keeps there.
    DummyContext c(dir_.string(), std::string(""));
    EXPECT_EQ(c.working_dir, dir_.string() + "/");
    EXPECT_FALSE(c.is_tmp);
  }
  EXPECT_TRUE(fs::exists(dir_));
  {
    // Directories passed in explicitly are recorded as given and not created; only the run1
    // directory is made, and it outlives the context.
    DummyContext c(dir_.string(), std::string("run1"), std::string("/nowhere/t"), std::string("/nowhere/e"));
    EXPECT_EQ(c.tmp_dir, "/nowhere/t");
    EXPECT_FALSE(fs::exists("/nowhere"));
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "run1"));
  auto t = get_test_context("t");
  EXPECT_EQ(t->experiment_id.size(), 6u);
  // Copied before reset() destroys the context that holds the string.
  const std::string wd = t->working_dir;
  t.reset();
  EXPECT_TRUE(fs::is_directory(wd));
}

}  // namespace
}  // namespace vennelcore::storage

namespace vennelcore::storage {
namespace {

class DumpTest : public testing::StorageTest {};

TEST_F(DumpTest, DumpobjWalksDictsAndLists) {
  set("debug_print", true);
  const Value tree =
      Value::dict({{"a", 1}, {"b", "xy"}, {"c", Value::list({1, Value::list({2})})}, {"d", Value::dict()}});
  std::string printed;
  {
    const fs::path capture = dir_ / "cap";
    fs::create_directories(capture);
    // Output goes to the funnel until endfunnel_pipe returns it, so the checks come after the
    // block.
    logging::PipeFunnel p = logging::startfunnel_pipe(capture);
    dumpobj(tree);
    dumpobj(Value::tuple({1, 2}));
    dumpobj(Value::list());
    printed = logging::endfunnel_pipe(p).first;
  }
  size_t lines = 0;
  for (size_t at = printed.find("PDEBUG"); at != std::string::npos; at = printed.find("PDEBUG", at + 1))
    ++lines;
  // Seven lines come from the tree and one from the tuple, so the empty list printed on its own
  // adds none.
  EXPECT_EQ(lines, 8u) << printed;  // a : 1, b, xy, c, 1, 2, d; then the tuple whole
  EXPECT_NE(printed.find("'a : 1'"), std::string::npos) << printed;
  // A tuple is not walked like a list: it is printed whole, as the single item of an argument
  // tuple.
  EXPECT_NE(printed.find("((1, 2),)"), std::string::npos) << printed;
}

TEST_F(DumpTest, DictCopyConvertsFramesWhereTheFitArgumentsHoldThem) {
  // One frame object f is placed at several depths, so comparing identities shows at which places
  // the copy made a new frame.
  const framekit::Frame frame{{"a", framekit::Column::from_vector(std::vector<int32_t>{1, 2})}};
  const Value f = system::frame_value(frame);
  const Value inner_list = Value::list({f});
  const Value nested = Value::dict({{"f", f}});
  const Value plain = Value::list({1});
  ValueMap kwargs;
  kwargs.set("X", f);
  kwargs.set("eval_set", Value::list({f, Value::tuple({f, 1}), 2}));
  kwargs.set("pair", Value::tuple({f, inner_list}));
  kwargs.set("params", nested);
  kwargs.set("plain", plain);
  const ValueMap before = kwargs;

  const ValueMap out = dict_copy(kwargs);
  ASSERT_EQ(out.size(), 5u);
  // The copy must keep the keys in the order they were set.
  std::vector<std::string> keys;
  for (const auto& [k, v] : out) keys.push_back(k.as_string());
  EXPECT_EQ(keys, (std::vector<std::string>{"X", "eval_set", "pair", "params", "plain"}));

  // Holds for a different object with equal contents, which tells a converted frame from one
  // merely passed along.
  const auto is_new_frame = [&](const Value& v) {
    return v.is_object() && v.identity() != f.identity() &&
           std::dynamic_pointer_cast<system::FrameObject>(v.as_object())->frame.equals(frame);
  };
  EXPECT_TRUE(is_new_frame(out.at("X")));
  // The list [f, (f, 1), 2] becomes a new list with new frames at 0 and inside the tuple; the
  // numbers pass through and the tuple stays a tuple.
  const Value& es = out.at("eval_set");
  EXPECT_NE(es.identity(), kwargs.at("eval_set").identity());
  EXPECT_TRUE(is_new_frame(es.at(0)));
  EXPECT_TRUE(es.at(1).is_tuple());
  EXPECT_TRUE(is_new_frame(es.at(1).at(0)));
  EXPECT_EQ(es.at(1).at(1).as_int(), 1);
  EXPECT_EQ(es.at(2).as_int(), 2);
  // A list inside a tuple is not entered; nested dicts are not entered.
  const Value& pair = out.at("pair");
  EXPECT_TRUE(is_new_frame(pair.at(0)));
  EXPECT_EQ(pair.at(1).identity(), inner_list.identity());
  EXPECT_EQ(pair.at(1).at(0).identity(), f.identity());
  EXPECT_EQ(out.at("params").identity(), nested.identity());
  // A list without frames is still a new list; the input is unchanged.
  EXPECT_NE(out.at("plain").identity(), plain.identity());
  EXPECT_TRUE(py_equal(out.at("plain"), plain));
  EXPECT_EQ(kwargs.at("X").identity(), f.identity());
  EXPECT_TRUE(py_equal(Value::dict(kwargs), Value::dict(before)));
}

}  // namespace
}  // namespace vennelcore::storage
