# Manual pages, bash completion and documents for the install, and the Debian package that
# `cpack -G DEB` (or the target `package`) makes of it: tq70-console_VERSION_amd64.deb with
# the console, tq70ctl and the simulator, its dependencies computed from the binaries.
include(GNUInstallDirs)

set(TQ70_PACKAGE_MAINTAINER "${TQ70_MAKER_NAME} <support@velmora.com>"
    CACHE STRING "Maintainer field of the Debian package")
set(TQ70_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tq70-console)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(compressed ${PROJECT_BINARY_DIR}/packaging)

# Manual pages and the changelog go in compressed, as Debian keeps them (-n: no time stamp,
# so the same sources give the same package).
find_program(TQ70_GZIP gzip REQUIRED)
set(gzipped)
foreach(source man/tq70-console.1 man/tq70ctl.1 man/tq70-sim.1 changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${compressed}/${name}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed}
                     COMMAND ${TQ70_GZIP} -9nc ${packaging}/${source} > ${compressed}/${name}.gz
                     DEPENDS ${packaging}/${source} VERBATIM)
  list(APPEND gzipped ${compressed}/${name}.gz)
endforeach()
add_custom_target(tq70_packaging_files ALL DEPENDS ${gzipped})

install(FILES ${compressed}/tq70-console.1.gz ${compressed}/tq70ctl.1.gz ${compressed}/tq70-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/tq70ctl.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tq70ctl)
install(FILES ${packaging}/copyright ${compressed}/changelog.gz README.md docs/architecture.md docs/profile.md
              docs/tq70ctl.md docs/record.md docs/mqtt.md docs/example-profile.json
        DESTINATION ${TQ70_DOC_DIR})
# The MQTT gateway as a service: one instance per /etc/tq70-gateway/NAME.conf, run by a
# system user of its own (in dialout) that the maintainer scripts make with systemd-sysusers.
install(FILES ${packaging}/systemd/tq70-gateway@.service DESTINATION lib/systemd/system)
install(FILES ${packaging}/systemd/tq70-gateway.sysusers DESTINATION lib/sysusers.d RENAME tq70-gateway.conf)
install(FILES ${packaging}/systemd/example.conf DESTINATION ${TQ70_DOC_DIR}/examples RENAME tq70-gateway.conf)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tq70-console)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TQ70_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "commissioning console for TQ70 thermocouple transmitters")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "A desktop console, in simplified Chinese, for the technicians who wire up and\n"
       "commission the TQ70, an eight-channel thermocouple temperature transmitter: it\n"
       "reads and sets the module's temperatures, thermocouple types, offsets, station\n"
       "address and line settings over Modbus RTU on a serial port, with every frame\n"
       "shown as hex. tq70ctl does the same from a terminal or a script (profiles, bus\n"
       "scan, CSV logging); tq70-sim simulates modules for trying it without hardware.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window system plug-ins (xcb, wayland) are loaded at run time, so no library names them;
# nor does one name the CJK font every caption of the window is drawn in (without it each
# character is an empty box), though the window cannot do without it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-arphic-uming")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${TQ70_MAKER_URL}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt's own buttons and dialogs in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mbpoll, ser2net, mosquitto-clients")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/systemd/postinst ${packaging}/systemd/postrm)
include(CPack)
