# Writes OUT, a unit defining pravixCommit(), with the commit of the source
# tree SRC; the file is rewritten only when the text changes, so that a build
# without a new commit compiles nothing.
#   cmake -DSRC=... -DOUT=... [-DCOMMIT=...] -P buildcommit.cmake
if(NOT COMMIT)
    set(COMMIT unknown)
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SRC} rev-parse --short=12 HEAD
            OUTPUT_VARIABLE head RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(rc EQUAL 0 AND head)
            set(COMMIT ${head})
            execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SRC} diff --quiet HEAD --
                RESULT_VARIABLE dirty OUTPUT_QUIET ERROR_QUIET)
            if(NOT dirty EQUAL 0)
                string(APPEND COMMIT -dirty)
            endif()
        endif()
    endif()
endif()
set(text "// Written by cmake/buildcommit.cmake at build time.\n#include \"buildcommit.h\"\n\nconst char *pravixCommit()\n{\n    return \"${COMMIT}\";\n}\n")
if(EXISTS ${OUT})
    file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
    file(WRITE ${OUT} "${text}")
endif()
