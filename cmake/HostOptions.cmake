# Compile options shared by every host target: warnings are errors.
add_library(s3cev40_host_options INTERFACE)
target_compile_options(s3cev40_host_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror)
target_compile_features(s3cev40_host_options INTERFACE cxx_std_20)
if(S3CEV40_SANITIZE)
    target_compile_options(s3cev40_host_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # GCC 12's sanitizer instrumentation makes -Wmaybe-uninitialized report false
        # positives inside the standard library (<regex>, <functional>) at -O2.
        target_compile_options(s3cev40_host_options INTERFACE -Wno-maybe-uninitialized)
    endif()
    target_link_options(s3cev40_host_options INTERFACE -fsanitize=address,undefined)
endif()
if(EMSCRIPTEN)
    # The loader reports bad files by exception; Emscripten catches none unless asked.
    target_compile_options(s3cev40_host_options INTERFACE -fexceptions)
    target_link_options(s3cev40_host_options INTERFACE -fexceptions)
endif()
if(S3CEV40_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "S3CEV40_FUZZ needs clang (libFuzzer): configure with CXX=clang++")
    endif()
    target_compile_options(s3cev40_host_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
