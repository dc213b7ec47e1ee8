# The Debian package, built by scripts/package: pravix_VERSION_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pravix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pravix developers")
set(CPACK_PACKAGE_CONTACT "Pravix developers <pravix@beamline.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runs X-ray absorption (XAFS) measurements from a schedule")
set(CPACK_PACKAGE_DESCRIPTION
"Pravix is the operator's program of one XAFS beamline: a schedule of sample
measurements is built, saved and loaded as CSV, and run entry by entry
unattended. It drives the beamline's measurement program over the STARS
message server and prompts the operator for every set-up change made by hand.
.
The package holds the program, its command-line tools (check, plan,
rehearsal, history), a STARS server and simulators for bench set-ups and
rehearsals, manual pages, examples and a systemd unit for the bench server.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://beamline.example.org/pravix")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The interface is Japanese; the Qt SQLite driver is a plugin no linker sees.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-ipafont-gothic, libqt6sql6-sqlite")
# Qt's own texts (file dialogs, message boxes) in Japanese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst
    ${PROJECT_SOURCE_DIR}/packaging/prerm
    ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)

# Debian wants a copyright file and a changelog in the doc folder; a package
# without a Debian revision is a native one, whose changelog is changelog.gz.
install(FILES packaging/copyright DESTINATION ${PRAVIX_DOC_DIR})
string(TIMESTAMP PRAVIX_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
"pravix (${PROJECT_VERSION}) unstable; urgency=medium

  * Pravix ${PROJECT_VERSION}; its changes are in
    /usr/share/doc/pravix/CHANGELOG.md.

 -- ${CPACK_PACKAGE_CONTACT}  ${PRAVIX_PACKAGE_DATE}
")
find_program(GZIP gzip)
if(GZIP)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
        COMMAND ${GZIP} -9nkf ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
        DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
        VERBATIM)
    add_custom_target(pravix_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${PRAVIX_DOC_DIR}
            RENAME changelog.gz)
endif()
include(CPack)
