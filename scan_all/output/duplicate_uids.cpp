// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/output/duplicate_uids.h"

#include "text/terminal_text.h"

#include <algorithm>
#include <sys/stat.h>
#include <utility>

namespace scan_all {
namespace {

// The index of the closing quote of the string whose opening quote is at
// `at`; npos where the line ends first.
std::size_t string_end(std::string_view line, std::size_t at) noexcept
{
    for (std::size_t i = at + 1; i < line.size(); ++i) {
        if (line[i] == '\\')
            ++i;
        else if (line[i] == '"')
            return i;
    }
    return std::string_view::npos;
}

}  // namespace

// A walk over the compact JSON of the line (a key is a string followed by
// ':'), which a warm run makes for thousands of lines: it stops at the end
// of "plugins", which comes third, before the diagnostics that may be a
// megabyte. A uid is 32 hexadecimal digits, so its text needs no unescaping.
std::vector<std::string> offered_uids(std::string_view line)
{
    constexpr int kClassDepth = 3;  // the line, "plugins", a class
    std::vector<std::string> uids;
    int depth = 0;
    bool in_plugins = false;  // within the value of the line's "plugins"
    bool uid_next = false;    // the next string is the value of a class's "uid"
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            const std::size_t end = string_end(line, i);
            if (end == std::string_view::npos)
                break;
            const std::string_view text = line.substr(i + 1, end - i - 1);
            const bool key = end + 1 < line.size() && line[end + 1] == ':';
            if (uid_next && !key)
                uids.emplace_back(text);
            uid_next = key && in_plugins && depth == kClassDepth && text == "uid";
            if (key && depth == 1)
                in_plugins = text == "plugins";
            i = end;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 1 && in_plugins)
                break;
        } else if (c == ',') {
            uid_next = false;
        }
    }
    return uids;
}

DuplicateUids::DuplicateUids(const std::vector<std::string>& modules)
    : modules_(modules), marked_(modules.size()), same_as_(modules.size())
{
    for (std::size_t index = 0; index < modules.size(); ++index)
        same_as_[index] = index;
}

std::vector<std::string> DuplicateUids::add(std::size_t index, std::string_view line)
{
    std::vector<std::string> made;
    for (std::string& uid : offered_uids(line)) {
        Offering& offering = offering_[uid];
        if (const std::optional<std::size_t> same = counted_as(offering, index)) {
            same_as_[index] = *same;
            continue;
        }
        std::vector<std::size_t>& modules = offering.modules;
        modules.insert(std::upper_bound(modules.begin(), modules.end(), index), index);
        if (modules.size() < 2)
            continue;
        know(offering, index);
        marked_[index] = true;
        if (modules.size() == 2) {
            marked_[modules[0]] = marked_[modules[1]] = true;
            made.push_back(std::move(uid));
        }
    }
    return made;
}

const std::vector<std::size_t>& DuplicateUids::offering(const std::string& uid) const
{
    static const std::vector<std::size_t> none;
    const auto found = offering_.find(uid);
    return found == offering_.end() ? none : found->second.modules;
}

std::vector<std::string> DuplicateUids::warnings(bool for_terminal) const
{
    std::vector<const std::pair<const std::string, Offering>*> duplicated;
    for (const auto& uid_offering : offering_) {
        if (uid_offering.second.modules.size() >= 2)
            duplicated.push_back(&uid_offering);
    }
    std::sort(duplicated.begin(), duplicated.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    std::vector<std::string> lines;
    for (const auto* uid_offering : duplicated) {
        const std::vector<std::size_t>& modules = uid_offering->second.modules;
        std::string line = "class " + uid_offering->first + " is offered by " + std::to_string(modules.size())
                           + " modules: ";
        for (std::size_t i = 0; i < modules.size(); ++i) {
            const std::string& path = modules_[modules[i]];
            line += (i > 0 ? ", '" : "'") + (for_terminal ? textlib::terminal_text(path) : path) + "'";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Paths and files are looked up only for a uid that more than one line
// offers: a warm run counts thousands of lines, most of whose uids are
// their own, and a stat of each would cost more than the rest of the run.
std::optional<std::size_t> DuplicateUids::counted_as(Offering& offering, std::size_t index)
{
    if (offering.modules.empty())
        return std::nullopt;
    if (offering.modules.size() == 1 && offering.by_path.empty())
        know(offering, offering.modules.front());
    if (const auto found = offering.by_path.find(modules_[index]); found != offering.by_path.end())
        return found->second;
    const Identity& file = identity(index);
    if (!file.exists)
        return std::nullopt;
    const auto found = offering.by_file.find({file.device, file.inode});
    return found == offering.by_file.end() ? std::nullopt : std::optional<std::size_t>(found->second);
}

void DuplicateUids::know(Offering& offering, std::size_t index)
{
    offering.by_path.emplace(modules_[index], index);
    const Identity& file = identity(index);
    if (file.exists)
        offering.by_file.emplace(std::pair(file.device, file.inode), index);
}

const DuplicateUids::Identity& DuplicateUids::identity(std::size_t index)
{
    if (identities_.empty())
        identities_.resize(modules_.size());
    Identity& identity = identities_[index];
    if (!identity.known) {
        identity.known = true;
        struct stat status {};
        identity.exists = ::stat(modules_[index].c_str(), &status) == 0;
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
    }
    return identity;
}

}  // namespace scan_all
