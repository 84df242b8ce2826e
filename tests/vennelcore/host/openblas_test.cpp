// Finding OpenBLAS and setting its thread count, on the real library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/host/openblas.h"

namespace vennelcore::host {
namespace {

// The sample mixes resolved libraries with lines that have no "=>", a library that was not found,
// and a repeated name.
TEST(OpenBlasLocation, LddLinesMapNamesToPaths) {
  const std::string out =
      "\tlinux-vdso.so.1 (0x00007ffd)\n"
      "\tlibopenblas.so.0 => /usr/lib/x86_64-linux-gnu/openblas-pthread/libopenblas.so.0 (0x00007fc0)\n"
      "\tlibblas.so.3 => /usr/lib/libblas.so.3 (0x1)\n"
      "\tlibopenblasp-r0-ab12.3.so => /opt/a.so (0x2)\n"
      "\tLIBOPENBLAS.so => /opt/upper.so (0x3)\n"
      "libm.so.6 => /lib/libm.so.6 (0x4)\n"
      "\tlibmissing.so => not found\n"
      "\t/lib64/ld-linux-x86-64.so.2 (0x00007fc0)\n"
      "\tlibblas.so.3 => /usr/lib/second.so (0x5)\n";
  const LddMap all = get_ldd_dict(out);
  ASSERT_EQ(all.size(), 4u);
  // libblas.so.3 appears twice: it keeps its first position, index 1, and takes the later path, as
  // a Python dict would.
  EXPECT_EQ(all[1], (std::pair<std::string, std::string>{"libblas.so.3", "/usr/lib/second.so"}));
  // The name filter is case-sensitive and accepts a suffix: libopenblasp-r0-ab12.3.so passes,
  // LIBOPENBLAS.so does not.
  const LddMap blas = get_ldd_dict(out, std::string("libopenblas"));
  ASSERT_EQ(blas.size(), 2u);
  EXPECT_EQ(blas[0].second, "/usr/lib/x86_64-linux-gnu/openblas-pthread/libopenblas.so.0");
  EXPECT_EQ(blas[1].first, "libopenblasp-r0-ab12.3.so");
  EXPECT_TRUE(get_ldd_dict("").empty());
}

TEST(OpenBlasLocation, TheLinkedLibraryOfTheSolverPackageIsFoundWithLdd) {
  // With no package to be found the paths stay empty; passing true turns that into an error.
  EXPECT_EQ(get_libopenblas_libcudnn_paths().libopenblas_path, std::nullopt);
  EXPECT_THROW(get_libopenblas_libcudnn_paths(true), AssertionError);

  // A package whose compiled core links OpenBLAS (LAPACK does).
  const auto site = std::filesystem::temp_directory_path() / ("vz_site_" + std::to_string(getpid()));
  std::filesystem::create_directories(site / "qiro4gpu");
  const std::filesystem::path lapack = "/usr/lib/x86_64-linux-gnu/openblas-pthread/liblapack.so.3";
  if (!std::filesystem::exists(lapack)) GTEST_SKIP() << "no OpenBLAS LAPACK on this host";
  // The compiled core sits beside the package directory, not in it. The look-up returns
  // site/qiro4gpu/__init__.py, so the search has to go two levels up to reach it.
  std::filesystem::create_symlink(lapack, site / "_cqiro4gpu_gpu.so");
  // The callback holds a reference to the local site, so it must be taken out before this test
  // returns.
  set_package_lookup([&](const std::string& p) -> std::optional<std::filesystem::path> {
    if (p == "qiro4gpu") return site / "qiro4gpu" / "__init__.py";
    return std::nullopt;
  });
  const LibPaths paths = get_libopenblas_libcudnn_paths(true);
  // Cleared ahead of the assertions, because a failing ASSERT leaves the function at once and
  // would keep the callback installed.
  set_package_lookup(nullptr);
  std::filesystem::remove_all(site);
  ASSERT_TRUE(paths.libopenblas_path);
  EXPECT_NE(paths.libopenblas_path->find("libopenblas"), std::string::npos);
  // The full path is the same file with its symbolic links resolved.
  EXPECT_EQ(*paths.libopenblas_fullpath, std::filesystem::canonical(*paths.libopenblas_path).string());
  EXPECT_FALSE(paths.libcudnn_path);
}

// ldd's whole output is read, however long: the dependency on its last
// line is found after 17 MB of other lines.
TEST(OpenBlasLocation, LddIsReadToTheEndOfItsOutput) {
  const auto site = std::filesystem::temp_directory_path() / ("vz_ldd_" + std::to_string(getpid()));
  std::filesystem::create_directories(site / "qiro4gpu");
  // The content does not matter, since the ldd script below ignores its argument.
  std::ofstream(site / "_cqiro4gpu_gpu.so") << "not a library";
  {
    // The inner block closes the script before it is run; Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream ldd(site / "ldd");
    // Prints 17,000,000 x's as one line. The newline that starts the printf ends that line, so the
    // dependency stands on its own.
    ldd << "#!/bin/sh\n"
           "head -c 17000000 /dev/zero | tr '\\0' 'x'\n"
           "printf '\\n\\tlibopenblas.so.0 => /opt/last/libopenblas.so.0 (0x1)\\n'\n";
  }
  std::filesystem::permissions(site / "ldd", std::filesystem::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  // Copied because setenv may invalidate the pointer getenv returned. The old PATH stays behind
  // the new directory, as the script still needs head and tr.
  const std::string saved = old_path == nullptr ? "" : old_path;
  ::setenv("PATH", (site.string() + ":" + saved).c_str(), 1);
  set_package_lookup([&](const std::string& p) -> std::optional<std::filesystem::path> {
    if (p == "qiro4gpu") return site / "qiro4gpu" / "__init__.py";
    return std::nullopt;
  });
  const LibPaths paths = get_libopenblas_libcudnn_paths();
  set_package_lookup(nullptr);
  ::setenv("PATH", saved.c_str(), 1);
  std::filesystem::remove_all(site);
  // This path does not exist on disk, so the name ldd printed is reported without having to be
  // present.
  EXPECT_EQ(paths.libopenblas_path, "/opt/last/libopenblas.so.0");
}

// Linux lists one entry per thread of the process under /proc/self/task.
int thread_count() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(OpenBlasLocation, StartUpLoadsNoLibraryJustToSetItsCount) {
  // Runs first in this binary: OpenBLAS is not in the process yet.
  const int before = thread_count();
  // With the library absent, the 2 is merely remembered; the first openblas() call below loads the
  // library and applies it.
  set_num_threads_when_loaded(2);
  EXPECT_EQ(thread_count(), before) << "loading OpenBLAS starts its threads";
  EXPECT_EQ(openblas().get_num_threads(), 2) << "the count waits for the first use";
}

TEST(OpenBlasLocation, ALibraryLoadedAfterALookThatFoundNoneIsSeen) {
  // The answer "not loaded" is remembered until the loader's list changes.
  if (openblas_loaded()) GTEST_SKIP() << "OpenBLAS is in the process already";
  // This negative look must come before dlopen, or there would be no remembered answer to go
  // stale.
  EXPECT_FALSE(openblas_loaded());
  // Opened locally, as a library that links it would be: no symbol of it is
  // visible to a look-up by name.
  void* lib = ::dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) GTEST_SKIP() << "no OpenBLAS on this host";
  EXPECT_TRUE(openblas_loaded());
  ::dlclose(lib);
}

TEST(OpenBlasLocation, TheLoaderNamesTheLibrary) {
  // The answer is the file name the loader knows, not a full path.
  EXPECT_EQ(find_library("openblas"), "libopenblas.so.0");
  EXPECT_EQ(find_library("no_such_library_here"), std::nullopt);
  EXPECT_EQ(openblas().system_paths().front(), "libopenblas.so.0");
  openblas().check_openblas();
}

TEST(OpenBlasThreads, TheRealLibraryTakesAndRestoresItsCount) {
  const OpenBlas lib({std::string("libopenblas.so.0")});
  lib.check_openblas();
  lib.set_num_threads(Value(3));
  EXPECT_EQ(lib.get_num_threads(), 3);
  EXPECT_GT(lib.get_num_procs(), 0);
  {
    // Each scope saves the count it finds: outer saves 3 and sets 4, inner saves 4 and sets 1.
    NumThreads outer(Value(4), lib);
    EXPECT_EQ(lib.get_num_threads(), 4);
    try {
      NumThreads inner(Value(1), lib);
      EXPECT_EQ(lib.get_num_threads(), 1);
      // Unwinding destroys inner before the handler runs, so the count is already back at 4 there.
      throw RuntimeError("block failed");
    } catch (const RuntimeError&) {
    }
    EXPECT_EQ(lib.get_num_threads(), 4);
  }
  EXPECT_EQ(lib.get_num_threads(), 3);
  EXPECT_THROW(lib.set_num_threads(Value()), TypeError);
  // Counts convert as int() converts them: a decimal text, a number cut.
  lib.set_num_threads(Value(" 2 "));
  EXPECT_EQ(lib.get_num_threads(), 2);
  lib.set_num_threads(Value(5.9));
  EXPECT_EQ(lib.get_num_threads(), 5);
  // Text must be a whole number: "2.0" is refused although the number 5.9 is cut to 5.
  EXPECT_THROW(lib.set_num_threads(Value("2.0")), ValueError);
  EXPECT_THROW(lib.set_num_threads(Value(std::nan(""))), ValueError);
  // 99999999999 is a valid whole number but exceeds the 2147483647 a 32-bit int holds.
  EXPECT_THROW(lib.set_num_threads(Value(99999999999.0)), OverflowError);
  // The refused values above left the last good count in place.
  EXPECT_EQ(lib.get_num_threads(), 5);
  // The probe sets every online processor of the system, also when this
  // process may run on one CPU only.
  cpu_set_t all, one;
  // Keeps the full CPU mask so that it can be put back after the probe.
  ASSERT_EQ(::sched_getaffinity(0, sizeof(all), &all), 0);
  CPU_ZERO(&one);
  // Takes the first CPU this process is allowed, since CPU 0 may be outside its mask.
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  ASSERT_EQ(::sched_setaffinity(0, sizeof(one), &one), 0);
  const auto [ok, why] = lib.can_set_num_threads_openblas();
  // Read before the mask is restored, so it shows what the probe did while pinned. The probe does
  // not return to the earlier 5.
  const int after = lib.get_num_threads();
  ::sched_setaffinity(0, sizeof(all), &all);
  EXPECT_TRUE(ok) << why;
  EXPECT_EQ(after, ::sysconf(_SC_NPROCESSORS_ONLN));
}

TEST(OpenBlasThreads, WithoutTheEntryPointsGettersAnswerMinusOneAndSettingDoesNothing) {
  // The process's own symbols: this test program does not link OpenBLAS.
  const OpenBlas own({std::nullopt});
  EXPECT_EQ(own.libpath(), std::nullopt);
  EXPECT_THROW(own.check_openblas(), RuntimeError);
  EXPECT_EQ(own.get_num_threads(), -1);
  EXPECT_EQ(own.get_num_procs(), -1);
  // The plain setter passes over a missing entry point in silence, while the raw one below throws.
  own.set_num_threads(Value(4));
  EXPECT_THROW(own.set_num_threads_raw(Value(4)), AttributeError);
  // The probe reports failure through its result and carries the loader's message instead of
  // throwing.
  const auto [ok, why] = own.can_set_num_threads_openblas();
  EXPECT_FALSE(ok);
  EXPECT_EQ(why, "undefined symbol: openblas_set_num_threads");
  { NumThreads scope(Value(2), own); }  // nothing to restore, nothing fails

  EXPECT_THROW(OpenBlas({std::string("/nonexistent/libopenblas.so")}), OSError);
  // Candidates are tried in order and the first that opens is kept; the constructor throws when
  // none does.
  const OpenBlas fallback({std::string("/nonexistent/libopenblas.so"), std::string("libopenblas.so.0")});
  EXPECT_EQ(fallback.libpath(), "libopenblas.so.0");
  EXPECT_GE(fallback.get_num_threads(), 1);
}

}  // namespace
}  // namespace vennelcore::host
