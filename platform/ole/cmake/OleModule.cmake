# Build helpers for component modules and their resources. Included by platform/ole; CMake
# functions are global, so every folder added after platform/ole can call them.

# ole_add_module(target [OUTPUT_NAME name] [SUFFIX .ext] SOURCES src...)
# A loadable component module: a MODULE library that links the object layer, hides every symbol
# and exports exactly the four entry points (version script), with no unresolved symbols left.
# The version script also turns the compiler's "unique" symbols (inline variables such as the
# interface ids) into local ones; left unique, they would keep the module mapped after dlclose.
function(ole_add_module target)
  cmake_parse_arguments(M "" "OUTPUT_NAME;SUFFIX" "SOURCES" ${ARGN})
  add_library(${target} MODULE ${M_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(M_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${M_OUTPUT_NAME})
  endif()
  if(M_SUFFIX)
    set_target_properties(${target} PROPERTIES SUFFIX ${M_SUFFIX})
  endif()
  target_link_libraries(${target} PRIVATE ole)
  set(map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/module.map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  # clang leaves the sanitizer runtime to the program that loads a module, so a fuzz build cannot
  # ask for every symbol to be resolved here.
  if(NOT KIT_FUZZ)
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# ole_add_resources(target MANIFEST file [DEPENDS file...])
# Packs the resources named in the manifest into the target (see ole/resource.h). DEPENDS lists
# generated files the manifest names (for example a type library from ole_add_generated_resource);
# files named in the manifest are tracked as dependencies automatically.
function(ole_add_resources target)
  cmake_parse_arguments(R "" "MANIFEST" "DEPENDS" ${ARGN})
  if(NOT R_MANIFEST)
    message(FATAL_ERROR "ole_add_resources(${target}): MANIFEST is required")
  endif()
  get_filename_component(manifest ${R_MANIFEST} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND rescomp --manifest ${manifest} --search ${CMAKE_CURRENT_BINARY_DIR}
            --output ${out} --depfile ${out}.d
    DEPENDS rescomp ${manifest} ${R_DEPENDS}
    DEPFILE ${out}.d
    COMMENT "Packing resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# ole_add_generated_resource(OUTPUT file GENERATOR target [ARGS arg...])
# Runs the program GENERATOR (a target of this build) as `GENERATOR <output path> ARGS...` to make
# a resource file in the current binary folder. The file can then be named in a manifest of the
# same folder and passed to ole_add_resources(... DEPENDS ...).
function(ole_add_generated_resource)
  cmake_parse_arguments(G "" "OUTPUT;GENERATOR" "ARGS" ${ARGN})
  if(NOT G_OUTPUT OR NOT G_GENERATOR)
    message(FATAL_ERROR "ole_add_generated_resource: OUTPUT and GENERATOR are required")
  endif()
  if(IS_ABSOLUTE ${G_OUTPUT})
    set(out ${G_OUTPUT})
  else()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${G_OUTPUT})
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${G_GENERATOR} ${out} ${G_ARGS}
    DEPENDS ${G_GENERATOR}
    COMMENT "Generating ${G_OUTPUT}"
    VERBATIM)
endfunction()
