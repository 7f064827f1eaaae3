// Fuzz target: the runner's command line. The input is the arguments, separated by NUL bytes;
// parsing either gives options or an exit status with a message, and never ends the process.
#include "runner/runner_options.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = fuzz::split(data, size, '\0');
    if (arguments.size() > 64) return 0;
    std::vector<const char*> argv{"s3cev40-emu"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    std::ostringstream out, err;
    const auto commandLine =
        emu::runner::parseCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
    // A refusal always says why.
    if (commandLine.exitStatus == 2 && err.str().empty()) __builtin_trap();
    return 0;
}
