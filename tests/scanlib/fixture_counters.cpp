// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/scanlib/fixture_counters.h"

#include <dlfcn.h>
#include <ostream>
#include <stdexcept>

namespace scanlib_test {

// Turns a fixture name into the paths of its bundle and shared object, then loads that object and
// looks up the four counter functions it exports. A call of now() runs those functions and returns
// their values as one Counts, so a test can take a snapshot before and after a scan and compare
// the two. The function pointers lead into the loaded object, so they are good only while the
// handle is open, from constructor to destructor.
std::string fixture_bundle(const std::string& name)
{
    return std::string(FIXTURE_MODULES_DIR) + "/" + name + ".vst3";
}

std::string fixture_shared_object(const std::string& name)
{
    return fixture_bundle(name) + "/Contents/" + kMachineDir + "/" + name + ".so";
}

bool operator==(const Counts& a, const Counts& b)
{
    return a.entry_calls == b.entry_calls && a.exit_calls == b.exit_calls && a.factory_calls == b.factory_calls
           && a.live_references == b.live_references;
}

std::ostream& operator<<(std::ostream& out, const Counts& c)
{
    return out << "{entry " << c.entry_calls << ", exit " << c.exit_calls << ", factory " << c.factory_calls
               << ", live references " << c.live_references << "}";
}

FixtureCounters::FixtureCounters(const std::string& fixture)
{
    const std::string file = fixture_shared_object(fixture);
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw std::runtime_error(::dlerror());
    auto counter = [this](const char* name) {
        auto function = reinterpret_cast<Counter>(::dlsym(handle_, name));
        // The destructor does not run when a constructor throws, so the handle is closed here
        // before the throw.
        if (!function) {
            ::dlclose(handle_);
            throw std::runtime_error(std::string("fixture exports no ") + name);
        }
        return function;
    };
    entry_calls_ = counter("fixture_entry_calls");
    exit_calls_ = counter("fixture_exit_calls");
    factory_calls_ = counter("fixture_factory_calls");
    live_references_ = counter("fixture_live_references");
}

FixtureCounters::~FixtureCounters() { ::dlclose(handle_); }

Counts FixtureCounters::now() const
{
    return {entry_calls_(), exit_calls_(), factory_calls_(), live_references_()};
}

}  // namespace scanlib_test
