/*
 * Writes a board's state to a file behind one text header line, and reads it back. Both directions
 * run the same Board::state over a StateArchive: an empty one when saving, one built from the
 * file's remaining bytes when restoring. The header is checked before the board is touched.
 */
#include "board/snapshot.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace emu::board {

namespace {

constexpr std::string_view kMagic = "s3cev40 board snapshot, format ";

}  // namespace

void saveSnapshot(Board& board, const std::string& path) {
    StateArchive archive;
    board.state(archive);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw SnapshotError(path, "cannot open the file for writing");
    out << kMagic << kSnapshotFormat << '\n';
    out.write(archive.data().data(), static_cast<std::streamsize>(archive.data().size()));
    // Closing flushes what is still buffered, so the check below also catches a failure that shows
    // up only then, such as a full disk.
    out.close();
    if (!out) throw SnapshotError(path, "cannot write the snapshot");
}

void restoreSnapshot(Board& board, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SnapshotError(path, "cannot open the file for reading");
    std::string header;
    std::getline(in, header);
    if (!header.starts_with(kMagic)) throw SnapshotError(path, "not a board snapshot");
    const std::string version = header.substr(kMagic.size());
    // Compared as text, so the rest of the line must be exactly the number: with format 1, "1"
    // passes but "01" does not.
    if (version != std::to_string(kSnapshotFormat)) {
        throw SnapshotError(path, "a snapshot of format " + version +
                                      "; this emulator reads format " +
                                      std::to_string(kSnapshotFormat) +
                                      " only (make the snapshot again with this emulator)");
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string data = std::move(bytes).str();
    if (in.bad()) throw SnapshotError(path, "cannot read the snapshot");
    StateArchive archive(std::move(data));
    try {
        board.state(archive);
    } catch (const StateError& error) {
        throw SnapshotError(path, error.what());
    }
    if (!archive.finished())
        throw SnapshotError(path, "more in the snapshot than this board holds");
}

}  // namespace emu::board
