// An input file the board cannot use: the message names the file and the problem.
#pragma once

#include <stdexcept>
#include <string>

namespace emu::board {

class FileError : public std::runtime_error {
public:
    FileError(const std::string& file, const std::string& problem)
        : std::runtime_error(file + ": " + problem), file_(file), problem_(problem) {}
    const std::string& file() const { return file_; }
    const std::string& problem() const { return problem_; }

private:
    std::string file_;
    std::string problem_;
};

}  // namespace emu::board
