# The board in a web page: where Emscripten is installed (Debian's emscripten; `make web`
# installs it), the same emulator sources are built a second time, to WebAssembly, in
# ${CMAKE_BINARY_DIR}/wasm, and the page is written to ${S3CEV40_WEB_DIR}. It takes this
# build's firmware and boot firmware rather than cross-building them again.
find_program(S3CEV40_EMCMAKE emcmake)
set(S3CEV40_WEB_DIR ${CMAKE_BINARY_DIR}/web)
if(NOT S3CEV40_EMCMAKE)
    message(STATUS "Emscripten not found: the web page is not built (make web installs it)")
    return()
endif()
# Emscripten's JavaScript optimiser needs Debian's node-acorn, which a Node.js from elsewhere
# (one with its own npm) does not look for in Debian's module folder.
find_path(S3CEV40_NODE_MODULES acorn/package.json PATHS /usr/share/nodejs /usr/lib/nodejs)
set(S3CEV40_WEB_ENV ${CMAKE_COMMAND} -E env "NODE_PATH=${S3CEV40_NODE_MODULES}")
ExternalProject_Add(web
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/wasm
    CONFIGURE_COMMAND ${S3CEV40_WEB_ENV} ${S3CEV40_EMCMAKE} ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR}
        -B ${CMAKE_BINARY_DIR}/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release
        -DS3CEV40_FIRMWARE_PREBUILT=${S3CEV40_FIRMWARE_DIR}
        -DS3CEV40_WEB_OUTPUT=${S3CEV40_WEB_DIR}
    BUILD_COMMAND ${S3CEV40_WEB_ENV} ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR}/wasm
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    DEPENDS firmware
    USES_TERMINAL_BUILD ON)
