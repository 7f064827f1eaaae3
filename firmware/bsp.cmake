# Compile and link settings shared by every image built on the BSP.
set(BSP_ROOT ${CMAKE_CURRENT_LIST_DIR})
set(BSP_LINKER_SCRIPT ${BSP_ROOT}/link/s3cev40.ld)

add_library(bsp_options INTERFACE)
target_include_directories(bsp_options INTERFACE ${BSP_ROOT}/BSP/include ${BSP_ROOT}/BSP/include/net)
target_compile_options(bsp_options INTERFACE
    -O2 -g -Wall -Wextra -Werror -fno-common -ffunction-sections -fdata-sections
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit>)

# bsp_add_image(NAME SOURCES...): NAME.elf linked at 0x0C100000 with `main` first, plus
# NAME.bin and NAME.map; the build fails if the image holds any start-up code.
function(bsp_add_image name)
    add_executable(${name} ${ARGN})
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name}.elf
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name})
    target_link_libraries(${name} PRIVATE bsp bsp_options gcc)
    target_link_options(${name} PRIVATE -nostdlib -nostartfiles -T${BSP_LINKER_SCRIPT}
        -Wl,-Map=$<TARGET_FILE_DIR:${name}>/${name}.map -Wl,--no-warn-rwx-segments)
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${BSP_LINKER_SCRIPT})
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> $<TARGET_FILE_DIR:${name}>/${name}.bin
        VERBATIM)
endfunction()
