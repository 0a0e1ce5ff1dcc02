# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Tembrel developers
# Installation into a desktop (executables, menu entry, icons, AppStream
# metainfo) and the Debian package built from it with `cpack -G DEB`.

include(GNUInstallDirs)

set(TEMBREL_APP_ID org.tembrel.Tembrel)
set(TEMBREL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS Tembrel tembrel-sample RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TEMBREL_PACKAGING_DIR}/${TEMBREL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TEMBREL_PACKAGING_DIR}/${TEMBREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${TEMBREL_PACKAGING_DIR}/${TEMBREL_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The PNG icons are rendered from the SVG at build time. Without the renderer
# the program still builds and installs, with the scalable icon alone.
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(TEMBREL_ICON_SIZES 16 24 32 48 64 128 256)
else()
  message(WARNING "rsvg-convert not found: no PNG icons, the SVG one only (install librsvg2-bin, as scripts/install-deps.sh does)")
  set(TEMBREL_ICON_SIZES)
endif()
set(icon_files)
foreach(size IN LISTS TEMBREL_ICON_SIZES)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${TEMBREL_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${TEMBREL_PACKAGING_DIR}/${TEMBREL_APP_ID}.svg
    DEPENDS ${TEMBREL_PACKAGING_DIR}/${TEMBREL_APP_ID}.svg
    COMMENT "Rendering the ${size}x${size} icon"
    VERBATIM)
  list(APPEND icon_files ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(icons ALL DEPENDS ${icon_files})

# Debian wants the copyright file, a changelog and the manual pages (English,
# and French beside them), compressed with gzip -9n so builds are reproducible.
find_program(GZIP gzip REQUIRED)
set(TEMBREL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tembrel)
install(FILES ${TEMBREL_PACKAGING_DIR}/copyright DESTINATION ${TEMBREL_DOC_DIR})
set(gz_files)
function(tembrel_gzipped source output destination)
  set(configured ${CMAKE_BINARY_DIR}/packaging/${output})
  configure_file(${source} ${configured} @ONLY)
  add_custom_command(OUTPUT ${configured}.gz
    COMMAND ${GZIP} -9nf -k ${configured}
    DEPENDS ${configured}
    VERBATIM)
  set(gz_files ${gz_files} ${configured}.gz PARENT_SCOPE)
  install(FILES ${configured}.gz DESTINATION ${destination})
endfunction()
tembrel_gzipped(${TEMBREL_PACKAGING_DIR}/changelog.in changelog ${TEMBREL_DOC_DIR})
foreach(page Tembrel.1 tembrel-sample.1)
  tembrel_gzipped(${TEMBREL_PACKAGING_DIR}/man/${page} man/${page} ${CMAKE_INSTALL_MANDIR}/man1)
  tembrel_gzipped(${TEMBREL_PACKAGING_DIR}/man/fr/${page} man/fr/${page} ${CMAKE_INSTALL_MANDIR}/fr/man1)
endforeach()
add_custom_target(package_docs ALL DEPENDS ${gz_files})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tembrel)
set(CPACK_PACKAGE_VENDOR Tembrel)
set(CPACK_PACKAGE_CONTACT "Tembrel developers <developers@tembrel.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "consulter et compléter la table des clients d'un fichier de base de données")
set(CPACK_PACKAGE_DESCRIPTION
  "Tembrel montre les clients d'un fichier SQLite dans une grille, les ordonne\n"
  "selon une colonne, les filtre sur un champ texte et ajoute un client par un\n"
  "formulaire. Programme de bureau en français, fait avec Qt 6.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY Tembrel)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries' packages come from dpkg-shlibdeps; Qt's French texts
# and the font the windows are laid out for are data, so those are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info")
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
