// Keeps a loaded module's own output off the report's stream.
#pragma once

namespace plugin_scanner {

// While alive, standard output refers to standard error, so that whatever a
// module prints while it is loaded lands among the diagnostics instead of
// before the report line that hosts parse. The destructor flushes what the
// module left in stdio's buffer (to standard error) and restores stdout.
class StdoutShield
{
public:
    StdoutShield() noexcept;
    ~StdoutShield();
    StdoutShield(const StdoutShield&) = delete;
    StdoutShield& operator=(const StdoutShield&) = delete;

private:
    int saved_stdout_ = -1;
};

}  // namespace plugin_scanner
