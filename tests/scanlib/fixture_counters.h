// SPDX-License-Identifier: GPL-3.0-or-later
// A fixture module opened in the test's own process, so that its counters
// can be read before and after the library scans the same shared object.
#pragma once

#include <iosfwd>
#include <string>

namespace scanlib_test {

std::string fixture_bundle(const std::string& name);
std::string fixture_shared_object(const std::string& name);
// The directory inside Contents that holds this machine's shared object.
inline constexpr const char* kMachineDir = FIXTURE_MACHINE_DIR;

struct Counts
{
    int entry_calls = 0;
    int exit_calls = 0;
    int factory_calls = 0;
    int live_references = 0;
};

bool operator==(const Counts& a, const Counts& b);
std::ostream& operator<<(std::ostream& out, const Counts& counts);

class FixtureCounters
{
public:
    explicit FixtureCounters(const std::string& fixture);
    ~FixtureCounters();
    FixtureCounters(const FixtureCounters&) = delete;
    FixtureCounters& operator=(const FixtureCounters&) = delete;

    Counts now() const;

private:
    using Counter = int (*)();
    void* handle_;
    Counter entry_calls_, exit_calls_, factory_calls_, live_references_;
};

}  // namespace scanlib_test
