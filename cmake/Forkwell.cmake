# forkwell: the process-spawning service, a program of its own that links no
# engine code (of the frame library only the writer of its port file). Its
# library holds everything but the entry, for the tests.
if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
file(GLOB FORKWELL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/forkwell/*.cpp)
list(FILTER FORKWELL_SOURCES EXCLUDE REGEX "/src/forkwell/main\\.cpp$")
add_library(forkwell_core STATIC ${FORKWELL_SOURCES})
vennel_unity_later(forkwell_core ${PROJECT_SOURCE_DIR}/src)
target_include_directories(forkwell_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(forkwell_core PUBLIC httpserve PRIVATE nlohmann_json::nlohmann_json fmt::fmt Threads::Threads)

add_executable(forkwell ${PROJECT_SOURCE_DIR}/src/forkwell/main.cpp)
# The port file is written by the frame library's writer of a target
# (framekit/base/temp_file.h, which needs nothing else of the library): only
# the static library's object that holds it is linked.
target_link_libraries(forkwell PRIVATE forkwell_core framekit_static fmt::fmt)

# The tests and the bench run the program against a small child program.
add_executable(forkwell_test_child ${PROJECT_SOURCE_DIR}/tests/forkwell/child/test_child.cpp)
if(TARGET test_forkwell)
  target_link_libraries(test_forkwell PRIVATE forkwell_core)
  add_dependencies(test_forkwell forkwell forkwell_test_child)
endif()
