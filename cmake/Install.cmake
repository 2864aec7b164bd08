# Where `cmake --install` and the Debian package put the kit: programs in bin, the VESKO
# component in the library folder, icons, desktop entries and manuals under share. Included last
# by the top-level CMakeLists.txt, when every target exists.

# KIT_MODULE_DIR, the component's folder, is set by the top-level CMakeLists.txt.

foreach(program pinlark Trevant olereg portio_tool mkpackage ctlhost pinscope)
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
# A packager who publishes the package names a reachable address here.
set(KIT_PACKAGE_CONTACT "The pinlark kit developers <pinlark@example.org>" CACHE STRING
    "Maintainer of the Debian package, as \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${KIT_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "printer port analyser, port control component and package unpacker")
# Debian wants the long description's lines shorter than 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "pinlark shows the 25 pins of the PC printer (parallel) port live and drives\n"
    "its output lines. The package also holds VESKO, a port control component\n"
    "registered for every user, the pinscope waveform window, the Trevant\n"
    "package unpacker and the command-line tools olereg, portio, mkpackage and\n"
    "ctlhost, and the Python 3 module pinlark.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module loads into Debian's interpreter, which no shared library dependency names.
if(KIT_PYTHON_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${KIT_PYTHON_DEPENDS}")
endif()
# Debian ships stripped programs; the debug information stays in the build folder.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_BINARY_DIR}/packaging/debian/postinst;${PROJECT_BINARY_DIR}/packaging/debian/prerm;${PROJECT_BINARY_DIR}/packaging/debian/postrm")
include(CPack)
