# Builds a small CMake project on the BSP with the cross toolchain in a scratch directory
# and checks the result, or runs what it built. Run with cmake -P:
#   -DMODE=out_of_tree    SOURCE_DIR is a program (examples/hello): it must build IMAGE
#                         (with its .bin and .map) in BINARY_DIR.
#   -DMODE=run            the runner RUNNER must run BINARY_DIR/IMAGE, built before, until
#                         the console shows UNTIL (C escapes such as \n understood), with
#                         the extra options RUN_ARGS (separated by |); with CONSOLE1 set,
#                         UART1's output must contain CONSOLE1.
#   -DMODE=startup_check  SOURCE_DIR is tests/firmware/startup_check: `accepted` must link,
#                         `with_constructor` and `main_not_first` must fail with the linker
#                         script's messages.
foreach(var MODE BINARY_DIR)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "bsp_project_test.cmake: ${var} is not set")
    endif()
endforeach()

if(MODE STREQUAL "run")
    if(NOT EXISTS "${RUNNER}")
        message(FATAL_ERROR "the emulator's runner ${RUNNER} is not built")
    endif()
    string(REPLACE "|" ";" extra "${RUN_ARGS}")
    set(console1_file ${BINARY_DIR}/${IMAGE}.console1)
    if(DEFINED CONSOLE1)
        list(APPEND extra --console1 ${console1_file})
    endif()
    execute_process(
        COMMAND ${RUNNER} --time 10 --until "${UNTIL}" ${extra} ${BINARY_DIR}/${IMAGE}
        RESULT_VARIABLE result OUTPUT_VARIABLE console ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the runner exited with ${result} before the console showed "
                            "\"${UNTIL}\"\nconsole:\n${console}\nerrors:\n${errors}")
    endif()
    message(STATUS "console:\n${console}")
    if(DEFINED CONSOLE1)
        file(READ ${console1_file} console1)
        string(FIND "${console1}" "${CONSOLE1}" found)
        if(found EQUAL -1)
            message(FATAL_ERROR "UART1 did not send \"${CONSOLE1}\"; it sent:\n${console1}")
        endif()
        message(STATUS "UART1:\n${console1}")
    endif()
    return()
endif()

file(REMOVE_RECURSE ${BINARY_DIR})
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G Ninja
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring ${SOURCE_DIR} failed:\n${output}")
endif()

function(build target expect_success)
    execute_process(
        COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target ${target}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(expect_success AND NOT result EQUAL 0)
        message(FATAL_ERROR "building ${target} failed:\n${output}")
    elseif(NOT expect_success AND result EQUAL 0)
        message(FATAL_ERROR "${target} was built, but the link must refuse it")
    endif()
    set(build_output "${output}" PARENT_SCOPE)
endfunction()

function(expect_refused target message_text)
    build(${target} FALSE)
    string(FIND "${build_output}" "${message_text}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "${target} failed, but not with \"${message_text}\":\n${build_output}")
    endif()
    message(STATUS "${target}: refused with \"${message_text}\"")
endfunction()

if(MODE STREQUAL "out_of_tree")
    build(all TRUE)
    foreach(product elf bin map)
        string(REGEX REPLACE "\\.elf$" ".${product}" file ${BINARY_DIR}/${IMAGE})
        if(NOT EXISTS ${file})
            message(FATAL_ERROR "the build made no ${file}")
        endif()
    endforeach()
elseif(MODE STREQUAL "startup_check")
    build(accepted TRUE)
    expect_refused(with_constructor "the image holds constructors or start-up code")
    expect_refused(main_not_first "main must be the image's first instruction")
else()
    message(FATAL_ERROR "bsp_project_test.cmake: unknown MODE ${MODE}")
endif()
