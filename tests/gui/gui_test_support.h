// What the window's tests share: a scratch directory per test, and reading a whole file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace emu::gui::test {

// A fresh directory named after the running test (and `kind`), removed afterwards unless
// the environment has KEEP set (to look at what a failed test left).
class TempDirectory {
public:
    explicit TempDirectory(const std::string& kind = "gui_test") {
        path_ = std::filesystem::temp_directory_path() /
                (kind + "_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDirectory() {
        if (std::getenv("KEEP") == nullptr) std::filesystem::remove_all(path_);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace emu::gui::test
