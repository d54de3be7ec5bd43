# The Linux package: install rules for what a user gets, and CPack's Debian generator.
#
# Only the component "updater" is packaged: the four programs, a desktop entry and the chip
# icon for each window edition, a man page for each program, README, the copyright and the
# changelog. The simulator, the tests and the benchmarks have no install rule in it, so a
# build tree that holds them (as build/ does) makes the very same package as a release tree
# without them.
#
# UPDATER_PACKAGE tells the rest of the build whether this tree can make the package: only a
# native Linux tree with both window and command-line programs and no sanitizer can.
set(UPDATER_PACKAGE OFF)
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND NOT UPDATER_SANITIZE
   AND TARGET updater-guard AND TARGET updater-noguard
   AND TARGET updater-guard-cli AND TARGET updater-noguard-cli)
  set(UPDATER_PACKAGE ON)
endif()
if(NOT UPDATER_PACKAGE)
  return()
endif()

set(UPDATER_PACKAGE_NAME quorvandell-updater)
set(UPDATER_PACKAGE_MAINTAINER "Quorvandell service software <service@quorvandell.example>"
    CACHE STRING "Maintainer field of the Debian package")

include(GNUInstallDirs)
set(packaging_src ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_gen ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_gen})

install(TARGETS updater-guard updater-noguard updater-guard-cli updater-noguard-cli
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT updater)

# Two desktop entries per window edition, the technician's window and the production line's;
# the desktop names the editions as the label does.
set(guard_en "with triac protection")
set(guard_ru "с защитой симисторов")
set(noguard_en "without triac protection")
set(noguard_ru "без защиты симисторов")
foreach(edition guard noguard)
  set(EDITION ${edition})
  set(EDITION_EN "${${edition}_en}")
  set(EDITION_RU "${${edition}_ru}")
  configure_file(${packaging_src}/updater.desktop.in
                 ${packaging_gen}/${UPDATER_PACKAGE_NAME}-${edition}.desktop @ONLY)
  install(FILES ${packaging_gen}/${UPDATER_PACKAGE_NAME}-${edition}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT updater)
  # ...and one for the edition's production line window (--line).
  configure_file(${packaging_src}/updater-line.desktop.in
                 ${packaging_gen}/${UPDATER_PACKAGE_NAME}-${edition}-line.desktop @ONLY)
  install(FILES ${packaging_gen}/${UPDATER_PACKAGE_NAME}-${edition}-line.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT updater)
endforeach()

# The chip icon, drawn by resources/draw-pictures.pl, in the icon theme every desktop reads.
foreach(size 16 32 48 256)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/chip-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${UPDATER_PACKAGE_NAME}.png COMPONENT updater)
endforeach()

# A man page per command-line program, made from the program's own --help and --version so
# that the page cannot drift from what the program says.
find_program(PERL_PROGRAM perl REQUIRED)
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_pages)
foreach(edition guard noguard)
  set(page ${packaging_gen}/updater-${edition}-cli.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${PERL_PROGRAM} ${packaging_src}/make-man-page.pl $<TARGET_FILE:updater-${edition}-cli>
            ${packaging_src}/cli-sections.man ${page}
    COMMAND ${GZIP_PROGRAM} -9nf ${page}
    DEPENDS updater-${edition}-cli ${packaging_src}/make-man-page.pl
            ${packaging_src}/cli-sections.man
    COMMENT "Man page of updater-${edition}-cli"
    VERBATIM)
  list(APPEND man_pages ${page}.gz)
endforeach()
# A man page per window program, from a template of ours: it has no --help to read.
foreach(edition guard noguard)
  string(TOUPPER ${edition} EDITION_UPPER)
  set(EDITION ${edition})
  set(EDITION_EN "${${edition}_en}")
  get_target_property(LABEL edition_${edition} UPDATER_LABEL)
  string(REPLACE "\\" "\\e" LABEL "${LABEL}")
  string(REPLACE "-" "\\-" LABEL "${LABEL}")
  set(page ${packaging_gen}/updater-${edition}.1)
  configure_file(${packaging_src}/window-man-page.1.in ${page} @ONLY)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${page} > ${page}.gz
    DEPENDS ${page}
    COMMENT "Man page of updater-${edition}")
  list(APPEND man_pages ${page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT updater)

# What Debian asks of every package's documentation folder: the copyright, in the
# machine-readable form, and the changelog, compressed as its tools expect.
set(changelog ${packaging_gen}/changelog.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND ${GZIP_PROGRAM} -9nc ${packaging_src}/changelog > ${changelog}
  DEPENDS ${packaging_src}/changelog
  COMMENT "Compressing the changelog")
add_custom_target(package_changelog ALL DEPENDS ${changelog})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${packaging_src}/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${UPDATER_PACKAGE_NAME} COMPONENT updater)

set(CPACK_GENERATOR DEB)
# Values reach CPack exactly as written here, quotes and dollar signs included.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME ${UPDATER_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorvandell)
set(CPACK_PACKAGE_CONTACT "${UPDATER_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for Quorvandell devices on a serial port")
# Read here rather than named as CPACK_PACKAGE_DESCRIPTION_FILE, which CPack would escape
# for XML (quotes would reach the control file as &quot;).
file(READ ${packaging_src}/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Only the component "updater", from this tree, into one package.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};updater;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 2)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${UPDATER_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The dependencies are what the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
