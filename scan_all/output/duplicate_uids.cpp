// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/output/duplicate_uids.h"

#include "text/terminal_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sys/stat.h>

namespace scan_all {
namespace {

// Collects the strings of "uid" in the objects of the top object's
// "plugins" array, and stops at the end of that array: the members before it
// are short, the diagnostics after it may be a megabyte.
class PluginUids : public nlohmann::json_sax<nlohmann::json>
{
public:
    explicit PluginUids(std::vector<std::string>& uids) : uids_(uids) {}

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool string(string_t& text) override
    {
        if (in_plugins_ && depth_ == kClassDepth && key_ == "uid")
            uids_.push_back(std::move(text));
        return true;
    }
    bool key(string_t& name) override
    {
        if (depth_ == 1)
            in_plugins_ = name == "plugins";
        else if (in_plugins_ && depth_ == kClassDepth)
            key_ = std::move(name);
        return true;
    }
    bool start_object(std::size_t) override { return enter(); }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    static constexpr int kClassDepth = 3;  // the line, "plugins", a class

    bool enter() noexcept
    {
        ++depth_;
        return true;
    }
    // False, which ends the reading, once "plugins" is read.
    bool leave() noexcept
    {
        --depth_;
        return !(depth_ == 1 && in_plugins_);
    }

    std::vector<std::string>& uids_;
    int depth_ = 0;
    bool in_plugins_ = false;
    std::string key_;
};

}  // namespace

std::vector<std::string> offered_uids(std::string_view line)
{
    std::vector<std::string> uids;
    PluginUids reader(uids);
    // Not strict: what follows the array is not read, whole or not.
    nlohmann::json::sax_parse(line.begin(), line.end(), &reader, nlohmann::json::input_format_t::json, false);
    return uids;
}

DuplicateUids::DuplicateUids(const std::vector<std::string>& modules)
    : modules_(modules), marked_(modules.size()), same_as_(modules.size()), identities_(modules.size())
{
    for (std::size_t index = 0; index < modules.size(); ++index)
        same_as_[index] = index;
}

std::vector<std::string> DuplicateUids::add(std::size_t index, std::string_view line)
{
    std::vector<std::string> grown;
    for (std::string& uid : offered_uids(line)) {
        std::vector<std::size_t>& offering = offering_[uid];
        const auto same = std::find_if(offering.begin(), offering.end(),
                                       [&](std::size_t other) { return same_module(other, index); });
        if (same != offering.end()) {
            same_as_[index] = *same;
            continue;
        }
        offering.insert(std::upper_bound(offering.begin(), offering.end(), index), index);
        if (offering.size() < 2)
            continue;
        for (const std::size_t module : offering)
            marked_[module] = true;
        grown.push_back(std::move(uid));
    }
    return grown;
}

const std::vector<std::size_t>& DuplicateUids::offering(const std::string& uid) const
{
    static const std::vector<std::size_t> none;
    const auto found = offering_.find(uid);
    return found == offering_.end() ? none : found->second;
}

std::vector<std::string> DuplicateUids::warnings(bool for_terminal) const
{
    std::vector<std::string> lines;
    for (const auto& [uid, offering] : offering_) {
        if (offering.size() < 2)
            continue;
        std::string line = "class " + uid + " is offered by " + std::to_string(offering.size()) + " modules: ";
        for (std::size_t i = 0; i < offering.size(); ++i) {
            const std::string& path = modules_[offering[i]];
            line += (i > 0 ? ", '" : "'") + (for_terminal ? textlib::terminal_text(path) : path) + "'";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

bool DuplicateUids::same_module(std::size_t a, std::size_t b)
{
    if (a == b || modules_[a] == modules_[b])
        return true;
    const Identity& first = identity(a);
    const Identity& second = identity(b);
    return first.exists && second.exists && first.device == second.device && first.inode == second.inode;
}

const DuplicateUids::Identity& DuplicateUids::identity(std::size_t index)
{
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
