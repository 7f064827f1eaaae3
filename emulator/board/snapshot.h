// Board snapshots in files: the whole board's state (Board::state) behind a header that
// names the format and its version, so that a snapshot from another format version is
// refused with a message that says so rather than restored wrongly.
#pragma once

#include <string>

#include "board/board.h"
#include "board/file_error.h"

namespace emu::board {

// A snapshot file that cannot be written, read or restored; the message names the file.
class SnapshotError : public FileError {
public:
    using FileError::FileError;
};

// The version this build writes and the only one it reads. It changes whenever what a part
// saves changes.
inline constexpr unsigned kSnapshotFormat = 1;

// Between run operations. Throw SnapshotError.
void saveSnapshot(Board& board, const std::string& path);
void restoreSnapshot(Board& board, const std::string& path);

}  // namespace emu::board
