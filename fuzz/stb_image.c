/* The fuzz build's own copy of the stb_image decoder, compiled from Debian's header with the
   coverage and sanitizer instrumentation that Debian's prebuilt libstb lacks, so that the photo
   target explores the decoding itself. Its definitions take the place of libstb's. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
