# Tests of the main window; the end-to-end runs use the real server and the
# simulated measurement program.
pravix_add_test(tst_body SOURCES tst_body.cpp bodyfixture.h LIBS pravix_ui pravix_resources)
# Windows open inside the screen: the main window's tests have a laptop's.
set_tests_properties(tst_body PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/screen-1366x768.json")

pravix_add_test(tst_endtoend SOURCES tst_endtoend.cpp bodyfixture.h LIBS pravix_ui pravix_resources)
foreach(tool stars-server sim-target)
    if(TARGET ${tool})
        add_dependencies(tst_endtoend ${tool})
    endif()
endforeach()
# The example schedule's transcript is shared with the rehearsal's test.
target_include_directories(tst_endtoend PRIVATE ${PROJECT_SOURCE_DIR}/tests/shared)
target_compile_definitions(tst_endtoend PRIVATE
    STARS_SERVER_BINARY="${PROJECT_BINARY_DIR}/tools/stars-server/stars-server"
    SIM_TARGET_BINARY="${PROJECT_BINARY_DIR}/tools/sim-target/sim-target")

pravix_add_test(tst_appclose SOURCES tst_appclose.cpp LIBS Qt6::Core)
add_dependencies(tst_appclose pravix)
target_compile_definitions(tst_appclose PRIVATE PRAVIX_APP_BINARY="$<TARGET_FILE:pravix>")

# kill -9 of a recording Pravix, and the next one's offer to resume its run.
pravix_add_test(tst_resumeoffer SOURCES tst_resumeoffer.cpp bodyfixture.h LIBS pravix_ui pravix_resources)
target_include_directories(tst_resumeoffer PRIVATE ${PROJECT_SOURCE_DIR}/tests/tools)
add_dependencies(tst_resumeoffer pravix)
foreach(tool stars-server sim-target)
    if(TARGET ${tool})
        add_dependencies(tst_resumeoffer ${tool})
    endif()
endforeach()
target_compile_definitions(tst_resumeoffer PRIVATE PRAVIX_APP_BINARY="$<TARGET_FILE:pravix>")
