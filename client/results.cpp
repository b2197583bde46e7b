// SPDX-License-Identifier: GPL-3.0-or-later
// The C interface of the lines: reading a result or a progress event, and
// their members.
#include "client/handles.h"

#include <exception>
#include <limits>
#include <new>

namespace {

// Gives C callers handles on parsed lines and read access to what they hold. The two parse
// functions run a C++ reader and wrap its struct in a new handle, turning exceptions into null;
// the accessors then only look into that handle, through a few shared helpers that take a pointer
// to the wanted member. Text is lent, not copied: it belongs to the handle and ends with it. Null
// handles and indexes out of range are answered with an empty string, 0 or -1, so a caller need
// not test for them first.
const char kEmpty[] = "";

const char* text(const std::string& value, size_t* size) noexcept
{
    if (size)
        *size = value.size();
    return value.c_str();
}

// The counterpart of text() where there is nothing to read. It returns a static empty string and
// not null, so the result can be used as a C string in both cases.
const char* empty(size_t* size) noexcept
{
    if (size)
        *size = 0;
    return kEmpty;
}

// `member` chooses which string of the struct to read, which lets one null test serve the text
// accessors below.
const char* result_text(const Vst3ClientResult* result, std::string client::ResultLine::*member, size_t* size) noexcept
{
    return result ? text(result->line.*member, size) : empty(size);
}

const char* progress_text(const Vst3ClientProgress* progress, std::string client::ProgressEvent::*member,
                          size_t* size) noexcept
{
    return progress ? text(progress->event.*member, size) : empty(size);
}

template <typename Element>
int32_t count_of(const std::vector<Element>& elements) noexcept
{
    // A size above INT32_MAX is cut down to it, since a plain cast could turn it negative.
    constexpr auto max = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(elements.size() < max ? elements.size() : max);
}

// The element at `index`, or null for an index outside the list.
template <typename Element>
const Element* element_at(const std::vector<Element>& elements, int32_t index) noexcept
{
    // Uses count_of and not size(), so the indexes accepted are exactly those below the count that
    // callers are told.
    if (index < 0 || index >= count_of(elements))
        return nullptr;
    return &elements[static_cast<size_t>(index)];
}

const char* plugin_text(const Vst3ClientResult* result, int32_t index, std::string client::Plugin::*member,
                        size_t* size) noexcept
{
    // One null answer covers both a missing handle and a bad index, and both end as empty text.
    const client::Plugin* plugin = result ? element_at(result->line.plugins, index) : nullptr;
    return plugin ? text(plugin->*member, size) : empty(size);
}

// Reads a line as `Handle` holds it: null for a line that is not one, and
// for want of memory.
template <typename Handle, typename Read>
Handle* parse(const char* line, size_t size, Read read) noexcept
{
    // Null with a size of 0 counts as an empty line, which the reader then refuses as not JSON.
    // Null with another size would have it read from no memory at all.
    if (!line && size)
        return nullptr;
    try {
        // The reader copies what it keeps into strings of its own, so the caller may free `line`
        // as soon as this returns.
        return new Handle{read(std::string_view(line ? line : "", size))};
    } catch (const std::exception&) {
        // The message of the exception is dropped: a caller learns that the line was refused, but
        // not why.
        return nullptr;
    }
}

}  // namespace

extern "C" {

// The line need not end in a null character, as `size` marks its end, and a newline at the end is
// accepted. A handle that is not null has to go to vst3_gui_client_result_free.
Vst3ClientResult* vst3_gui_client_result_parse(const char* line, size_t size)
{
    return parse<Vst3ClientResult>(line, size, client::read_result_line);
}

// Ends the strings that the accessors lent out from this handle. Null is allowed, as delete
// ignores it.
void vst3_gui_client_result_free(Vst3ClientResult* result)
{
    delete result;
}

const char* vst3_gui_client_result_line(const Vst3ClientResult* result, size_t* size)
{
    return result_text(result, &client::ResultLine::line, size);
}

const char* vst3_gui_client_result_path(const Vst3ClientResult* result, size_t* size)
{
    return result_text(result, &client::ResultLine::path, size);
}

const char* vst3_gui_client_result_status(const Vst3ClientResult* result, size_t* size)
{
    return result_text(result, &client::ResultLine::status, size);
}

const char* vst3_gui_client_result_reason(const Vst3ClientResult* result, size_t* size)
{
    return result_text(result, &client::ResultLine::reason, size);
}

// Empty both where the line has null for the signal and where it has an empty string.
const char* vst3_gui_client_result_signal(const Vst3ClientResult* result, size_t* size)
{
    return result_text(result, &client::ResultLine::signal, size);
}

const char* vst3_gui_client_result_diagnostics(const Vst3ClientResult* result, size_t* size)
{
    return result_text(result, &client::ResultLine::diagnostics, size);
}

const char* vst3_gui_client_result_fingerprint(const Vst3ClientResult* result, size_t* size)
{
    return result_text(result, &client::ResultLine::fingerprint, size);
}

const char* vst3_gui_client_result_moduleinfo(const Vst3ClientResult* result, size_t* size)
{
    return result_text(result, &client::ResultLine::moduleinfo, size);
}

const char* vst3_gui_client_result_moduleinfo_diagnostics(const Vst3ClientResult* result, size_t* size)
{
    return result_text(result, &client::ResultLine::moduleinfo_diagnostics, size);
}

const char* vst3_gui_client_result_source(const Vst3ClientResult* result, size_t* size)
{
    return result_text(result, &client::ResultLine::source, size);
}

// The JSON text just as the line has it, spacing included. It is empty where the member is missing
// and the four letters null where its value is null.
const char* vst3_gui_client_result_description(const Vst3ClientResult* result, size_t* size)
{
    return result_text(result, &client::ResultLine::description, size);
}

const char* vst3_gui_client_result_description_end(const Vst3ClientResult* result, size_t* size)
{
    return result_text(result, &client::ResultLine::description_end, size);
}

const char* vst3_gui_client_result_description_diagnostics(const Vst3ClientResult* result, size_t* size)
{
    return result_text(result, &client::ResultLine::description_diagnostics, size);
}

// -1 where the line has no such member; a number that is there is at least 1, as the reader
// refuses less.
int32_t vst3_gui_client_result_description_culprits(const Vst3ClientResult* result)
{
    return result ? result->line.description_culprits : -1;
}

// JSON text in the same way as the description, with null and missing told apart.
const char* vst3_gui_client_result_check(const Vst3ClientResult* result, size_t* size)
{
    return result_text(result, &client::ResultLine::check, size);
}

const char* vst3_gui_client_result_check_end(const Vst3ClientResult* result, size_t* size)
{
    return result_text(result, &client::ResultLine::check_end, size);
}

// -1 where the line has null for the exit, and also for a null handle; a real status is 0 to 255.
int32_t vst3_gui_client_result_exit_status(const Vst3ClientResult* result)
{
    return result ? result->line.exit_status : -1;
}

// 0 for a null handle as well as for false. The member is required in a result, so there is no
// third answer for a missing one.
int32_t vst3_gui_client_result_sandbox(const Vst3ClientResult* result)
{
    return result && result->line.sandbox;
}

int32_t vst3_gui_client_result_cached(const Vst3ClientResult* result)
{
    return result && result->line.cached;
}

// -1 where the line gives no index; those it gives start at 0.
int64_t vst3_gui_client_result_index(const Vst3ClientResult* result)
{
    return result ? result->line.index : -1;
}

// Valid indexes for the plugin accessors below run from 0 to one less than this, in the order of
// the line.
int32_t vst3_gui_client_result_plugin_count(const Vst3ClientResult* result)
{
    return result ? count_of(result->line.plugins) : 0;
}

const char* vst3_gui_client_result_plugin_name(const Vst3ClientResult* result, int32_t index, size_t* size)
{
    return plugin_text(result, index, &client::Plugin::name, size);
}

const char* vst3_gui_client_result_plugin_vendor(const Vst3ClientResult* result, int32_t index, size_t* size)
{
    return plugin_text(result, index, &client::Plugin::vendor, size);
}

const char* vst3_gui_client_result_plugin_uid(const Vst3ClientResult* result, int32_t index, size_t* size)
{
    return plugin_text(result, index, &client::Plugin::uid, size);
}

// The path in the plugin's own entry, read apart from the path of the result as a whole.
const char* vst3_gui_client_result_plugin_path(const Vst3ClientResult* result, int32_t index, size_t* size)
{
    return plugin_text(result, index, &client::Plugin::path, size);
}

const char* vst3_gui_client_result_plugin_subcategories(const Vst3ClientResult* result, int32_t index, size_t* size)
{
    return plugin_text(result, index, &client::Plugin::subcategories, size);
}

// Empty unless the description has an audio class with the same uid and a version that is a
// string.
const char* vst3_gui_client_result_plugin_version(const Vst3ClientResult* result, int32_t index, size_t* size)
{
    return plugin_text(result, index, &client::Plugin::version, size);
}

int32_t vst3_gui_client_result_sandbox_refused_count(const Vst3ClientResult* result)
{
    return result ? count_of(result->line.sandbox_refused) : 0;
}

const char* vst3_gui_client_result_sandbox_refused_what(const Vst3ClientResult* result, int32_t index, size_t* size)
{
    const client::SandboxRefusal* refusal = result ? element_at(result->line.sandbox_refused, index) : nullptr;
    return refusal ? text(refusal->what, size) : empty(size);
}

// 0 only for a null handle or a bad index when the line came through the reader, which refuses a
// count below 1.
int64_t vst3_gui_client_result_sandbox_refused_times(const Vst3ClientResult* result, int32_t index)
{
    const client::SandboxRefusal* refusal = result ? element_at(result->line.sandbox_refused, index) : nullptr;
    return refusal ? refusal->times : 0;
}

// Follows the same rules as the parser of results, but the handle is of another type and goes to
// vst3_gui_client_progress_free.
Vst3ClientProgress* vst3_gui_client_progress_parse(const char* line, size_t size)
{
    return parse<Vst3ClientProgress>(line, size, client::read_progress_event);
}

void vst3_gui_client_progress_free(Vst3ClientProgress* progress)
{
    delete progress;
}

const char* vst3_gui_client_progress_line(const Vst3ClientProgress* progress, size_t* size)
{
    return progress_text(progress, &client::ProgressEvent::line, size);
}

const char* vst3_gui_client_progress_event(const Vst3ClientProgress* progress, size_t* size)
{
    return progress_text(progress, &client::ProgressEvent::event, size);
}

const char* vst3_gui_client_progress_path(const Vst3ClientProgress* progress, size_t* size)
{
    return progress_text(progress, &client::ProgressEvent::path, size);
}

const char* vst3_gui_client_progress_status(const Vst3ClientProgress* progress, size_t* size)
{
    return progress_text(progress, &client::ProgressEvent::status, size);
}

// Empty for an event that has no uid.
const char* vst3_gui_client_progress_uid(const Vst3ClientProgress* progress, size_t* size)
{
    return progress_text(progress, &client::ProgressEvent::uid, size);
}

// 0 both for an event without paths and for one whose list is empty.
int32_t vst3_gui_client_progress_paths_count(const Vst3ClientProgress* progress)
{
    return progress ? count_of(progress->event.paths) : 0;
}

// The text belongs to the event's list and lasts until the handle is freed.
const char* vst3_gui_client_progress_paths_get(const Vst3ClientProgress* progress, int32_t index, size_t* size)
{
    const std::string* path = progress ? element_at(progress->event.paths, index) : nullptr;
    return path ? text(*path, size) : empty(size);
}

int64_t vst3_gui_client_progress_index(const Vst3ClientProgress* progress)
{
    return progress ? progress->event.index : -1;
}

// -1 where the event does not say, which keeps it apart from a true 0 at the start of a count. The
// index before this and the total after it work alike.
int64_t vst3_gui_client_progress_done(const Vst3ClientProgress* progress)
{
    return progress ? progress->event.done : -1;
}

int64_t vst3_gui_client_progress_total(const Vst3ClientProgress* progress)
{
    return progress ? progress->event.total : -1;
}

// Unlike the cached flag of a result, this one may be missing from the line, so test for 1 and not
// just for non-zero: -1 means that the event does not say. The same goes for `finished` below.
int32_t vst3_gui_client_progress_cached(const Vst3ClientProgress* progress)
{
    return progress ? progress->event.cached : -1;
}

int32_t vst3_gui_client_progress_finished(const Vst3ClientProgress* progress)
{
    return progress ? progress->event.finished : -1;
}

}  // extern "C"
