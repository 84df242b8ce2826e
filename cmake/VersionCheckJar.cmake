# The Java version-check program "versionCheck.jar" that check_java runs
# with the "java" of the search path: built into <build>/resources and
# installed to P/share/vennel/resources, where system/program_files.h finds
# it. It needs a Java compiler; without one the build goes on without it and
# check_java says the program is missing.
find_package(Java COMPONENTS Development)
if(Java_JAVAC_EXECUTABLE AND Java_JAR_EXECUTABLE)
  include(UseJava)
  # Class files that Java 7 loads; compilers from Java 20 on build 8 at the oldest.
  if(Java_VERSION_MAJOR GREATER_EQUAL 20)
    set(CMAKE_JAVA_COMPILE_FLAGS --release 8 -Xlint:-options)
  else()
    set(CMAKE_JAVA_COMPILE_FLAGS --release 7 -Xlint:-options)
  endif()
  add_jar(version_check_jar
    SOURCES ${PROJECT_SOURCE_DIR}/templates/version_check/VersionCheck.java
    ENTRY_POINT VersionCheck
    OUTPUT_NAME versionCheck
    OUTPUT_DIR ${PROJECT_BINARY_DIR}/resources)
  install_jar(version_check_jar DESTINATION ${CMAKE_INSTALL_DATADIR}/vennel/resources)
  if(TARGET test_host)
    add_dependencies(test_host version_check_jar)
  endif()
else()
  message(STATUS "No Java compiler: versionCheck.jar is not built")
endif()
