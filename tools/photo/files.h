// Reading inputs and writing outputs for the converter's commands, with messages that name
// the file; and the guard that keeps an output from landing on an input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools::photo {

// Throws PhotoError naming the file.
std::vector<std::uint8_t> readInputFile(const std::string& path);
void writeOutputFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Throws PhotoError when `output` names the same file as one of `inputs` (by the file system's
// identity, so other spellings and hard links count too).
void refuseOverwritingInputs(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace tools::photo
