// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/recorded_output.h"

#include <algorithm>
#include <fstream>
#include <unistd.h>

namespace test_support {
namespace {

// Keeps a list of programs whose output is to be recorded and, for a finished run, appends the
// matching output to a file. Registration fills one list shared by the whole process, so it has to
// come before the runs it is meant to catch. A run is then matched by its arguments, put to the
// entry's predicate, and written out by record_lines, which also serves callers directly. An empty
// SCHEMA_LINES_DIR turns the writing off.
struct Recorded
{
    std::string program, definition;
    RecordedRun wanted;
};

std::vector<Recorded>& recorded()
{
    // Built on first use, so a static initializer in another source file can register before this
    // file's own statics would exist.
    static std::vector<Recorded> programs;
    return programs;
}

}  // namespace

bool record_lines_of(const std::string& program, const std::string& definition, RecordedRun wanted)
{
    recorded().push_back({program, definition, std::move(wanted)});
    return true;
}

bool record_scanner_reports()
{
    return record_lines_of(PLUGIN_SCANNER_PATH, "report", [](const std::vector<std::string>& args,
                                                            const ProcessResult& result) {
        return !args.empty() && args[0] != "--list" && result.exit_status == 0;
    });
}

void record_lines(const std::string& definition, const std::string& text)
{
    const std::string folder = SCHEMA_LINES_DIR;
    // "a\nb" gives 1, so two bytes are written; text without a newline writes nothing.
    const std::size_t end = text.rfind('\n');
    if (folder.empty() || end == std::string::npos)
        return;
    // The process id keeps test programs running at the same time in separate files, and append
    // mode keeps the earlier runs of this one.
    std::ofstream file(folder + "/" + definition + "." + std::to_string(::getpid()) + ".jsonl",
                       std::ios::app | std::ios::binary);
    file.write(text.data(), static_cast<std::streamsize>(end + 1));
}

void record_run(const std::vector<std::string>& argv, const ProcessResult& result)
{
    const std::string folder = SCHEMA_LINES_DIR;
    if (folder.empty() || result.out.empty())
        return;
    // The program run is the first one named: a later one is an argument
    // of it (--scanner PATH).
    for (auto at = argv.begin(); at != argv.end(); ++at) {
        const auto program = std::find_if(recorded().begin(), recorded().end(),
                                          [&](const Recorded& known) { return known.program == *at; });
        if (program == recorded().end())
            continue;
        // Whole lines only: a run that was cut off may end in part of one.
        if (program->wanted({at + 1, argv.end()}, result))
            record_lines(program->definition, result.out);
        // Reached even when the predicate refuses the run, so later arguments are not tried.
        return;
    }
}

}  // namespace test_support
