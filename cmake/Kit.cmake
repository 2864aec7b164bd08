# Shared build helpers for every folder of the kit.

# Warnings for our own targets; errors when KIT_WERROR is on (CI and the dev preset).
function(kit_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(KIT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# kit_add_test(LAYER layer NAME what COMMAND cmd args... [LABELS l...] [TIMEOUT s]
#               [SKIP_RETURN_CODE c])
# Registers the test "layer.what" with the label "layer" (plus any LABELS), so one layer's tests
# run with `ctest -L layer`. The layers are trust, ole, portio, olectl, portctl, unpacker, tools,
# analyser and packaging.
# Runs the command inside scripts/with-test-env.sh, so every test gets its own XDG_CONFIG_HOME,
# XDG_RUNTIME_DIR and simulated port file (VESKO_SIM_FILE, VESKO_PORT_ACCESS=sim).
function(kit_add_test)
  cmake_parse_arguments(T "" "LAYER;NAME;TIMEOUT;SKIP_RETURN_CODE" "COMMAND;LABELS" ${ARGN})
  if(NOT T_LAYER OR NOT T_NAME)
    message(FATAL_ERROR "kit_add_test: LAYER and NAME are required")
  endif()
  set(name ${T_LAYER}.${T_NAME})
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-test-env.sh ${T_COMMAND})
  set(labels ${T_LAYER} ${T_LABELS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  if(T_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
  if(T_SKIP_RETURN_CODE)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${T_SKIP_RETURN_CODE})
  endif()
endfunction()
