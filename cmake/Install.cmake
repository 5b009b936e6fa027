# Installation and the Debian package.
#   cmake --install BUILD --prefix PREFIX   the programs, their manual pages, the
#                                           desktop entry, the icons
#   cpack --config BUILD/CPackConfig.cmake  (or: cmake --build BUILD --target package)
include(GNUInstallDirs)

if(TELVANE_GUI)
  install(TARGETS telvane telvane-bench telvane-ops RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/telvane.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  # The icon as the main window draws it, at the hicolor theme's usual sizes
  # and as SVG, written at build time.
  add_executable(make_icon ${PROJECT_SOURCE_DIR}/packaging/make_icon.cpp)
  target_link_libraries(make_icon PRIVATE telvane_shell Qt6::Widgets)
  set(TELVANE_ICON_DIR ${PROJECT_BINARY_DIR}/packaging/icons)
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
  set(TELVANE_MAN_DIR ${PROJECT_BINARY_DIR}/packaging/man)
  set(TELVANE_MAN_PAGES)
  foreach(program telvane telvane-bench telvane-ops)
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
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The TELVANE Project")
set(CPACK_PACKAGE_CONTACT "The TELVANE Project <telvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CCD image processing benchmark and image viewer for astronomers")
set(CPACK_PACKAGE_DESCRIPTION
    "One click measures how fast the machine allocates sample planes, writes and reads FITS frames, "
    "shows them in image windows, stacks them and convolves the stack. A viewer and a small toolkit "
    "for CCD pictures come with it. telvane-bench runs the benchmark without a screen.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/telvane")
# The libraries the programs link (Qt 6, the C++ and OpenMP run-times) as
# dpkg-shlibdeps finds them, plus what they load at run time: Qt's platform
# plugins and the Japanese fonts of the window layouts (IPA, Noto as fallback).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
include(CPack)
