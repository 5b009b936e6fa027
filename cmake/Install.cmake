# Installation and the Debian package.
#   cmake --install BUILD --prefix PREFIX   the programs, their manual pages, the
#                                           desktop entries, the AppStream
#                                           metadata, the icons, the copyright
#                                           and the changelog
#   cpack --config BUILD/CPackConfig.cmake  (or: cmake --build BUILD --target package)
include(GNUInstallDirs)

if(TELVANE_GUI)
  set(TELVANE_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
  set(TELVANE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/telvane)

  install(TARGETS telvane telvane-bench telvane-ops telvane-grade RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The benchmark's desktop entry, and the viewer's, which opens the files a
  # double click hands it; the AppStream metadata names both.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/telvane.desktop
                ${PROJECT_SOURCE_DIR}/packaging/telvane-viewer.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/org.telvane.telvane.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The icon as the main window draws it, at the hicolor theme's usual sizes
  # and as SVG, written at build time.
  add_executable(make_icon ${PROJECT_SOURCE_DIR}/packaging/make_icon.cpp)
  target_link_libraries(make_icon PRIVATE telvane_shell Qt6::Widgets)
  set(TELVANE_ICON_DIR ${TELVANE_PACKAGING_OUT}/icons)
  set(TELVANE_ICONS ${TELVANE_ICON_DIR}/scalable/apps/telvane.svg)
  foreach(side 16 32 48 64 128 256)
    list(APPEND TELVANE_ICONS ${TELVANE_ICON_DIR}/${side}x${side}/apps/telvane.png)
  endforeach()
  add_custom_command(OUTPUT ${TELVANE_ICONS}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:make_icon> ${TELVANE_ICON_DIR}
    DEPENDS make_icon
    COMMENT "Drawing the icons")
  add_custom_target(telvane_icons ALL DEPENDS ${TELVANE_ICONS})
  install(DIRECTORY ${TELVANE_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

  # Manual pages: written in scdoc in packaging/man, rendered and compressed
  # at build time.
  find_program(TELVANE_SCDOC scdoc REQUIRED)
  find_program(TELVANE_GZIP gzip REQUIRED)
  set(TELVANE_MAN_DIR ${TELVANE_PACKAGING_OUT}/man)
  set(TELVANE_MAN_PAGES)
  foreach(program telvane telvane-bench telvane-ops telvane-grade)
    set(page ${TELVANE_MAN_DIR}/${program}.1)
    add_custom_command(OUTPUT ${page} ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TELVANE_MAN_DIR}
      COMMAND ${CMAKE_COMMAND} -DSCDOC=${TELVANE_SCDOC} -DGZIP=${TELVANE_GZIP} -DVERSION=${PROJECT_VERSION}
              -DSOURCE=${PROJECT_SOURCE_DIR}/packaging/man/${program}.1.scd -DOUTPUT=${page}
              -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${program}.1.scd ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
      COMMENT "Rendering the manual page ${program}(1)")
    list(APPEND TELVANE_MAN_PAGES ${page}.gz)
  endforeach()
  add_custom_target(telvane_man_pages ALL DEPENDS ${TELVANE_MAN_PAGES})
  install(FILES ${TELVANE_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The copyright (machine-readable) and the changelog, compressed as Debian
  # installs it.
  set(TELVANE_CHANGELOG ${TELVANE_PACKAGING_OUT}/changelog.gz)
  add_custom_command(OUTPUT ${TELVANE_CHANGELOG}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog ${TELVANE_PACKAGING_OUT}/changelog
    COMMAND ${TELVANE_GZIP} -9 -n -f ${TELVANE_PACKAGING_OUT}/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    COMMENT "Compressing the changelog")
  add_custom_target(telvane_changelog ALL DEPENDS ${TELVANE_CHANGELOG})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${TELVANE_CHANGELOG} DESTINATION ${TELVANE_DOC_DIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The TELVANE Project")
set(CPACK_PACKAGE_CONTACT "TELVANE Project <maintainers@telvane.org>")
# The summary is the first line of the package's description; the rest,
# wrapped for the control file, comes from packaging/description.txt (read
# here: CPack would escape it for XML if it read the file itself).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CCD image processing benchmark and image viewer for astronomers")
file(READ ${PROJECT_SOURCE_DIR}/packaging/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build keeps its debug information; the package's programs are stripped.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://telvane.org/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link (Qt 6, the C++ and OpenMP run-times) as
# dpkg-shlibdeps finds them, plus what they load at run time: Qt's platform
# plugins and the Japanese fonts of the window layouts (IPA, Noto as fallback).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-image-formats-plugins")
include(CPack)
