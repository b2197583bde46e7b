// SPDX-License-Identifier: GPL-3.0-or-later
// A directory of its own under the system's temporary directory, removed
// with everything in it when the value goes.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class TempDir
{
public:
    explicit TempDir(const std::string& prefix = "plugin_scanner_test.");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace test_support
