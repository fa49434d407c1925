# The Debian package, made by `cpack -G DEB` in a build configured with the install prefix /usr
# (package.sh does both): tabulet and tabulet-cli with everything data/CMakeLists.txt installs.
# Its dependencies come from the binaries through dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tabulet)
set(CPACK_PACKAGE_VENDOR "Zorvik")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zorvik Tabulet developers <tabulet@zorvik.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The first line is the synopsis; CPack indents the rest and marks empty lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "viewer, editor and HTML exporter for dBASE tables
Zorvik Tabulet opens dBASE-family tables (a .dbf file with its .dbt or .fpt
memo file and .mdx production index, at the dBASE III, dBASE IV, dBASE 7,
FoxPro and Visual FoxPro levels), shows them in an editable grid and writes
them out as a styled HTML page. The window speaks German under a German locale
and English under any other.

The command-line tool tabulet-cli shows a table's structure, writes its
records as JSON Lines, CSV or a PostgreSQL script, creates tables, appends,
changes and deletes records in shared access, and lists, checks, creates and
rebuilds index tags.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window hands written pages to the desktop through xdg-open; Qt's own dialogs speak the
# user's language through Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
# CMake's strip leaves the compiler's .comment section; Debian's packages go without it. Run
# after the programs are installed (install rules keep the order of the folders).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program tabulet tabulet-cli)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
