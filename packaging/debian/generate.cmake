# Writes the maintainer scripts postinst, prerm and postrm from their templates beside this file,
# naming the installed olereg, the installed module and the machine-wide registry. The build
# writes the package's scripts with it; their test writes a set for a scratch root:
#   cmake -DOUT=DIR -DKIT_INSTALLED_OLEREG=FILE -DKIT_INSTALLED_MODULE=FILE
#         -DKIT_SYSTEM_REGISTRY=FILE -P generate.cmake
foreach(var OUT KIT_INSTALLED_OLEREG KIT_INSTALLED_MODULE KIT_SYSTEM_REGISTRY)
  if(NOT ${var})
    message(FATAL_ERROR "generate.cmake needs ${var}")
  endif()
endforeach()
foreach(script postinst prerm postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${script}.in ${OUT}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()
