include(GNUInstallDirs)

# Manual pages and the bash completion of qkprog, written at build time from the programs' own
# --help and command tree, so they never drift from what the programs accept.
find_program(HELP2MAN_PROGRAM help2man REQUIRED)
set(QK_MAN_OUT ${CMAKE_BINARY_DIR}/share/man/man1)
set(QK_COMPLETION_OUT ${CMAKE_BINARY_DIR}/share/bash-completion/completions)
set(QK_MAN_PAGES)
# qk_man_page(program "one-line description")
function(qk_man_page program description)
  set(page ${QK_MAN_OUT}/${program}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QK_MAN_OUT}
    COMMAND ${HELP2MAN_PROGRAM} --no-info --section=1 --name=${description}
            --output=${page} $<TARGET_FILE:${program}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${program}
    COMMENT "Writing the manual page of ${program}"
    VERBATIM)
  set(QK_MAN_PAGES ${QK_MAN_PAGES} ${page}.gz PARENT_SCOPE)
endfunction()
qk_man_page(qkprog "QK-Programmer command line for production lines")
if(TARGET qk-programmer)
  qk_man_page(qk-programmer "QK-Programmer desktop program")
endif()
add_custom_command(OUTPUT ${QK_COMPLETION_OUT}/qkprog
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QK_COMPLETION_OUT}
  COMMAND sh -c "\"$1\" completion > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"" sh
          $<TARGET_FILE:qkprog> ${QK_COMPLETION_OUT}/qkprog
  DEPENDS qkprog
  COMMENT "Writing the bash completion of qkprog"
  VERBATIM)
add_custom_target(qk_docs ALL DEPENDS ${QK_MAN_PAGES} ${QK_COMPLETION_OUT}/qkprog)

install(TARGETS qkprog RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/qk-programmer)
install(TARGETS qk_http LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/qk-programmer)
if(TARGET qk-programmer)
  install(TARGETS qk-programmer RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/qk-programmer)
endif()
install(DIRECTORY data/ DESTINATION ${CMAKE_INSTALL_LIBDIR}/qk-programmer PATTERN "src" EXCLUDE)
# The programs find DEV/, Firmware/ … beside their real file; links in bin/ put them on PATH.
# The links are relative, so an installed tree works wherever it is unpacked, and they are made
# under the prefix of the install being run (a package is staged below its own folder).
foreach(program qkprog qk-programmer)
  file(RELATIVE_PATH link_target ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_FULL_LIBDIR}/qk-programmer/${program})
  install(CODE "set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK \"${link_target}\" \"\${bin}/${program}\" SYMBOLIC)")
endforeach()
install(FILES ${QK_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QK_COMPLETION_OUT}/qkprog DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(DIRECTORY packaging/udev/ DESTINATION lib/udev/rules.d FILES_MATCHING PATTERN "*.rules")
install(DIRECTORY packaging/desktop/ DESTINATION ${CMAKE_INSTALL_DATADIR}/applications FILES_MATCHING PATTERN "*.desktop")
install(DIRECTORY packaging/desktop/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps FILES_MATCHING PATTERN "*.svg")

# The Debian package: `cpack -G DEB` in an optimised build (scripts/package).
set(CPACK_PACKAGE_NAME qk-programmer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "QK-Programmer maintainers <maintainers@qk-programmer.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Host tool for the QK WR production programmer and the EMUL emulator probe")
# The summary above is the first line of the package description; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Erase, blank check, program, verify and read back FLASH, OTP, MTP, ARM and
RISC-V microcontrollers, download burn projects for offline production and
update the instruments' firmware: the desktop program qk-programmer and the
command-line tool qkprog for production lines, with a simulated instrument.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The runtime libraries the programs link are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialogs in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
