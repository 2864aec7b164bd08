# Shared build helpers for every folder of the kit.

# Warnings for our own targets; errors when KIT_WERROR is on (CI and the dev preset).
function(kit_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(KIT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# kit_add_test(NAME name COMMAND cmd args... [LABELS l...] [TIMEOUT s])
# Runs the command inside scripts/with-test-env.sh, so every test gets its own XDG_CONFIG_HOME,
# XDG_RUNTIME_DIR and simulated port file (VESKO_SIM_FILE, VESKO_PORT_ACCESS=sim).
function(kit_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;LABELS" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-test-env.sh ${T_COMMAND})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_TIMEOUT)
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()
