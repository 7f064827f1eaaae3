// Whole albums: building one from ordinary photos (every slot of the slideshow's album
// layout filled, the manifest written) and drawing an album's contact sheet (every slot as
// the panel shows it, labelled).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "photo/photo_converter.h"

namespace tools::photo {

struct AlbumRequest {
    std::vector<std::string> photos;  // PNG or JPEG files, in slide order
    std::string directory;            // created when missing
    Framing framing = Framing::Fill;
    bool first = false;  // more photos than slides: use the first ones instead of refusing
};

// Converts the photos into the album's bitmaps and writes them with `album.txt`. Fewer photos
// than slides are repeated in order; the splash pictures come from the first two photos.
// Nothing is written until every photo has been converted, and no output may be one of the
// photos. Progress and notes go to `log`. Throws PhotoError.
void buildAlbum(const AlbumRequest& request, std::ostream& log);

// What a contact sheet found wrong with the album (empty slots, bitmaps the slideshow would
// not show); the sheet is written regardless.
struct SheetReport {
    std::vector<std::string> problems;
};

// Draws every slot of the album in `directory` as the panel shows it, labelled with the slot,
// its address and its file, into an 8-bit grey PNG. Throws PhotoError when the manifest
// cannot be read or the PNG cannot be written.
SheetReport writeContactSheet(const std::string& directory, const std::string& output);

// The manifest `album.txt` as `buildAlbum` writes it: one line per slot, with the photo it
// came from as a comment.
std::string albumManifest(const std::vector<std::string>& sourceOfSlot);

}  // namespace tools::photo
