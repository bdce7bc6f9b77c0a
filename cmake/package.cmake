# The Debian package: `cmake --build build --target package` makes
# numbrook_VERSION_amd64.deb from the install rules, for a school's admin who
# installs with `apt-get install ./numbrook_*.deb` and builds nothing.
#
# What the program links is found by dpkg-shlibdeps and becomes Depends.
# The libraries it opens with dlopen at first use are Recommends, since the
# program goes on without each of them (a line on the bottom row, or that
# one feature off); apt installs Recommends unless told not to. The manual
# page, the changelog and the README go in gzipped, as Debian keeps them
# (cmake/package/compress.cmake); `cmake --install` leaves them as they are.
# cmake/package_check.sh installs the package into a clean Debian 12 root.

# The README as documentation; the copyright and changelog Debian asks for.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/package/copyright
              ${PROJECT_SOURCE_DIR}/cmake/package/changelog
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

get_property(numbrook_curses_linked_in GLOBAL PROPERTY NUMBROOK_CURSES_LINKED_IN)
if(numbrook_curses_linked_in)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME numbrook)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME numbrook)
set(CPACK_PACKAGE_VENDOR "the numbrook maintainers")
set(CPACK_PACKAGE_CONTACT "numbrook maintainers <maintainers@numbrook.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "arithmetic drill for pupils, in a terminal")
# The long description, under the summary; CPack indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A pupil chooses addition, subtraction, multiplication, division or a mix,
a series and a number of problems, and answers one problem at a time, with
tones, a hint for each wrong answer and a printed grade report at the end.
A plain line-by-line mode serves screen readers and braille displays, and
espeak-ng can read the problems aloud. Every run is kept in a history that
the teacher reads with `numbrook history`.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# One name a line, with what opens it.
set(numbrook_recommends
    libsqlite3-0      # the history (history/sqlite_loader.h)
    libcairo2         # --printer=pdf: and the printed fact grids (services/printer/cairo_loader.h)
    fonts-dejavu-core # the PDF's DejaVu Sans Mono (services/printer/pdf.cpp)
    libasound2        # the tones (services/audio/alsa_loader.h)
    libespeak-ng1     # --speak (services/audio/espeak_voice.h)
    libpq5            # the class record on a PostgreSQL server
    libcups2          # printing through CUPS
)
list(JOIN numbrook_recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package/compress.cmake)
include(CPack)

# The package made, checked by lintian and installed into a clean root
# (cmake/package_check.sh); not in the sanitizer trees, whose program is no
# program to ship.
if(BUILD_TESTING AND NOT DEFINED numbrook_sanitize)
  set(numbrook_package_check bash ${PROJECT_SOURCE_DIR}/cmake/package_check.sh)
  add_test(NAME package.make
           COMMAND ${numbrook_package_check} make ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
                   ${PROJECT_SOURCE_DIR})
  add_test(NAME package.lintian
           COMMAND ${numbrook_package_check} lintian ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  add_test(NAME package.install
           COMMAND ${numbrook_package_check} install ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(package.make PROPERTIES FIXTURES_SETUP numbrook_deb)
  set_tests_properties(package.lintian package.install PROPERTIES FIXTURES_REQUIRED numbrook_deb)
  # Making the clean root once takes a minute or two (mmdebstrap).
  set_tests_properties(package.install PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
  # "waits": ./test runs them beside the end-to-end runs, four jobs a core.
  set_tests_properties(package.make package.lintian package.install PROPERTIES
                       LABELS "package;waits")
endif()
