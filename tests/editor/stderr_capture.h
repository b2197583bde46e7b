// SPDX-License-Identifier: GPL-3.0-or-later
// Sends everything written to file descriptor 2 into a temporary file while
// it lives, and hands that text back.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace editor_test {

class StderrCapture
{
public:
    StderrCapture() : file_(std::tmpfile()), saved_(-1)
    {
        if (file_ == nullptr)
            throw std::runtime_error("tmpfile failed");
        std::fflush(stderr);
        saved_ = ::dup(2);
        if (saved_ < 0 || ::dup2(::fileno(file_), 2) < 0)
            throw std::runtime_error("redirecting stderr failed");
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    ~StderrCapture()
    {
        restore();
        std::fclose(file_);
    }

    // Ends the capture and returns what was written.
    std::string text()
    {
        restore();
        std::string text;
        std::rewind(file_);
        char buffer[256];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            text.append(buffer, n);
        return text;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

    std::FILE* file_;
    int saved_;
};

}  // namespace editor_test
