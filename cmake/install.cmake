# What `cmake --install` puts under the prefix, and the Debian package CPack makes of it (make deb):
# the four programs, their manual pages, the desktop entry, the icon in the hicolor theme and the
# AppStream metainfo. Linux only; zelk.exe carries its data and icon in itself.
include(GNUInstallDirs)

set(ZELK_ID org.zarnok.zelk)
set(ZELK_RELEASE_DATE 2027-01-02)
# AppStream wants the screenshot as a web address: where doc/zelk-shot.png is published.
set(ZELK_SCREENSHOT_URL https://zelk.example/doc/zelk-shot.png CACHE STRING
    "the address of the README's picture, for the AppStream metainfo")

install(TARGETS zelk zss-render jpeg-decode zelk-capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages: each source beside its program's --help text (tools/man_pages_test.py keeps the two
# in step), with the version filled in and compressed as Debian ships them.
set(man_pages app/zelk tools/zss-render/zss-render tools/jpeg-decode/jpeg-decode tools/zelk-capture/zelk-capture)
set(man_dir ${CMAKE_BINARY_DIR}/man)
set(man_gz)
foreach(source ${man_pages})
  get_filename_component(name ${source} NAME)
  configure_file(${source}.1.in ${man_dir}/${name}.1 @ONLY)
  add_custom_command(OUTPUT ${man_dir}/${name}.1.gz COMMAND gzip -9nkf ${man_dir}/${name}.1
                     DEPENDS ${man_dir}/${name}.1 VERBATIM)
  list(APPEND man_gz ${man_dir}/${name}.1.gz)
endforeach()
add_custom_target(zelk_man_pages ALL DEPENDS ${man_gz})
install(FILES ${man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES resources/zelk.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${ZELK_ID}.desktop)
foreach(size 16 24 32 48 64 128 256)
  install(FILES resources/icons/zelk-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME zelk.png)
endforeach()
configure_file(resources/zelk.metainfo.xml ${CMAKE_BINARY_DIR}/${ZELK_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${ZELK_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian's policy: the copyright and a changelog in the package's doc folder.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
                   COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/resources/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
                   DEPENDS ${CMAKE_SOURCE_DIR}/resources/changelog VERBATIM)
add_custom_target(zelk_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES resources/copyright ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(ZELK_TESTS)
  add_test(NAME man_pages
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/man_pages_test.py
                   ${man_dir}/zss-render.1 $<TARGET_FILE:zss-render> ${man_dir}/jpeg-decode.1 $<TARGET_FILE:jpeg-decode>
                   ${man_dir}/zelk-capture.1 $<TARGET_FILE:zelk-capture> --no-options ${man_dir}/zelk.1)
  set_tests_properties(man_pages PROPERTIES LABELS unit TIMEOUT 120)
endif()

# make deb: the package, its run-time dependencies computed by dpkg-shlibdeps from the programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zarnok <zelk@zarnok.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audiovisual demo")
set(CPACK_PACKAGE_DESCRIPTION
    "Pick graphics and sound settings in the setup dialog, then a full-screen
OpenGL show plays until Escape: metaballs turned into a textured blob surface
every frame, a circling camera, a teletype overlay and a tracker soundtrack.
With zss-render (an Impulse Tracker module to a WAV file), jpeg-decode (a JPEG
file with the show's decoder) and zelk-capture (the show to a video file).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL opens libGL itself at run time, where dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libgl1)
# zelk-capture encodes its video files through ffmpeg's program, which no library names.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The install as a user does it (app/e2e/install_e2e.sh): cmake --install into a DESTDIR, the
# validators, the installed programs, lintian on the package, and dpkg -i and -r of it on this machine.
# The sanitizers' builds are not for installing.
if(ZELK_TESTS AND NOT (ZELK_SANITIZE OR ZELK_TSAN OR ZELK_FUZZ))
  zelk_display_test(NAME zelk_install COMMAND ${CMAKE_SOURCE_DIR}/app/e2e/install_e2e.sh install
                    ${CMAKE_BINARY_DIR}/install-e2e ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} TIMEOUT 300)
endif()
