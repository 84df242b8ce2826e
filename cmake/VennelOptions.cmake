# Build options shared by every target.
option(VENNEL_WERROR "Treat warnings as errors" OFF)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  set(VENNEL_WERROR ON CACHE BOOL "Treat warnings as errors" FORCE)
endif()
option(VENNEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VENNEL_TSAN "Build with ThreadSanitizer" OFF)
option(VENNEL_BENCH "Build the benchmarks under bench/" OFF)
# Batched compiles (VennelTargets.cmake) take about 40 % off the compile CPU.
# In a batch a file-scope name of one file could quietly win overload
# resolution in a later file of its folder; each batch is checked for that
# before it compiles (scripts/check-batch-names.py), and the build stops
# naming both files. -DVENNEL_UNITY=OFF compiles file by file.
option(VENNEL_UNITY "Compile each folder's sources in batches, one translation unit a batch" ON)

add_compile_options(-Wall -Wextra)
# The test build (RelWithDebInfo) carries line tables and function names
# (-g1): enough for every stack dump's function and file:line, not for a
# debugger's locals and types. Against -g that takes about 30 % off the
# compile CPU and 70 % off the objects. VENNEL_FULL_DEBUG_INFO gives -g back.
option(VENNEL_FULL_DEBUG_INFO "Full debug information (-g) in RelWithDebInfo and sanitizer builds" OFF)
if(NOT VENNEL_FULL_DEBUG_INFO)
  foreach(_vennel_lang C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2"
      CMAKE_${_vennel_lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${_vennel_lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
endif()
# Debug sections compressed in every object and program: they shrink to about
# a third, for a small cost in compile time. The shared libraries keep theirs
# uncompressed: an error's stack is symbolised from them, and compressed
# sections are inflated whole (about 1 GB for the engine) by every process and
# thread that renders a stack, some 4 CPU-s each; uncompressed they are mapped.
add_compile_options(-gz)
add_link_options($<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>>:-gz>)
if(VENNEL_WERROR)
  add_compile_options(-Werror)
  # GCC 12 at -O3 reports -Wrestrict inside std::string's operator+ and
  # -Wmaybe-uninitialized inside std::variant's storage where neither can
  # happen (known false positives of that release); they stay warnings there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-error=restrict -Wno-error=maybe-uninitialized)
  endif()
endif()

# The ASan+UBSan build (Debug) compiles at -O1, the sanitizers' usual level:
# their reports are the same, the instrumented tests run several times faster
# than at -O0, and assertions stay on. Like the test build they carry line
# tables and function names only (-g1), which is all a report's frames need
# (function and file:line); VENNEL_FULL_DEBUG_INFO gives -g back.
if(VENNEL_SANITIZE)
  set(_vennel_sanitize_debug_flags "-O1 -g1")
  if(VENNEL_FULL_DEBUG_INFO)
    set(_vennel_sanitize_debug_flags "-O1 -g")
  endif()
  foreach(_vennel_lang C CXX)
    set(CMAKE_${_vennel_lang}_FLAGS_DEBUG "${_vennel_sanitize_debug_flags}")
  endforeach()
  # At -O1 GCC 12 knows less of a value's range than at -O2 and reports
  # -Wformat-truncation for snprintf calls whose numbers fit their buffers (a
  # day of the month, the microseconds of a second); it stays a warning there.
  if(VENNEL_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-error=format-truncation)
  endif()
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

# Compiles and links run in Ninja job pools sized by the host's memory, so a
# build at any -j stays within it. Each job is budgeted at the largest peak
# resident memory measured for its kind (GCC 12, 2026-12):
#   build                    compile   shared library link   other link
#   RelWithDebInfo at -g     1.27 GB   1.29 GB (vennelcore)  0.26 GB (test_evolution)
#   ASan+UBSan, Debug        1.54 GB   1.48 GB (2026-12-28)  0.46 GB (test_transformers)
#   TSan, RelWithDebInfo     1.33 GB   3.71 GB (2026-12-28)  0.08 GB
# Those compiles are of single files; a batch of eight (VennelTargets.cmake)
# takes more: 3.14 GB for the largest job of the TSan build; in a whole
# batched ASan build at -O1 -g1 (2026-12-28) 2.09 GB for the heaviest batch
# (learnkit) and 1.90 GB for the heaviest test batch (transformers), where
# the ASan build at -O0 -g took 8.52 GB to link the engine library. Batched
# compiles are budgeted 3.2 GB under TSan, 2.3 GB under ASan, and 2.0 GB in a
# RelWithDebInfo build at -g (1.96 GB for the heaviest batch, learnkit). The
# transformers' registry is a compile of its own (3.04 GB at -g, 3.39 GB
# under ASan: the others leave it room).
# The test and release builds (-g1, or no debug information) measured job by
# job in a whole batched build (2026-12-28; Release in brackets): the
# transformers' registry 1.94 GB (2.10 with the engine's precompiled header;
# 1.97), a learnkit batch 1.41 (1.43), the four files of vennel_torch 1.30
# to 1.42 (1.39), and every other compile at
# most 1.06 GB (a test batch of the transformers; the engine's at most 0.79);
# the engine library's link 0.52 GB, a test binary's at most 0.18. Those six
# are budgeted one by one and the rest at 1.1 GB: the pool's depth is the
# number of jobs whose budgets, heaviest first, fit, so that whichever jobs
# meet, the pool holds no more than that. Budgeting every job at the
# heaviest's figure would leave most of the cores idle.
# The shared libraries link one at a time in a pool of their own, the program
# and the test binaries two at a time, and compiles get what is left after
# room for the rest of the host. Measure again (peak RSS of cc1plus and ld,
# e.g. /usr/bin/time -v on the command from `ninja -t commands`) when a heavy
# dependency comes in.
cmake_host_system_information(RESULT VENNEL_HOST_MEMORY_MB QUERY TOTAL_PHYSICAL_MEMORY)
set(_vennel_host_room_mb 1500)
set(VENNEL_LINK_JOBS 2)
set(_vennel_heavy_compile_mb "")
if(VENNEL_SANITIZE)
  set(_vennel_compile_mb 1600)
  set(_vennel_batch_compile_mb 2300)
  set(_vennel_library_link_mb 1600)
  set(_vennel_link_mb 500)
elseif(VENNEL_TSAN)
  set(_vennel_compile_mb 1350)
  set(_vennel_batch_compile_mb 3200)
  set(_vennel_library_link_mb 3800)
  set(_vennel_link_mb 300)
elseif(NOT VENNEL_FULL_DEBUG_INFO AND CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
  set(_vennel_compile_mb 1300)
  set(_vennel_batch_compile_mb 1100)
  set(_vennel_heavy_compile_mb 2200 1500 1500 1500 1500 1500)
  set(_vennel_library_link_mb 600)
  set(_vennel_link_mb 300)
else()
  set(_vennel_compile_mb 1300)
  set(_vennel_batch_compile_mb 2000)
  set(_vennel_library_link_mb 1300)
  set(_vennel_link_mb 300)
endif()
if(VENNEL_UNITY)
  set(_vennel_compile_mb ${_vennel_batch_compile_mb})
endif()
math(EXPR _vennel_compile_room_mb
  "${VENNEL_HOST_MEMORY_MB} - ${_vennel_host_room_mb} - ${_vennel_library_link_mb} - ${VENNEL_LINK_JOBS} * ${_vennel_link_mb}")
set(VENNEL_COMPILE_JOBS 0)
set(_vennel_heavy_fit ON)
foreach(_vennel_mb ${_vennel_heavy_compile_mb})
  if(_vennel_compile_room_mb LESS _vennel_mb)
    # A heavy job that does not fit: the pool stops short of it.
    set(_vennel_heavy_fit OFF)
    break()
  endif()
  math(EXPR _vennel_compile_room_mb "${_vennel_compile_room_mb} - ${_vennel_mb}")
  math(EXPR VENNEL_COMPILE_JOBS "${VENNEL_COMPILE_JOBS} + 1")
endforeach()
if(_vennel_heavy_fit)
  math(EXPR VENNEL_COMPILE_JOBS "${VENNEL_COMPILE_JOBS} + ${_vennel_compile_room_mb} / ${_vennel_compile_mb}")
endif()
if(VENNEL_COMPILE_JOBS LESS 1)
  set(VENNEL_COMPILE_JOBS 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS
  vennel_compile=${VENNEL_COMPILE_JOBS} vennel_link=${VENNEL_LINK_JOBS} vennel_library_link=1)
set(CMAKE_JOB_POOL_COMPILE vennel_compile)
set(CMAKE_JOB_POOL_LINK vennel_link)
