# What `cmake --install` puts where (prefix-relative, GNU layout), the manual
# pages generated from the programs' own --help, and the Debian package.
#
#   bin/                      pravix, stars-server, sim-target, sim-ring
#   share/pravix/examples/    configuration, schedule, keys, block files
#   share/applications/       pravix.desktop
#   share/icons/hicolor/      scalable/apps/pravix.svg
#   share/man/man1/           pravix.1.gz and the helpers' pages
#   share/doc/pravix/         README, CHANGELOG, docs
#   lib/systemd/system/       pravix-stars-server.service (bench set-up)
#   lib/sysusers.d/           pravix.conf (its unprivileged user)
include(GNUInstallDirs)
# Debian's name for the package's documentation folder (GNUInstallDirs would
# take the project's capitalised name).
set(PRAVIX_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/pravix)

set(PRAVIX_HELPERS stars-server sim-target sim-ring)
# The helpers go beside pravix, where --rehearse looks first and where the
# operator finds them on PATH.
install(TARGETS pravix ${PRAVIX_HELPERS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES examples/config.cfg examples/modes.cfg examples/schedule.csv examples/faults.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/pravix/examples)
install(DIRECTORY examples/keys examples/blocks DESTINATION ${CMAKE_INSTALL_DATADIR}/pravix/examples)

install(FILES packaging/pravix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/pravix.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

install(FILES README.md CHANGELOG.md DESTINATION ${PRAVIX_DOC_DIR})
install(DIRECTORY docs/ DESTINATION ${PRAVIX_DOC_DIR}/docs PATTERN man EXCLUDE)

# systemd looks in lib/ below /usr and below /; a prefix of its own keeps them
# inside the prefix.
set(PRAVIX_SYSTEMD_DIR "lib/systemd/system" CACHE STRING "Where the systemd units are installed")
set(PRAVIX_SYSUSERS_DIR "lib/sysusers.d" CACHE STRING "Where the sysusers.d file is installed")
configure_file(packaging/stars-server.service ${PROJECT_BINARY_DIR}/packaging/pravix-stars-server.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/pravix-stars-server.service DESTINATION ${PRAVIX_SYSTEMD_DIR})
install(FILES packaging/sysusers.conf DESTINATION ${PRAVIX_SYSUSERS_DIR} RENAME pravix.conf)

# Manual pages: help2man reads each program's --help (in English) and adds the
# sections kept in docs/man/NAME.h2m; nothing is written twice. Left out where
# help2man is missing, and in sanitized builds (their programs are not installed).
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(HELP2MAN AND GZIP AND NOT PRAVIX_SANITIZE)
    set(pages)
    foreach(program pravix ${PRAVIX_HELPERS})
        set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
        # pravix prints its usage in the window's language: -e keeps it English.
        set(helpOption --help)
        if(program STREQUAL pravix)
            set(helpOption "--help -e")
        endif()
        add_custom_command(OUTPUT ${page}.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
            COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
                    ${HELP2MAN} --no-info --no-discard-stderr --section=1 --source=Pravix
                    --version-string=${PROJECT_VERSION} "--help-option=${helpOption}"
                    --include=${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m
                    --output=${page} $<TARGET_FILE:${program}>
            COMMAND ${GZIP} -9nf ${page}
            DEPENDS ${program} ${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m
            COMMENT "Manual page ${program}.1"
            VERBATIM)
        list(APPEND pages ${page}.gz)
    endforeach()
    add_custom_target(pravix_man ALL DEPENDS ${pages})
    install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
elseif(NOT PRAVIX_SANITIZE)
    message(STATUS "help2man or gzip not found: no manual pages")
endif()

include(cmake/package.cmake)
