# httpserve: the HTTP listener the servers share (forkwell, the stand-in
# interpretation backend and the scoring package's HTTP server). It links
# nothing but cpp-httplib; position-independent, as the package's Python
# extension links it.
if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
file(GLOB HTTPSERVE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/httpserve/*.cpp)
add_library(httpserve STATIC ${HTTPSERVE_SOURCES})
set_target_properties(httpserve PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(httpserve PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(httpserve PUBLIC PkgConfig::HTTPLIB Threads::Threads)
