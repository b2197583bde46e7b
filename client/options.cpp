// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/options.h"

#include "client/error.h"
#include "client/handles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <new>

namespace client {
namespace {

// Seconds with the milliseconds as a fraction, as --timeout reads them.
std::string seconds_text(std::int64_t milliseconds)
{
    std::string text = std::to_string(milliseconds / 1000);
    if (const std::int64_t fraction = milliseconds % 1000) {
        // The fraction needs its leading zeros: 1005 ms gives 1 and 5, padded to "1.005", where
        // "1.5" would be a much longer time. 1500 gives "1.500" and 2000 plain "2".
        const std::string digits = std::to_string(fraction);
        text += "." + std::string(3 - digits.size(), '0') + digits;
    }
    return text;
}

// Lets a unique_ptr own memory that came from malloc, as realpath's does; the default deleter
// would use delete on it.
struct FreeText
{
    void operator()(char* text) const noexcept { std::free(text); }
};

}  // namespace

std::vector<std::string> scan_all_arguments(const Options& options, const std::string& program, int progress_fd)
{
    // The descriptor goes in as a number, so it has to be open under that same number in the
    // process that gets these arguments.
    std::vector<std::string> arguments{program, "--stream", "--progress-fd", std::to_string(progress_fd), "--quiet"};
    // Options at their defaults add no argument here or below, which leaves the choice to
    // plugin_scan_all.
    if (options.jobs > 0)
        arguments.insert(arguments.end(), {"--jobs", std::to_string(options.jobs)});
    if (options.time_limit_milliseconds > 0)
        arguments.insert(arguments.end(), {"--timeout", seconds_text(options.time_limit_milliseconds)});
    if (options.describe)
        arguments.push_back("--describe");
    if (options.parameters)
        arguments.push_back("--parameters");
    if (options.check)
        arguments.push_back("--check");
    if (options.cache == Cache::folder)
        arguments.insert(arguments.end(), {"--cache", options.cache_folder});
    else if (options.cache == Cache::user)
        arguments.push_back("--default-cache");
    if (options.rescan == Rescan::failed)
        arguments.push_back("--rescan-failed");
    else if (options.rescan == Rescan::all)
        arguments.push_back("--rescan");
    if (options.problems)
        arguments.push_back("--problems");
    // By the usual convention "--" ends the options, so a path that begins with a dash is still
    // taken as a path. The paths must therefore stay last.
    arguments.push_back("--");
    arguments.insert(arguments.end(), options.paths.begin(), options.paths.end());
    return arguments;
}

std::string installed_scan_all()
{
    // dladdr finds the loaded file that contains a given address. Passing this function's own
    // address gives the library's file, or the program's where this code is linked straight into
    // it.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&installed_scan_all), &info) == 0 || !info.dli_fname
        || !*info.dli_fname)
        throw Error("cannot tell where the client library is, to find plugin_scan_all beside it");
    // With a null buffer realpath allocates the result itself. It makes the path absolute and
    // follows links, so a link to the library from another folder does not mislead the search.
    const std::unique_ptr<char, FreeText> library(::realpath(info.dli_fname, nullptr));
    if (!library)
        throw Error(std::string("cannot resolve the client library's path '") + info.dli_fname
                    + "', to find plugin_scan_all beside it: " + std::strerror(errno));
    std::string folder(library.get());
    // Keeps the slash: /opt/x/lib/libc.so becomes /opt/x/lib/. An absolute path has at least one
    // slash, so rfind finds it. The macro is a path relative to that folder; whether the program
    // exists there is not checked.
    folder.erase(folder.rfind('/') + 1);
    return folder + VST3_GUI_CLIENT_BIN_FROM_LIB + "/plugin_scan_all";
}

}  // namespace client

namespace {

// Applies `change` to the options when they are there and `valid` holds: 1,
// else 0 with the options as they were.
template <typename Change>
int32_t set(Vst3ClientOptions* options, bool valid, Change change) noexcept
{
    // `valid` is worked out by the caller before this call, so its expression must hold up even
    // when `options` is null.
    if (!options || !valid)
        return 0;
    // Only want of memory is caught. The function is noexcept, so another exception from `change`
    // would end the program instead of crossing into C code.
    try {
        change(options->options);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // namespace

extern "C" {

// Null for want of memory, since no exception may reach a C caller. The caller owns the result and
// gives it back to vst3_gui_client_options_free, which takes null as well.
Vst3ClientOptions* vst3_gui_client_options_new(void)
{
    return new (std::nothrow) Vst3ClientOptions;
}

void vst3_gui_client_options_free(Vst3ClientOptions* options)
{
    delete options;
}

// Null clears the program, which means the installed one again; an empty string is refused, so it
// cannot do that by accident.
int32_t vst3_gui_client_options_set_program(Vst3ClientOptions* options, const char* path)
{
    return set(options, !path || *path, [&](client::Options& to) { to.program = path ? path : ""; });
}

// Adds to the list at each call, in order and without looking for duplicates. Null is refused.
int32_t vst3_gui_client_options_add_path(Vst3ClientOptions* options, const char* path)
{
    return set(options, path, [&](client::Options& to) { to.paths.emplace_back(path); });
}

int32_t vst3_gui_client_options_set_cache(Vst3ClientOptions* options, int32_t cache, const char* folder)
{
    // A folder must come with the folder cache and must not be empty; with the other two kinds it
    // has to be null. Another value of `cache` is refused.
    const bool valid = cache == VST3_GUI_CLIENT_CACHE_FOLDER ? folder && *folder
                                                             : (cache == VST3_GUI_CLIENT_CACHE_NONE
                                                                || cache == VST3_GUI_CLIENT_CACHE_USER)
                                                                   && !folder;
    return set(options, valid, [&](client::Options& to) {
        // The string is set first because it alone can run out of memory; the kind of cache is
        // then still the old one.
        to.cache_folder = folder ? folder : "";
        to.cache = cache == VST3_GUI_CLIENT_CACHE_FOLDER ? client::Cache::folder
                   : cache == VST3_GUI_CLIENT_CACHE_USER ? client::Cache::user
                                                         : client::Cache::none;
    });
}

int32_t vst3_gui_client_options_set_rescan(Vst3ClientOptions* options, int32_t rescan)
{
    // The range test relies on NONE being the lowest and ALL the highest of the constants, with
    // nothing else between them but FAILED.
    return set(options, rescan >= VST3_GUI_CLIENT_RESCAN_NONE && rescan <= VST3_GUI_CLIENT_RESCAN_ALL,
               [&](client::Options& to) {
                   to.rescan = rescan == VST3_GUI_CLIENT_RESCAN_FAILED ? client::Rescan::failed
                               : rescan == VST3_GUI_CLIENT_RESCAN_ALL  ? client::Rescan::all
                                                                       : client::Rescan::none;
               });
}

// Takes exactly 0 or 1, like the three setters after it: 2 gives 0 back and leaves the flag as it
// was.
int32_t vst3_gui_client_options_set_describe(Vst3ClientOptions* options, int32_t describe)
{
    return set(options, describe == 0 || describe == 1, [&](client::Options& to) { to.describe = describe; });
}

int32_t vst3_gui_client_options_set_parameters(Vst3ClientOptions* options, int32_t parameters)
{
    return set(options, parameters == 0 || parameters == 1,
               [&](client::Options& to) { to.parameters = parameters; });
}

int32_t vst3_gui_client_options_set_problems(Vst3ClientOptions* options, int32_t problems)
{
    return set(options, problems == 0 || problems == 1, [&](client::Options& to) { to.problems = problems; });
}

int32_t vst3_gui_client_options_set_check(Vst3ClientOptions* options, int32_t check)
{
    return set(options, check == 0 || check == 1, [&](client::Options& to) { to.check = check; });
}

int32_t vst3_gui_client_options_set_jobs(Vst3ClientOptions* options, int32_t jobs)
{
    return set(options, jobs >= 0 && jobs <= 256, [&](client::Options& to) { to.jobs = jobs; });
}

// The upper limit is 1,000,000 seconds. 0 is accepted and leaves --timeout out of the arguments.
int32_t vst3_gui_client_options_set_time_limit(Vst3ClientOptions* options, int64_t milliseconds)
{
    return set(options, milliseconds >= 0 && milliseconds <= 1000000000,
               [&](client::Options& to) { to.time_limit_milliseconds = milliseconds; });
}

}  // extern "C"
