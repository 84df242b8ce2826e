# Every outside library the build uses, found once and exposed through two
# interface targets: what framekit needs, and what the engine needs on top.
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(fmt REQUIRED)
find_package(CLI11 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(tomlplusplus REQUIRED)
find_library(LIBZIP_LIBRARY zip REQUIRED)
find_library(XXHASH_LIBRARY xxhash REQUIRED)
find_library(BOOST_STACKTRACE_LIBRARY boost_stacktrace_backtrace REQUIRED)
find_library(HIREDIS_LIBRARY hiredis REQUIRED)
find_package(cereal REQUIRED)
find_library(MAGIC_LIBRARY magic REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(OpenSSL REQUIRED)
# Gradient-boosted trees (Debian's libxgboost-dev). Found by hand: the package's
# CMake file also names the command-line program, which that package does not
# install, and then fails. The C API is included only by the .cpp files of
# src/vennelcore/models/xgboost/.
find_library(XGBOOST_LIBRARY xgboost REQUIRED)
find_path(XGBOOST_INCLUDE_DIR xgboost/c_api.h REQUIRED)
# The scoring pipeline's records (Debian's libprotobuf-dev and
# protobuf-compiler): protoc through protobuf_generate, the runtime library.
find_package(Protobuf REQUIRED)
# Unicode text for the runtime's count vectoriser (Debian's libicu-dev):
# case folding, NFKD and the token patterns.
find_package(ICU REQUIRED COMPONENTS uc i18n)
# Token patterns with Unicode classes (Debian's libpcre2-dev), stemming
# (libstemmer-dev) and spelling (libhunspell-dev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(HUNSPELL REQUIRED IMPORTED_TARGET hunspell)
find_library(STEMMER_LIBRARY stemmer REQUIRED)
# Linear models and solvers: liblinear (logistic regression), liblbfgs, and
# Spectra (header-only sparse eigen-solver, on Eigen).
find_library(LIBLINEAR_LIBRARY linear REQUIRED)
find_library(LBFGS_LIBRARY lbfgs REQUIRED)
find_path(SPECTRA_INCLUDE_DIR Spectra/SymEigsSolver.h REQUIRED)
# HTTP client (Debian's libcurl4-openssl-dev).
find_package(CURL REQUIRED)
# HTTP server of the stand-in interpretation backend and of the tests'
# scripted servers (Debian's libcpp-httplib-dev).
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The report figures: cairo with its FreeType font back end (Debian's
# libcairo2-dev; the DejaVu Sans file comes from fonts-dejavu-core).
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft freetype2)

# The standalone scoring package's Python extension (Debian's pybind11-dev
# and python3-dev, for the interpreter the packages run under).
set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter scoring packages run under")
set(PYBIND11_FINDPYTHON ON)
find_package(Python 3.11 COMPONENTS Interpreter Development.Module REQUIRED)
find_package(pybind11 2.10 CONFIG REQUIRED)

add_library(vennel_deps_framekit INTERFACE)
target_include_directories(vennel_deps_framekit INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vennel_deps_framekit INTERFACE
  Threads::Threads ZLIB::ZLIB BZip2::BZip2 LibLZMA::LibLZMA ${LIBZIP_LIBRARY} ${XXHASH_LIBRARY} fmt::fmt)
# The text analyzer of the vectorisers (framekit/text/text_analyzer.h).
target_link_libraries(vennel_deps_framekit INTERFACE PkgConfig::PCRE2 ICU::uc ICU::i18n)

add_library(vennel_deps_core INTERFACE)
target_compile_definitions(vennel_deps_core INTERFACE BOOST_STACKTRACE_LINK BOOST_STACKTRACE_USE_BACKTRACE)
target_include_directories(vennel_deps_core SYSTEM INTERFACE ${XGBOOST_INCLUDE_DIR})
target_link_libraries(vennel_deps_core INTERFACE
  vennel_deps_framekit nlohmann_json::nlohmann_json tomlplusplus::tomlplusplus
  ${BOOST_STACKTRACE_LIBRARY} ${HIREDIS_LIBRARY} cereal::cereal ${MAGIC_LIBRARY} Eigen3::Eigen OpenSSL::Crypto
  ${XGBOOST_LIBRARY} ${CMAKE_DL_LIBS})
# liblinear for learnkit's logistic regression: its header only; the library
# is opened on first use (learnkit/solvers/liblinear_library.cpp), since it links the
# system BLAS, which starts its threads when loaded.
