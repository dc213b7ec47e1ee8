# The version header (from project()) and the commit unit (from git, at build
# time). The few targets that show or record the version add
# PRAVIX_GENERATED_DIR to their include path; the programs link
# pravix_buildcommit, which brings it.
set(PRAVIX_GIT_COMMIT "" CACHE STRING
    "Commit --version shows, for a build from a source tree that is not a git work tree (empty: asked from git, else unknown)")
set(PRAVIX_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/src/core/pravixversion.h.in ${PRAVIX_GENERATED_DIR}/pravixversion.h @ONLY)

add_custom_target(pravix_commit_unit
    COMMAND ${CMAKE_COMMAND} -DSRC=${PROJECT_SOURCE_DIR} -DOUT=${PRAVIX_GENERATED_DIR}/buildcommit.cpp
            "-DCOMMIT=${PRAVIX_GIT_COMMIT}" -P ${PROJECT_SOURCE_DIR}/cmake/buildcommit.cmake
    BYPRODUCTS ${PRAVIX_GENERATED_DIR}/buildcommit.cpp
    COMMENT "Commit of the source tree"
    VERBATIM)
add_library(pravix_buildcommit OBJECT ${PRAVIX_GENERATED_DIR}/buildcommit.cpp)
add_dependencies(pravix_buildcommit pravix_commit_unit)
target_include_directories(pravix_buildcommit PUBLIC ${PROJECT_SOURCE_DIR}/src/core ${PRAVIX_GENERATED_DIR})
