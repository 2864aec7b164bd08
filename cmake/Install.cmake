# Where `cmake --install` and the Debian package put the kit: programs in bin, the VESKO
# component in the library folder, icons, desktop entries and manuals under share. Included last
# by the top-level CMakeLists.txt, when every target exists.

# KIT_MODULE_DIR, the component's folder, is set by the top-level CMakeLists.txt.

foreach(program pinlark Trevant olereg portio_tool mkpackage ctlhost)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET VESKO)
  install(TARGETS VESKO LIBRARY DESTINATION ${KIT_MODULE_DIR})
endif()

add_subdirectory(${PROJECT_SOURCE_DIR}/packaging ${PROJECT_BINARY_DIR}/packaging)

# The Debian package: `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "pinlark")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "pinlark kit")
set(CPACK_PACKAGE_CONTACT "pinlark kit maintainers <pinlark@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "printer port analyser, port control component and package unpacker")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "pinlark shows the 25 pins of the PC printer (parallel) port live and drives its output lines.\n"
    "The package also holds VESKO, a port control component registered for every user, the\n"
    "Trevant package unpacker and the command-line tools olereg, portio and mkpackage.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_BINARY_DIR}/packaging/debian/postinst;${PROJECT_BINARY_DIR}/packaging/debian/prerm;${PROJECT_BINARY_DIR}/packaging/debian/postrm")
include(CPack)
