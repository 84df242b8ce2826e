# Build options shared by every target.
option(VENNEL_WERROR "Treat warnings as errors" OFF)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  set(VENNEL_WERROR ON CACHE BOOL "Treat warnings as errors" FORCE)
endif()
option(VENNEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VENNEL_TSAN "Build with ThreadSanitizer" OFF)
option(VENNEL_BENCH "Build the benchmarks under bench/" OFF)

add_compile_options(-Wall -Wextra)
if(VENNEL_WERROR)
  add_compile_options(-Werror)
  # GCC 12 at -O3 reports -Wrestrict inside std::string's operator+ and
  # -Wmaybe-uninitialized inside std::variant's storage where neither can
  # happen (known false positives of that release); they stay warnings there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-error=restrict -Wno-error=maybe-uninitialized)
  endif()
endif()

if(VENNEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VENNEL_TSAN)
  if(VENNEL_SANITIZE)
    message(FATAL_ERROR "VENNEL_TSAN and VENNEL_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()
