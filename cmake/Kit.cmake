# Shared build helpers for every folder of the kit.

# Warnings for our own targets; errors when KIT_WERROR is on (CI and the dev preset).
function(kit_warnings target)
  # Marks the target as the kit's own, for kit_finish_test_programs.
  set_target_properties(${target} PROPERTIES KIT_OWN ON)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(KIT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# kit_add_test(LAYER layer NAME what COMMAND cmd args... [LABELS l...] [TIMEOUT s]
#               [SKIP_RETURN_CODE c] [PROCESSORS n] [RESOURCE_LOCK name])
# Registers the test "layer.what" with the label "layer" (plus any LABELS), so one layer's tests
# run with `ctest -L layer`. The layers are base, trust, ole, portio, portchoice, capture, olectl,
# qtkit, portctl, unpacker, tools, python, analyser, scope, packaging, layout and vm; the corpus
# replays of kit_add_fuzz_target are labelled fuzz.
# Runs the command inside scripts/with-test-env.sh, so every test gets its own XDG_CONFIG_HOME,
# XDG_RUNTIME_DIR and simulated port file (VESKO_SIM_FILE, VESKO_PORT_ACCESS=sim).
# A test named in KIT_TESTS_RUN_ELSEWHERE is not registered (see kit_finish_test_programs).
function(kit_add_test)
  cmake_parse_arguments(T "" "LAYER;NAME;TIMEOUT;SKIP_RETURN_CODE;PROCESSORS;RESOURCE_LOCK"
                        "COMMAND;LABELS" ${ARGN})
  if(NOT T_LAYER OR NOT T_NAME)
    message(FATAL_ERROR "kit_add_test: LAYER and NAME are required")
  endif()
  set(name ${T_LAYER}.${T_NAME})
  # The programs the command names, so that one no registered test runs can be left unbuilt.
  string(REGEX MATCHALL "\\$<TARGET_FILE:[^>]+>" named "${T_COMMAND}")
  list(TRANSFORM named REPLACE "^\\$<TARGET_FILE:(.*)>$" "\\1")
  if(name IN_LIST KIT_TESTS_RUN_ELSEWHERE)
    set_property(GLOBAL APPEND PROPERTY KIT_PROGRAMS_OF_TESTS_ELSEWHERE ${named})
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY KIT_PROGRAMS_OF_TESTS_HERE ${named})
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-test-env.sh ${T_COMMAND})
  set(labels ${T_LAYER} ${T_LABELS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  foreach(property TIMEOUT SKIP_RETURN_CODE PROCESSORS RESOURCE_LOCK)
    if(T_${property})
      set_tests_properties(${name} PROPERTIES ${property} ${T_${property}})
    endif()
  endforeach()
endfunction()

# kit_add_fuzz_target(NAME name ENTRY file CORPUS folder [SOURCES src...] [LIBRARIES lib...]
#                     [INCLUDES dir...])
# One fuzz entry (LLVMFuzzerTestOneInput in ENTRY) built twice:
#   <name>_fuzz_replay        a plain program that runs the entry over every file of CORPUS; the
#                             ordinary test <name>.fuzz_corpus_replay runs it in every preset, so
#                             the seeds and every input the fuzzer once kept stay checked without
#                             clang;
#   <name>_fuzz               under KIT_FUZZ only: the libFuzzer program, e.g.
#                             <name>_fuzz -max_total_time=600 <copy of CORPUS>
# SOURCES are compiled into both (for code that is not a library, such as a component's own
# sources). Sets KIT_FUZZ_TARGETS in the caller to the targets made, so the caller can add what
# both need (resources, definitions).
function(kit_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME;ENTRY;CORPUS" "SOURCES;LIBRARIES;INCLUDES" ${ARGN})
  if(NOT F_NAME OR NOT F_ENTRY OR NOT F_CORPUS)
    message(FATAL_ERROR "kit_add_fuzz_target: NAME, ENTRY and CORPUS are required")
  endif()
  get_filename_component(corpus ${F_CORPUS} ABSOLUTE)
  set(made ${F_NAME}_fuzz_replay)
  add_executable(${F_NAME}_fuzz_replay ${F_ENTRY} ${F_SOURCES}
                 ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/FuzzReplayMain.cpp)
  kit_add_test(LAYER fuzz NAME ${F_NAME}_corpus_replay
               COMMAND $<TARGET_FILE:${F_NAME}_fuzz_replay> ${corpus})
  if(KIT_FUZZ)
    add_executable(${F_NAME}_fuzz ${F_ENTRY} ${F_SOURCES})
    target_link_options(${F_NAME}_fuzz PRIVATE -fsanitize=fuzzer)
    list(APPEND made ${F_NAME}_fuzz)
  endif()
  foreach(target IN LISTS made)
    target_link_libraries(${target} PRIVATE ${F_LIBRARIES})
    target_include_directories(${target} PRIVATE ${F_INCLUDES})
    kit_warnings(${target})
  endforeach()
  set(KIT_FUZZ_TARGETS ${made} PARENT_SCOPE)
endfunction()

# The targets and imported targets that TARGET links, directly or through what it links, in OUT.
function(kit_link_closure target out)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    set(deps)
    get_target_property(type ${t} TYPE)
    if(t STREQUAL target AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${t} LINK_LIBRARIES)
    endif()
    get_target_property(ideps ${t} INTERFACE_LINK_LIBRARIES)
    foreach(d IN LISTS deps ideps)
      # $<LINK_LIBRARY:FEATURE,name> and $<LINK_ONLY:name> name a target too.
      string(REGEX REPLACE "^\\$<LINK_LIBRARY:[A-Z_]+,(.*)>$" "\\1" d "${d}")
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" d "${d}")
      if(d AND NOT d MATCHES "[$<>]" AND TARGET ${d})
        list(APPEND todo ${d})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The targets of DIR and the folders below it, in OUT.
function(kit_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kit_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Whether TARGET is a test program of ours: one that links GoogleTest or QTest, or a corpus replay.
function(kit_is_test_program target out)
  set(${out} OFF PARENT_SCOPE)
  get_target_property(own ${target} KIT_OWN)
  get_target_property(type ${target} TYPE)
  if(NOT own OR NOT type STREQUAL "EXECUTABLE")
    return()
  endif()
  if(target MATCHES "_fuzz_replay$")
    set(${out} ON PARENT_SCOPE)
    return()
  endif()
  kit_link_closure(${target} closure)
  foreach(framework GTest::gtest GTest::gtest_main GTest::gmock GTest::gmock_main Qt6::Test)
    if(framework IN_LIST closure)
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# kit_finish_test_programs(): called once, after every folder is added, so every link is known.
#
# In the optimised builds, the test programs' own files are compiled with -Og. Most of a test
# file's compile time is the optimiser working through the test frameworks' templates, and -Og
# takes about two thirds of -O2's time for them. What the tests check keeps its -O2: the libraries
# and programs they link and run, and the helper programs they start, are built as they ship.
#
# Under the sanitizers, the test programs' own files leave out UBSan's four checks of every memory
# access and virtual call (alignment, null, pointer-overflow, vptr): instrumenting the test
# frameworks' code with them nearly doubled a test file's compile time (21 s against 12 s for one
# file, the rest of ASan and UBSan included). The code under test keeps every check, in the
# libraries and programs the tests link and start.
#
# A test program that only tests of KIT_TESTS_RUN_ELSEWHERE run is left out of the default build:
# scripts/test.sh runs every test the sanitized build can run there, and only the rest (windows, end
# to end, the QEMU guest) in the optimised build, so no test program is compiled twice for one run.
function(kit_finish_test_programs)
  get_property(elsewhere GLOBAL PROPERTY KIT_PROGRAMS_OF_TESTS_ELSEWHERE)
  get_property(here GLOBAL PROPERTY KIT_PROGRAMS_OF_TESTS_HERE)
  kit_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    kit_is_test_program(${t} test_program)
    if(NOT test_program)
      continue()
    endif()
    if(NOT t MATCHES "_fuzz_replay$")
      target_compile_options(${t} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
      if(KIT_SANITIZE)
        target_compile_options(${t} PRIVATE -fno-sanitize=alignment,null,pointer-overflow,vptr)
      endif()
    endif()
    if(t IN_LIST elsewhere AND NOT t IN_LIST here)
      set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
      message(DEBUG "left out, its tests run elsewhere: ${t}")
    endif()
  endforeach()
endfunction()
