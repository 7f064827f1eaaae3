/*
 * Moves whole files between disk and memory, turning stream failures into PhotoError with the path
 * in the message. The overwrite guard has to run before writeOutputFile, which empties an existing
 * file as soon as it opens it.
 */
#include "photo/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "photo/photo_converter.h"

namespace tools::photo {

std::vector<std::uint8_t> readInputFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw PhotoError(path + ": cannot open the input file (" + std::strerror(errno) + ")");
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception& error) {
        // The stream library reports a read error (a directory, say) by throwing.
        throw PhotoError(path + ": cannot read the input file (" + error.what() + ")");
    }
    // Only `bad` counts as failure; an empty file gives an empty vector.
    if (in.bad()) throw PhotoError(path + ": cannot read the input file");
    return bytes;
}

void writeOutputFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw PhotoError(path + ": cannot create the output file (" + std::strerror(errno) + ")");
    }
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closed before the check, because buffered bytes may fail to reach the disk only now.
    out.close();
    if (!out) throw PhotoError(path + ": cannot write the output file");
}

void refuseOverwritingInputs(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        std::error_code error;
        // A path that does not exist yet gives false, so a new output passes; the error code keeps
        // that case from throwing.
        if (std::filesystem::equivalent(output, input, error)) {
            throw PhotoError(output + ": the output would overwrite the input " + input +
                             "; choose another output name");
        }
    }
}

}  // namespace tools::photo
