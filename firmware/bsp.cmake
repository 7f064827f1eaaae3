# Building programs for the S3CEV40 board on the board-support library (BSP).
#
# Included by the firmware's own CMakeLists.txt and by any out-of-tree program:
#
#     cmake_minimum_required(VERSION 3.25)
#     set(CMAKE_TOOLCHAIN_FILE /path/to/repo/cmake/arm-none-eabi.cmake)
#     project(hello LANGUAGES C CXX ASM)
#     include(/path/to/repo/firmware/bsp.cmake)
#     bsp_add_image(hello main.cpp)
#
# It provides
#   bsp_options   interface target: the BSP's include directories and compile flags;
#   bsp           the BSP static library (libbsp.a), built from firmware/BSP/src unless the
#                 including project already defines it;
#   bsp_add_image(NAME SOURCES...)  an image NAME.elf (with symbols and debug information),
#                 NAME.bin (raw binary) and NAME.map, linked with the BSP at 0x0C100000 by
#                 the board's linker script. `main` (extern "C") must be defined in SOURCES.
include_guard(GLOBAL)

set(BSP_ROOT ${CMAKE_CURRENT_LIST_DIR})
set(BSP_LINKER_SCRIPT ${BSP_ROOT}/link/s3cev40.ld)

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_CXX_COMPILER MATCHES "arm-none-eabi")
    message(FATAL_ERROR "The BSP is cross-built: configure with "
        "-DCMAKE_TOOLCHAIN_FILE=${BSP_ROOT}/../cmake/arm-none-eabi.cmake "
        "(found C++ compiler ${CMAKE_CXX_COMPILER})")
endif()

# Freestanding C++20 for ARM state on the ARM7TDMI. Nothing runs before main, so the code
# must need no run-time initialisation: no exceptions, no RTTI, no guarded statics, no
# destructor registration; -ffunction-sections puts main alone into .text.main, which the
# linker script places first.
add_library(bsp_options INTERFACE)
target_include_directories(bsp_options INTERFACE ${BSP_ROOT}/BSP/include ${BSP_ROOT}/BSP/include/net)
target_compile_features(bsp_options INTERFACE cxx_std_20)
target_compile_options(bsp_options INTERFACE
    -mcpu=arm7tdmi -marm -mfloat-abi=soft -ffreestanding
    -O2 -g -Wall -Wextra -Werror -fno-common -ffunction-sections -fdata-sections
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit -fno-unwind-tables -fno-asynchronous-unwind-tables>)
target_link_options(bsp_options INTERFACE -mcpu=arm7tdmi -marm -mfloat-abi=soft -nostdlib -nostartfiles)

if(NOT TARGET bsp)
    file(GLOB BSP_SOURCES CONFIGURE_DEPENDS
        ${BSP_ROOT}/BSP/src/*.cpp
        ${BSP_ROOT}/BSP/src/*.S
        ${BSP_ROOT}/BSP/src/net/*.cpp)
    add_library(bsp STATIC ${BSP_SOURCES})
    target_link_libraries(bsp PUBLIC bsp_options)
endif()

# CMake knows how to link a whole archive only for hosted systems; say it for GNU ld.
set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE
    "LINKER:--whole-archive" "<LINK_ITEM>" "LINKER:--no-whole-archive")
set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE_SUPPORTED TRUE)

# bsp_add_image(NAME SOURCES...): NAME.elf linked at 0x0C100000 with `main` first, plus
# NAME.bin and NAME.map, in ${CMAKE_CURRENT_BINARY_DIR}/NAME/. The whole BSP goes into the
# image, so every library function can be called (and tested) in it. The link fails if the
# image holds any start-up code or constructor, if main is not first, or if the frame
# buffer is misplaced (assertions of the linker script).
function(bsp_add_image name)
    add_executable(${name} ${ARGN})
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name}.elf
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}
        LINK_DEPENDS ${BSP_LINKER_SCRIPT})
    target_link_libraries(${name} PRIVATE bsp_options "$<LINK_LIBRARY:WHOLE_ARCHIVE,bsp>" gcc)
    target_link_options(${name} PRIVATE -T${BSP_LINKER_SCRIPT}
        -Wl,-Map=$<TARGET_FILE_DIR:${name}>/${name}.map -Wl,--no-warn-rwx-segments
        -Wl,--orphan-handling=error)
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> $<TARGET_FILE_DIR:${name}>/${name}.bin
        VERBATIM)
endfunction()
