// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/output/progress_events.h"

#include "scan_all/error.h"
#include "text/json_string.h"
#include "text/utf8.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <poll.h>

namespace scan_all {
namespace {

// {"event":"<name>","index":I,"path":P — without the closing brace.
std::string module_event(std::string_view name, std::size_t index, std::string_view path)
{
    std::string line = "{\"event\":\"";
    // The name goes in unescaped, so it must be a plain word, as the literals passed below are.
    // The path may hold bytes that are not UTF-8, which JSON does not allow, so it is converted
    // and then escaped.
    line += name;
    line += "\",\"index\":" + std::to_string(index) + ",\"path\":";
    textlib::append_json_string(line, textlib::to_utf8_lossy(path));
    return line;
}

}  // namespace

std::string listed_event(std::size_t total)
{
    return "{\"event\":\"listed\",\"total\":" + std::to_string(total) + "}\n";
}

std::string started_event(std::size_t index, std::string_view path)
{
    return module_event("started", index, path) + "}\n";
}

std::string ended_event(std::size_t index, std::string_view path, ScanStatus status, bool cached, std::size_t done,
                        std::size_t total)
{
    std::string line = module_event("ended", index, path);
    line += ",\"status\":\"";
    line += status_name(status);
    // Both literals begin with the quote that closes the status string.
    line += cached ? "\",\"cached\":true" : "\",\"cached\":false";
    line += ",\"done\":" + std::to_string(done) + ",\"total\":" + std::to_string(total) + "}\n";
    return line;
}

std::string duplicate_uid_event(std::string_view uid, const std::vector<std::string_view>& paths)
{
    std::string line = "{\"event\":\"duplicate_uid\",\"uid\":";
    textlib::append_json_string(line, uid);
    line += ",\"paths\":[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0)
            line += ',';
        textlib::append_json_string(line, textlib::to_utf8_lossy(paths[i]));
    }
    return line + "]}\n";
}

std::string end_event(std::size_t done, std::size_t total, bool finished)
{
    return "{\"event\":\"end\",\"done\":" + std::to_string(done) + ",\"total\":" + std::to_string(total)
           + (finished ? ",\"finished\":true}\n" : ",\"finished\":false}\n");
}

ProgressEvents::ProgressEvents(int fd, const std::vector<std::string>& modules)
    : modules_(modules), out_(fd, std::numeric_limits<std::size_t>::max(), OrderedOutput::Order::arrival)
{
}

void ProgressEvents::ended(std::size_t index, ScanStatus status, bool cached)
{
    // Raised before the event is built, so that the count includes this module: the first end says
    // "done":1.
    ++done_;
    add(ended_event(index, modules_[index], status, cached, done_, modules_.size()));
}

void ProgressEvents::duplicate_uid(std::string_view uid, const std::vector<std::size_t>& offering)
{
    std::vector<std::string_view> paths;
    // These are views into the strings of the module list, which the class holds by reference; the
    // list must outlive this object.
    for (const std::size_t index : offering)
        paths.push_back(modules_[index]);
    add(duplicate_uid_event(uid, paths));
}

void ProgressEvents::add(std::string line)
{
    // After a failed write, later events are dropped without an error, which lets callers go on as
    // before.
    if (!failure_)
        out_.place(0, std::move(line));
}

void ProgressEvents::on_ready(short revents)
{
    if (failure_)
        return;
    // A write error is kept as text instead of passed on, so that it does not end the run; flush()
    // throws it later.
    try {
        out_.on_ready(revents);
    } catch (const Error& error) {
        failure_ = error.what();
    }
}

void ProgressEvents::flush(std::chrono::steady_clock::time_point give_up)
{
    while (!failure_ && out_.pending()) {
        // Rounded up, so that a last 0.3 ms counts as 1 ms and not as no time left.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw Error("the reader took nothing more");
        pollfd fd{out_.fd(), out_.poll_events(), 0};
        // poll takes an int, so one wait is capped at 2^30 ms, about 12 days; the loop works out
        // the time left anew on each pass.
        const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        // An interrupted wait is tried again with the time that is left. A wait that times out
        // returns 0, and the check at the top of the loop then throws.
        if (ready < 0 && errno != EINTR && errno != EAGAIN)
            throw Error(std::strerror(errno));
        if (ready > 0)
            on_ready(fd.revents);
    }
    // Reached with a failure from before this call or from the loop above.
    if (failure_)
        throw Error(*failure_);
}

}  // namespace scan_all
