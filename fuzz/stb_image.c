/* The fuzz build's own copy of the stb_image decoder, compiled from Debian's header with the
   coverage and sanitizer instrumentation that Debian's prebuilt libstb lacks, so that the photo
   target explores the PNG decoding itself (JPEG pictures go to Debian's libjpeg). Its
   definitions take the place of libstb's. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
