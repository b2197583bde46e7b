// SPDX-License-Identifier: GPL-3.0-or-later
// The modules that the paths on the command line stand for, and the paths
// that are no module to hand to the scanner.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scan_all {

// Whether the last component of `path` (trailing slashes aside) is named as
// the listing names bundles: ".vst3" after at least one character.
bool is_bundle_name(std::string_view path) noexcept;

// Whether `path` is a folder to scan as one module: a directory whose name
// ends in ".vst3" (trailing slashes aside) or that holds a Contents folder.
bool is_bundle_folder(const std::string& path);

// The modules of `given`, in its order: each folder that is not a bundle
// stands for the bundles below it, found as the listing of the installed
// modules finds them (each once, links that loop followed once, nothing
// inside a bundle); one that holds none stays, to be refused. Every other
// path stands for itself.
std::vector<std::string> modules_of(const std::vector<std::string>& given);

// Why a path is not handed to the scanner: the word of its line's "reason"
// (failure_reason.h) and a few words for people.
struct Refusal
{
    std::string_view reason;  // "no-bundles"
    std::string text;         // "no bundle (*.vst3) in this folder or below it"
};

// Why `path` is not handed to the scanner; nothing for a path to scan.
// Refused: the empty path, a path where nothing is (not-found: no such file
// or folder, or a link to none), a folder that is not a bundle, and a bundle
// without the binary folder of this machine, whose text names the machine
// folders that it holds instead. Without `refuse_missing`, a path where
// nothing is is left to the scanner.
std::optional<Refusal> not_a_module(const std::string& path, bool refuse_missing = true);

}  // namespace scan_all
