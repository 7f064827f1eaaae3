# Cross-builds firmware/ with the arm-none-eabi toolchain. Its outputs land in
# ${S3CEV40_FIRMWARE_DIR}; host targets that need them depend on `firmware`.
#
# A build given S3CEV40_FIRMWARE_PREBUILT (the web build, which the host build drives) takes
# the host build's firmware from there instead of cross-building it a second time.
include(ExternalProject)
if(S3CEV40_FIRMWARE_PREBUILT)
    set(S3CEV40_FIRMWARE_DIR ${S3CEV40_FIRMWARE_PREBUILT})
    set(S3CEV40_FIRMWARE_ELF ${S3CEV40_FIRMWARE_DIR}/proyecto/proyecto.elf)
    set(S3CEV40_BOOTROM_BIN ${S3CEV40_FIRMWARE_DIR}/bootrom/bootrom.bin)
    add_custom_target(firmware)
    return()
endif()
set(S3CEV40_FIRMWARE_DIR ${CMAKE_BINARY_DIR}/firmware)
set(S3CEV40_FIRMWARE_ELF ${S3CEV40_FIRMWARE_DIR}/proyecto/proyecto.elf)
set(S3CEV40_BOOTROM_BIN ${S3CEV40_FIRMWARE_DIR}/bootrom/bootrom.bin)
ExternalProject_Add(firmware
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/firmware
    BINARY_DIR ${S3CEV40_FIRMWARE_DIR}
    CMAKE_ARGS
        -G Ninja
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/arm-none-eabi.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
        -DS3CEV40_EXTRAS=ON
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${S3CEV40_FIRMWARE_ELF} ${S3CEV40_BOOTROM_BIN}
    USES_TERMINAL_BUILD ON)
