# Builds a text file into a library as a C++ byte array, regenerated whenever
# the file changes:
#   vennel_embed_file(<target> <file> <symbol>)
# defines, in namespace vennel_embedded,
#   extern const unsigned char <symbol>[];  extern const std::size_t <symbol>_size;
# Run as a script (cmake -P) it does the generation itself.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${EMBED_INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x[0-9a-f][0-9a-f],0x[0-9a-f][0-9a-f],0x[0-9a-f][0-9a-f],0x[0-9a-f][0-9a-f],0x[0-9a-f][0-9a-f],0x[0-9a-f][0-9a-f],0x[0-9a-f][0-9a-f],0x[0-9a-f][0-9a-f],0x[0-9a-f][0-9a-f],0x[0-9a-f][0-9a-f],0x[0-9a-f][0-9a-f],0x[0-9a-f][0-9a-f],0x[0-9a-f][0-9a-f],0x[0-9a-f][0-9a-f],0x[0-9a-f][0-9a-f],0x[0-9a-f][0-9a-f],)" "\\1\n" bytes "${bytes}")
  set(content "// Generated from ${EMBED_INPUT}; do not edit.\n#include <cstddef>\nnamespace vennel_embedded {\nextern const unsigned char ${EMBED_SYMBOL}[];\nextern const std::size_t ${EMBED_SYMBOL}_size;\nconst unsigned char ${EMBED_SYMBOL}[] = {\n${bytes}0x00};\nconst std::size_t ${EMBED_SYMBOL}_size = ${size};\n}  // namespace vennel_embedded\n")
  # Only touch the output when it changes, so dependants are not rebuilt.
  if(EXISTS "${EMBED_OUTPUT}")
    file(READ "${EMBED_OUTPUT}" old)
  endif()
  if(NOT "${old}" STREQUAL "${content}")
    file(WRITE "${EMBED_OUTPUT}.tmp" "${content}")
    file(RENAME "${EMBED_OUTPUT}.tmp" "${EMBED_OUTPUT}")
  endif()
  return()
endif()

function(vennel_embed_file target input symbol)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DEMBED_INPUT=${input} -DEMBED_OUTPUT=${output} -DEMBED_SYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
