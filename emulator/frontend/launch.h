// What every front end does to get software onto a board: the image, the album (the one
// asked for, the project's default, or none) and raw files; and reading a console-input file.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "frontend/options.h"

namespace emu::frontend {

// The project's default album (assets/album) when it has a manifest; empty otherwise.
std::string defaultAlbum();

// Loads `image`, then the album (`album` if given, else the default unless `noAlbum`), then
// each raw file. Throws board::LoadError naming the file and the problem.
void loadSoftware(board::Board& board, const std::string& image,
                  const std::optional<std::string>& album, bool noAlbum,
                  const std::vector<RawLoad>& loads);

// What a front end should warn about in a loaded image: an entry point other than the
// address the boot firmware enters (0x0C100000). Empty when there is nothing to say.
std::vector<std::string> imageWarnings(const board::Board& board);

// A diagnostics sink that writes each of the board's lines to `stream` as "PROGRAM: LINE".
board::DiagnosticSink diagnosticsTo(std::FILE* stream, std::string program);

// The whole of a --console-in file. Throws OptionError naming the option and the file.
std::string readConsoleInputFile(const std::string& path);

}  // namespace emu::frontend
