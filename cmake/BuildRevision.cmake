# Writes the source tree's revision (git rev-parse HEAD, empty outside a git
# checkout) into OUT as the definition VENNEL_BUILD_REVISION. Run at every
# build; the file is replaced only when the revision changed, so that only
# its one reader compiles again.
#   cmake -DSRC=<source dir> -DOUT=<header> -P BuildRevision.cmake
execute_process(COMMAND git -C ${SRC} rev-parse HEAD
                OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR NOT revision MATCHES "^[0-9a-f]+$")
  set(revision "")
endif()
file(WRITE ${OUT}.tmp "#define VENNEL_BUILD_REVISION \"${revision}\"\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
