// SPDX-License-Identifier: GPL-3.0-or-later
// The class uids that more than one module of a run offers: a host that
// finds two modules with one uid can load only one of them under it. Every
// line counts, scanned or answered from the cache, as soon as it is made.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace scan_all {

// The uids of the `plugins` of a line (its JSON object, closed or not), in
// their order; the line is read no further than that member.
std::vector<std::string> offered_uids(std::string_view line);

class DuplicateUids
{
public:
    // For a run over `modules`, which must outlive it.
    explicit DuplicateUids(const std::vector<std::string>& modules);

    // Module `index` has its line (`line`, as offered_uids takes it). The
    // uids that it makes duplicated: offered by two modules now, this one
    // and one before it (a uid offered by a third is duplicated already). A
    // uid that one module lists twice counts once, and so does a module
    // named twice (the same path, or another path to the same bundle).
    std::vector<std::string> add(std::size_t index, std::string_view line);

    // The modules that offer `uid`, in list order (a module named twice, by
    // the index of its line counted first).
    const std::vector<std::size_t>& offering(const std::string& uid) const;

    // Whether module `index` offers a uid that another module offers too.
    bool offers_duplicate(std::size_t index) const { return marked_[index] || marked_[same_as_[index]]; }

    // One warning per duplicated uid, in the order of the uids: "class <UID>
    // is offered by 2 modules: '<path>', '<path>'", the paths in list order,
    // as terminal_text shows them where `for_terminal`.
    std::vector<std::string> warnings(bool for_terminal) const;

private:
    struct Identity
    {
        bool known = false;   // stat was asked
        bool exists = false;  // and answered
        dev_t device = 0;
        ino_t inode = 0;
    };
    struct Offering
    {
        std::vector<std::size_t> modules;  // in list order
        // From the second module on, the module counted for a path and for
        // a file (where stat answers), so that one named twice counts once.
        std::unordered_map<std::string_view, std::size_t> by_path;
        std::map<std::pair<dev_t, ino_t>, std::size_t> by_file;
    };
    // The module already counted for the uid of `offering` that module
    // `index` is, if any.
    std::optional<std::size_t> counted_as(Offering& offering, std::size_t index);
    void know(Offering& offering, std::size_t index);
    const Identity& identity(std::size_t index);

    const std::vector<std::string>& modules_;
    std::unordered_map<std::string, Offering> offering_;  // by uid
    std::vector<bool> marked_;                            // per module: offers a duplicated uid
    std::vector<std::size_t> same_as_;  // per module: the one counted for it (itself, or where it is named twice)
    std::vector<Identity> identities_;  // per module, made when a uid first meets another module
};

}  // namespace scan_all
