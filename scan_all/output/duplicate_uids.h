// SPDX-License-Identifier: GPL-3.0-or-later
// The class uids that more than one module of a run offers: a host that
// finds two modules with one uid can load only one of them under it. Every
// line counts, scanned or answered from the cache, as soon as it is made.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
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
    // uids that are offered by two modules or more now that it is counted,
    // this one among them; a uid that it lists twice counts once, and so
    // does a module named twice (the same path, or a path to the same
    // bundle).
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
    bool same_module(std::size_t a, std::size_t b);
    const Identity& identity(std::size_t index);

    const std::vector<std::string>& modules_;
    std::map<std::string, std::vector<std::size_t>> offering_;  // by uid
    std::vector<bool> marked_;                                  // per module: offers a duplicated uid
    std::vector<std::size_t> same_as_;  // per module: the one counted for it (itself, or where it is named twice)
    std::vector<Identity> identities_;  // per module, asked only where a uid meets another module
};

}  // namespace scan_all
