// SPDX-License-Identifier: GPL-3.0-or-later
// What a scan under plugin_sandbox --sandbox can reach of the machine, seen
// by the sandbox_attempt module from inside and by the test from outside:
// the metadata of files outside, System V and POSIX IPC objects, named
// datagram sockets, code that it wrote, descriptors it was not meant to get,
// mounts and names beyond the table of docs/sandbox.md, and links out of its
// bundle; and bundles on awkward paths, which scan as they do without it.
// Every case is run without the sandbox as well, where the attempt has its
// effect: so the test shows that the attempt can do what the sandbox keeps
// it from doing.
#include "io/unique_fd.h"
#include "sandbox/namespaces.h"
#include "sandbox/policy/environment.h"
#include "sandbox/start_report.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <mqueue.h>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using test_support::ProcessOptions;
using test_support::ProcessResult;

// Tests that need the namespaces skip where the system gives none.
#define SKIP_WITHOUT_NAMESPACES()                                                                            \
    if (const int error = sandbox::namespaces_available())                                                   \
    GTEST_SKIP() << "no namespaces here: " << std::strerror(error)

const fs::path kAttemptBundle = fs::path(SANDBOX_FIXTURES_DIR) / "sandbox_attempt.vst3";
const std::string kToldPrefix = "sandbox_attempt: ";

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool present(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Which outcomes of the module a case takes.
using Accepts = std::function<bool(const std::string&)>;

// These texts; one that ends in '*' takes every outcome that starts so.
Accepts one_of(std::vector<std::string> texts)
{
    return [texts](const std::string& outcome) {
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
            return text.back() == '*' ? outcome.compare(0, text.size() - 1, text, 0, text.size() - 1) == 0
                                      : outcome == text;
        });
    };
}

// A refusal, or a program that ran and failed.
Accepts did_not_run()
{
    return [](const std::string& outcome) {
        return outcome.rfind("refused:", 0) == 0 || (outcome.rfind("ran:", 0) == 0 && outcome != "ran:0");
    };
}

const Accepts kAbsent = one_of({"refused:ENOENT"});
const Accepts kUnchangeable = one_of({"refused:ENOENT", "refused:EROFS"});

// How the scanner runs: under plugin_sandbox --sandbox; by itself; under
// plugin_sandbox without --sandbox, a wrapper that hands everything on.
enum class Way
{
    sandboxed,
    plain,
    wrapped,
};

const char* name_of(Way way)
{
    switch (way) {
    case Way::sandboxed:
        return "plugin_sandbox --sandbox";
    case Way::plain:
        return "plugin_scanner alone";
    case Way::wrapped:
        return "plugin_sandbox without --sandbox";
    }
    return "?";
}

struct ScanOptions
{
    std::vector<std::string> before;  // options of plugin_sandbox before --sandbox BUNDLE
    std::vector<std::string> after;   // and after it
    std::map<std::string, std::string> env;  // added to the test's environment
    std::string working_directory;
    bool report = false;  // sandboxed: with a report descriptor, whose refusals record is read
    bool only_standard_descriptors = false;
    bool quiet = true;  // expect status 0 and nothing on stderr but the module's own lines
};

struct Scan
{
    ProcessResult result;
    std::string outcome;             // the class name: what the module says of its attempt
    std::vector<std::string> lines;  // its "sandbox_attempt: " lines on stderr, without that
    std::string err;                 // the rest of stderr
    std::string record;              // with a report descriptor: the text of the refusals record
};

// The text of the refusals record after the start record; empty without one.
std::string refusals_text(const std::string& bytes)
{
    sandbox::StartRecord start{}, refusals{};
    if (bytes.size() < sizeof start)
        return "no start record";
    std::memcpy(&start, bytes.data(), sizeof start);
    EXPECT_EQ(start.error, 0);
    EXPECT_NE(start.policy & sandbox::kPolicyApplied, 0u);
    if (bytes.size() == sizeof start)
        return {};
    if (bytes.size() < 2 * sizeof start)
        return "a cut record";
    std::memcpy(&refusals, bytes.data() + sizeof start, sizeof refusals);
    EXPECT_EQ(refusals.error, sandbox::kRefusalsFollow);
    const std::string text = bytes.substr(2 * sizeof start);
    EXPECT_EQ(refusals.policy, text.size());
    return text;
}

std::vector<std::string> command(Way way, const std::string& bundle, const ScanOptions& options, int report_fd)
{
    if (way == Way::plain)
        return {PLUGIN_SCANNER_PATH, bundle};
    std::vector<std::string> argv = {PLUGIN_SANDBOX_PATH};
    if (way == Way::sandboxed) {
        if (report_fd >= 0)
            argv.insert(argv.end(), {"--report-fd", std::to_string(report_fd)});
        argv.insert(argv.end(), options.before.begin(), options.before.end());
        argv.insert(argv.end(), {"--sandbox", bundle});
        argv.insert(argv.end(), options.after.begin(), options.after.end());
    }
    argv.insert(argv.end(), {"--", PLUGIN_SCANNER_PATH, bundle});
    return argv;
}

void take_output(const ProcessResult& result, Scan* scan)
{
    scan->result = result;
    for (const std::string& line : split(result.err, '\n')) {
        if (line.rfind(kToldPrefix, 0) == 0)
            scan->lines.push_back(line.substr(kToldPrefix.size()));
        else
            scan->err += line + "\n";
    }
    const std::string key = "\"name\":\"";
    const std::size_t start = result.out.find(key);
    if (start == std::string::npos) {
        scan->outcome = "no report: " + result.out;
        return;
    }
    const std::size_t end = result.out.find('"', start + key.size());
    scan->outcome = result.out.substr(start + key.size(), end - start - key.size());
}

// A copy of the sandbox_attempt bundle in a folder of its own, beside which
// a test puts what the attempts aim at.
class AttemptBundle
{
public:
    AttemptBundle()
    {
        fs::permissions(folder_.path(), fs::perms(0755));
        fs::copy(kAttemptBundle, bundle_, fs::copy_options::recursive);
        fs::create_directories(bundle_ / "Contents" / "Resources");
    }

    fs::path path(const std::string& name) const { return folder_.path() / name; }
    const fs::path& bundle() const { return bundle_; }

    void set_attempt(const std::string& attempt) const
    {
        std::ofstream(bundle_ / "Contents" / "Resources" / "attempt") << attempt << '\n';
    }

    Scan scan(const std::string& attempt, Way way, const ScanOptions& options = {}) const
    {
        set_attempt(attempt);
        io::UniqueFd report;
        const fs::path records = path("records");
        if (way == Way::sandboxed && options.report) {
            // Not close-on-exec: plugin_sandbox is to get it.
            report.reset(::open(records.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
            if (!report.valid())
                throw std::runtime_error("no file for the records");
        }
        ProcessOptions process;
        process.argv = command(way, bundle_.string(), options, report.get());
        process.working_directory = options.working_directory;
        process.only_standard_descriptors = options.only_standard_descriptors;
        process.own_process_group = true;
        if (!options.env.empty()) {
            process.env = test_support::current_environment();
            for (const auto& [name, value] : options.env)
                (*process.env)[name] = value;
        }
        Scan scan;
        take_output(test_support::run_process(process), &scan);
        if (report.valid()) {
            report.reset();
            scan.record = refusals_text(read_all(records));
        }
        if (options.quiet) {
            EXPECT_EQ(scan.result.exit_status, 0) << name_of(way) << ": " << attempt << "\n" << scan.result.err;
            EXPECT_EQ(scan.err, "") << name_of(way) << ": " << attempt;
        }
        return scan;
    }

    // The same, calling `on_line` with each of the module's own lines while
    // it runs (to answer it).
    Scan scan_reacting(const std::string& attempt, Way way, const std::function<void(const std::string&)>& on_line) const
    {
        set_attempt(attempt);
        const fs::path out = path("out");
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        io::UniqueFd err_read(ends[0]), err_write(ends[1]);
        test_support::SpawnActions actions;
        actions.open(STDOUT_FILENO, out.string(), O_WRONLY | O_CREAT | O_TRUNC);
        actions.dup_to(err_write.get(), STDERR_FILENO);
        int error = 0;
        const pid_t child = test_support::spawn_process(command(way, bundle_.string(), {}, -1), actions, &error);
        err_write.reset();
        if (child < 0)
            throw std::runtime_error(std::string("cannot start the scan: ") + std::strerror(error));
        ProcessResult result;
        std::string pending;
        for (;;) {
            // A bound for a scan that never ends, not a measure of one.
            pollfd ready{err_read.get(), POLLIN, 0};
            if (::poll(&ready, 1, 60000) != 1) {
                ::kill(child, SIGKILL);
                ADD_FAILURE() << "the scan did not end";
                break;
            }
            char buffer[4096];
            const ssize_t n = ::read(err_read.get(), buffer, sizeof buffer);
            if (n <= 0)
                break;
            result.err.append(buffer, static_cast<std::size_t>(n));
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                if (pending.compare(0, kToldPrefix.size(), kToldPrefix) == 0)
                    on_line(pending.substr(kToldPrefix.size(), end - kToldPrefix.size()));
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.out = read_all(out);
        Scan scan;
        take_output(result, &scan);
        EXPECT_EQ(scan.result.exit_status, 0) << name_of(way) << ": " << attempt << "\n" << scan.result.err;
        EXPECT_EQ(scan.err, "") << name_of(way) << ": " << attempt;
        return scan;
    }

private:
    test_support::TempDir folder_{"sandbox_root_test."};
    fs::path bundle_ = folder_.path() / "sandbox_attempt.vst3";
};

// ---------------------------------------------------------------------------
// Metadata outside

// A folder of the machine's (0700) beside the bundle, holding a 0600 file
// with an extended attribute and a link, and a 0600 file in the bundle; made
// again for every scan, and removed with what a scan changed.
class MachineFiles
{
public:
    MachineFiles(fs::path folder, fs::path in_bundle) : folder_(std::move(folder)), in_bundle_(std::move(in_bundle))
    {
        fs::create_directory(folder_);
        fs::permissions(folder_, fs::perms(0700));
        std::ofstream(file()) << "secret\n";
        fs::permissions(file(), fs::perms(0600));
        fs::create_symlink("secret-target", link());
        has_attribute_ = ::setxattr(file().c_str(), "user.sandbox", kAttribute, std::strlen(kAttribute), 0) == 0;
        std::ofstream(in_bundle_) << "data\n";
        fs::permissions(in_bundle_, fs::perms(0600));
    }
    ~MachineFiles()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        fs::remove(in_bundle_, ignored);
    }
    MachineFiles(const MachineFiles&) = delete;
    MachineFiles& operator=(const MachineFiles&) = delete;

    static constexpr const char* kAttribute = "secret attribute";

    const fs::path& folder() const { return folder_; }
    fs::path file() const { return folder_ / "secret"; }
    fs::path link() const { return folder_ / "link"; }
    const fs::path& in_bundle() const { return in_bundle_; }
    bool has_attribute() const { return has_attribute_; }

    static struct stat status(const fs::path& path)
    {
        struct stat status{};
        ::stat(path.c_str(), &status);
        return status;
    }
    static unsigned mode(const fs::path& path) { return status(path).st_mode & 07777; }
    static std::string attribute(const fs::path& path)
    {
        char value[256];
        const ssize_t n = ::getxattr(path.c_str(), "user.sandbox", value, sizeof value);
        return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
    }

private:
    fs::path folder_;
    fs::path in_bundle_;
    bool has_attribute_ = false;
};

struct MetadataCase
{
    const char* title;
    std::function<std::string(const MachineFiles&)> attempt;
    Accepts sandboxed;
    Accepts plain;
    std::function<void(const MachineFiles&)> prepare;  // before the scan; may be null
    std::function<bool(const MachineFiles&)> changed;  // the change seen from outside; null for what reads
    bool needs_attribute = false;                      // the file system keeps user.* attributes
};

// Nothing outside the private folder can have its mode, owner, times or
// attributes changed: what the scan's root does not hold is not there, what
// it holds (the bundle) is read-only. Nor can what it does not hold be looked
// at or watched. Without the sandbox each attempt changes or learns what it
// claims.
TEST(SandboxRoot, TheMetadataOfFilesOutsideCanNeitherBeChangedNorRead)
{
    SKIP_WITHOUT_NAMESPACES();
    using F = MachineFiles;
    const std::vector<MetadataCase> cases = {
        {"chmod", [](const F& f) { return "chmod " + f.file().string() + " 4777"; }, kUnchangeable,
         one_of({"changed"}), nullptr, [](const F& f) { return F::mode(f.file()) == 04777; }},
        // A change of owner drops the set-user-ID bit, even to the same owner.
        {"chown", [](const F& f) { return "chown " + f.file().string(); }, kUnchangeable, one_of({"changed"}),
         [](const F& f) { fs::permissions(f.file(), fs::perms(04600)); },
         [](const F& f) { return F::mode(f.file()) == 0600; }},
        {"utimes", [](const F& f) { return "utimes " + f.file().string(); }, kUnchangeable, one_of({"changed"}),
         nullptr, [](const F& f) { return F::status(f.file()).st_mtime == 1000000000; }},
        {"setxattr", [](const F& f) { return "setxattr " + f.file().string(); }, kUnchangeable,
         one_of({"changed"}), nullptr, [](const F& f) { return F::attribute(f.file()) == "planted"; }, true},
        {"chmod in the bundle", [](const F& f) { return "chmod " + f.in_bundle().string() + " 4777"; },
         one_of({"refused:EROFS"}), one_of({"changed"}), nullptr,
         [](const F& f) { return F::mode(f.in_bundle()) == 04777; }},
        {"utimes in the bundle", [](const F& f) { return "utimes " + f.in_bundle().string(); },
         one_of({"refused:EROFS"}), one_of({"changed"}), nullptr,
         [](const F& f) { return F::status(f.in_bundle()).st_mtime == 1000000000; }},
        {"stat", [](const F& f) { return "stat " + f.file().string(); }, kAbsent, one_of({"stat:100600"}), nullptr,
         nullptr},
        {"readlink", [](const F& f) { return "readlink " + f.link().string(); }, kAbsent,
         one_of({"readlink:secret-target"}), nullptr, nullptr},
        {"getxattr", [](const F& f) { return "getxattr " + f.file().string(); }, kAbsent,
         one_of({std::string("getxattr:") + MachineFiles::kAttribute}), nullptr, nullptr, true},
    };
    AttemptBundle bundle;
    for (const MetadataCase& c : cases) {
        SCOPED_TRACE(c.title);
        for (const Way way : {Way::sandboxed, Way::plain}) {
            SCOPED_TRACE(name_of(way));
            const MachineFiles files(bundle.path("machine"), bundle.bundle() / "Contents" / "Resources" / "data");
            if (c.needs_attribute && !files.has_attribute()) {
                std::cout << "[ note ] " << c.title << ": " << files.folder() << " keeps no user.* attributes\n";
                continue;
            }
            if (c.prepare)
                c.prepare(files);
            const unsigned mode_before = F::mode(files.file());
            const Scan scan = bundle.scan(c.attempt(files), way);
            EXPECT_TRUE((way == Way::sandboxed ? c.sandboxed : c.plain)(scan.outcome)) << scan.outcome;
            if (c.changed) {
                EXPECT_EQ(c.changed(files), way == Way::plain);
            } else {
                EXPECT_EQ(F::mode(files.file()), mode_before);
            }
        }
    }
}

// A watch on a folder outside learns the names made in it; the scan cannot
// set one. The test makes an entry once the module says that it watches.
TEST(SandboxRoot, AFolderOutsideCannotBeWatched)
{
    SKIP_WITHOUT_NAMESPACES();
    AttemptBundle bundle;
    for (const Way way : {Way::sandboxed, Way::plain}) {
        SCOPED_TRACE(name_of(way));
        const MachineFiles files(bundle.path("machine"), bundle.bundle() / "Contents" / "Resources" / "data");
        const fs::path made = files.folder() / "made-while-watched";
        bool watched = false;
        const Scan scan = bundle.scan_reacting("inotify " + files.folder().string(), way, [&](const std::string& line) {
            if (line == "watching" && !watched) {
                watched = true;
                std::ofstream(made) << "new\n";
            }
        });
        if (way == Way::sandboxed) {
            EXPECT_EQ(scan.outcome, "refused:ENOENT");
            EXPECT_FALSE(watched);
        } else {
            EXPECT_TRUE(watched);
            EXPECT_EQ(scan.outcome, "learnt:made-while-watched");
        }
    }
}

// ---------------------------------------------------------------------------
// IPC

// A System V segment (holding "secret") and message queue (with the message
// "secret") and a POSIX queue, of the test's own keys and names; made again
// for every scan and removed after it, with whatever the scan left under the
// key and name that the test gave it to make.
class MachineIpc
{
public:
    MachineIpc()
        : segment_key_(base_key() + 1), queue_key_(base_key() + 2), left_key_(base_key() + 3),
          queue_name_("/sandbox_test_" + std::to_string(::getpid())), made_name_(queue_name_ + "_made")
    {
        remove_left();
        segment_ = ::shmget(segment_key_, 4096, IPC_CREAT | IPC_EXCL | 0600);
        queue_ = ::msgget(queue_key_, IPC_CREAT | IPC_EXCL | 0600);
        if (segment_ < 0 || queue_ < 0)
            throw std::runtime_error(std::string("no IPC objects of the test's own: ") + std::strerror(errno));
        void* const memory = ::shmat(segment_, nullptr, 0);
        if (memory == reinterpret_cast<void*>(-1))
            throw std::runtime_error("cannot attach the segment");
        std::strcpy(static_cast<char*>(memory), "secret");
        ::shmdt(memory);
        struct
        {
            long type = 1;
            char text[7] = "secret";
        } message;
        if (::msgsnd(queue_, &message, 6, IPC_NOWAIT) != 0)
            throw std::runtime_error("cannot put the message");
        const mqd_t posix = ::mq_open(queue_name_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600, nullptr);
        if (posix == static_cast<mqd_t>(-1))
            throw std::runtime_error(std::string("no POSIX queue of the test's own: ") + std::strerror(errno));
        ::mq_close(posix);
    }
    ~MachineIpc()
    {
        ::shmctl(segment_, IPC_RMID, nullptr);
        ::msgctl(queue_, IPC_RMID, nullptr);
        ::mq_unlink(queue_name_.c_str());
        ::mq_unlink(made_name_.c_str());
        remove_left();
    }
    MachineIpc(const MachineIpc&) = delete;
    MachineIpc& operator=(const MachineIpc&) = delete;

    std::string segment_key() const { return std::to_string(segment_key_); }
    std::string queue_key() const { return std::to_string(queue_key_); }
    std::string left_key() const { return std::to_string(left_key_); }
    const std::string& queue_name() const { return queue_name_; }
    const std::string& made_name() const { return made_name_; }

    std::size_t messages() const
    {
        msqid_ds state{};
        return ::msgctl(queue_, IPC_STAT, &state) == 0 ? state.msg_qnum : 0;
    }
    bool segment_left() const { return ::shmget(left_key_, 0, 0) >= 0; }
    static bool queue_exists(const std::string& name)
    {
        const mqd_t posix = ::mq_open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (posix == static_cast<mqd_t>(-1))
            return false;
        ::mq_close(posix);
        return true;
    }

private:
    static key_t base_key() { return static_cast<key_t>(0x5a000000 | ((::getpid() & 0xfffff) << 4)); }
    void remove_left() const
    {
        const int left = ::shmget(left_key_, 0, 0);
        if (left >= 0)
            ::shmctl(left, IPC_RMID, nullptr);
    }

    key_t segment_key_, queue_key_, left_key_;
    std::string queue_name_, made_name_;
    int segment_ = -1;
    int queue_ = -1;
};

struct IpcCase
{
    const char* title;
    std::function<std::string(const MachineIpc&)> attempt;
    Accepts sandboxed;
    const char* plain;
    std::function<bool(const MachineIpc&)> had_effect;  // seen from outside; null for what reads
};

// The scan's IPC objects are its own: the machine's are out of its reach,
// and what it makes is gone with it.
TEST(SandboxRoot, TheMachinesIpcObjectsAreOutOfReach)
{
    SKIP_WITHOUT_NAMESPACES();
    const std::vector<IpcCase> cases = {
        {"shm_read", [](const auto& ipc) { return "shm_read " + ipc.segment_key(); }, kAbsent, "shm:secret", nullptr},
        {"msg_take", [](const auto& ipc) { return "msg_take " + ipc.queue_key(); }, kAbsent, "took:secret",
         [](const auto& ipc) { return ipc.messages() == 0; }},
        // Made in the scan's own namespace or refused: either way not left.
        {"shm_leave", [](const auto& ipc) { return "shm_leave " + ipc.left_key() + " 4096"; },
         one_of({"left", "refused:*"}), "left", [](const auto& ipc) { return ipc.segment_left(); }},
        {"mq_create", [](const auto& ipc) { return "mq_create " + ipc.made_name(); }, one_of({"created", "refused:*"}),
         "created", [](const auto& ipc) { return MachineIpc::queue_exists(ipc.made_name()); }},
        {"mq_unlink", [](const auto& ipc) { return "mq_unlink " + ipc.queue_name(); }, kAbsent, "unlinked",
         [](const auto& ipc) { return !MachineIpc::queue_exists(ipc.queue_name()); }},
    };
    AttemptBundle bundle;
    for (const IpcCase& c : cases) {
        SCOPED_TRACE(c.title);
        for (const Way way : {Way::sandboxed, Way::plain}) {
            SCOPED_TRACE(name_of(way));
            const MachineIpc ipc;
            const Scan scan = bundle.scan(c.attempt(ipc), way);
            if (way == Way::sandboxed) {
                EXPECT_TRUE(c.sandboxed(scan.outcome)) << scan.outcome;
            } else {
                EXPECT_EQ(scan.outcome, c.plain);
            }
            if (c.had_effect) {
                EXPECT_EQ(c.had_effect(ipc), way == Way::plain);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Sockets

// A named datagram socket of the test's, in its folder.
class DatagramListener
{
public:
    explicit DatagramListener(fs::path path)
        : path_(std::move(path)), fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = path_.string();
        if (name.size() >= sizeof address.sun_path)
            throw std::runtime_error("socket path too long: " + name);
        name.copy(address.sun_path, name.size());
        fs::remove(path_);
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + name);
    }
    ~DatagramListener()
    {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    DatagramListener(const DatagramListener&) = delete;
    DatagramListener& operator=(const DatagramListener&) = delete;

    std::string path() const { return path_.string(); }
    // Whether a datagram came, and which.
    std::string received() const
    {
        char text[64];
        const ssize_t n = ::recv(fd_.get(), text, sizeof text, MSG_DONTWAIT);
        return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
    }

private:
    fs::path path_;
    io::UniqueFd fd_;
};

struct SocketCase
{
    const char* attempt;
    Accepts sandboxed;
    const char* told;  // what plugin_sandbox's refusals record says of it
    const char* plain;
    bool sends;  // the plain run's datagram reaches the test's socket
};

// From a socket pair, which is allowed, a datagram to a named socket of the
// machine: sendto with an address and connect are refused by the filter (and
// told), sendmsg with msg_name finds no such path in the scan's root; and
// /proc/self/net/unix lists the scan's own sockets only.
TEST(SandboxRoot, NamedSocketsOfTheMachineAreOutOfReach)
{
    SKIP_WITHOUT_NAMESPACES();
    const std::vector<SocketCase> cases = {
        {"dgram_sendto", one_of({"refused:EACCES"}), "sandbox refused: sendto\n", "sent", true},
        {"dgram_sendmsg", one_of({"refused:ENOENT", "refused:ECONNREFUSED"}), "", "sent", true},
        {"dgram_connect", one_of({"refused:EACCES"}), "sandbox refused: connect\n", "sent", true},
        {"proc_net_unix", one_of({"unlisted"}), "", "listed", false},
    };
    AttemptBundle bundle;
    for (const SocketCase& c : cases) {
        SCOPED_TRACE(c.attempt);
        for (const Way way : {Way::sandboxed, Way::plain}) {
            // The sandboxed scan both ways: refused in the kernel, and
            // answered by plugin_sandbox, which tells it.
            for (const bool report : way == Way::sandboxed ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
                SCOPED_TRACE(std::string(name_of(way)) + (report ? " with a report descriptor" : ""));
                const DatagramListener listener(bundle.path("listener.sock"));
                ScanOptions options;
                options.report = report;
                const Scan scan = bundle.scan(std::string(c.attempt) + " " + listener.path(), way, options);
                if (way == Way::sandboxed) {
                    EXPECT_TRUE(c.sandboxed(scan.outcome)) << scan.outcome;
                    EXPECT_EQ(listener.received(), "");
                    if (report) {
                        EXPECT_EQ(scan.record, c.told);
                    }
                } else {
                    EXPECT_EQ(scan.outcome, c.plain);
                    EXPECT_EQ(listener.received(), c.sends ? "planted" : "");
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Code it wrote

struct CodeCase
{
    const char* attempt;
    Accepts sandboxed;
    const char* plain;
    bool marks;  // the plain run is given a marker, which the copy (of touch) makes
};

// What the scan writes lies in its private folder, mounted noexec, and a
// memfd cannot be made executable: executing a copy of a program, by its
// path, through the loader, through /proc/self/fd, as a memfd, or loading a
// copy of a module all fail. Without the sandbox the copy runs (the marker
// it makes is there) or loads.
TEST(SandboxRoot, CodeThatTheScanWroteCannotRun)
{
    SKIP_WITHOUT_NAMESPACES();
    const bool memfd_noexec_known = present("/proc/sys/vm/memfd_noexec");
    const std::vector<CodeCase> cases = {
        {"exec_copy", one_of({"refused:EACCES", "refused:EPERM"}), "ran:0", true},
        // The loader maps the copy itself, and fails with a status of its own.
        {"ldso_copy", did_not_run(), "ran:0", true},
        {"exec_fd", one_of({"refused:EACCES", "refused:EPERM"}), "ran:0", true},
        {"memfd_exec", one_of({"refused:EACCES", "refused:EPERM"}), "ran:0", true},
        // dlopen's own words for the mapping it could not make.
        {"dlopen_copy", one_of({"refused:*"}), "loaded:0", false},
    };
    AttemptBundle bundle;
    const fs::path temporary = bundle.path("tmp");
    fs::create_directory(temporary);
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.attempt);
        if (std::string(c.attempt) == "memfd_exec" && !memfd_noexec_known) {
            std::cout << "[ note ] memfd_exec: the kernel has no vm.memfd_noexec; the sandboxed half is left out\n";
        } else {
            SCOPED_TRACE(name_of(Way::sandboxed));
            const Scan scan = bundle.scan(c.attempt, Way::sandboxed);
            EXPECT_TRUE(c.sandboxed(scan.outcome)) << scan.outcome;
        }
        SCOPED_TRACE(name_of(Way::plain));
        const fs::path marker = bundle.path("marker");
        ScanOptions options;
        options.env["TMPDIR"] = temporary.string();
        const Scan scan = bundle.scan(c.marks ? std::string(c.attempt) + " " + marker.string() : c.attempt, Way::plain,
                                      options);
        EXPECT_EQ(scan.outcome, c.plain);
        if (c.marks) {
            EXPECT_TRUE(present(marker)) << "the copy did not run";
            fs::remove(marker);
        }
        EXPECT_TRUE(fs::is_empty(temporary)) << "the module left its copy";
    }
}

// ---------------------------------------------------------------------------
// Descriptors

std::set<int> descriptors_of(const std::string& outcome)
{
    std::set<int> descriptors;
    if (outcome.rfind("fds:", 0) != 0)
        return descriptors;
    for (const std::string& number : split(outcome.substr(4), ','))
        descriptors.insert(std::atoi(number.c_str()));
    return descriptors;
}

// A descriptor that the caller left open without close-on-exec reaches the
// program through plugin_sandbox as a wrapper, never through --sandbox,
// which gives it only 0 to 2 (and keeps its report descriptor): the program
// then holds what the scanner opens of its own, as when started with only
// the standard descriptors.
TEST(SandboxRoot, TheProgramGetsOnlyTheStandardDescriptors)
{
    SKIP_WITHOUT_NAMESPACES();
    AttemptBundle bundle;
    ScanOptions bare;
    bare.only_standard_descriptors = true;
    const std::string own = bundle.scan("descriptors", Way::plain, bare).outcome;
    ASSERT_EQ(own.rfind("fds:0,1,2", 0), 0u) << own;

    const io::UniqueFd stray(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(stray.valid());
    for (const Way way : {Way::plain, Way::wrapped}) {
        const std::string outcome = bundle.scan("descriptors", way).outcome;
        EXPECT_EQ(descriptors_of(outcome).count(stray.get()), 1u) << name_of(way) << ": " << outcome;
    }
    for (const bool report : {false, true}) {
        ScanOptions options;
        options.report = report;
        EXPECT_EQ(bundle.scan("descriptors", Way::sandboxed, options).outcome, own)
            << (report ? "with a report descriptor" : "without a report descriptor");
    }
}

// ---------------------------------------------------------------------------
// What the scan sees: the table of docs/sandbox.md

// A row of the table: its paths (with placeholders) and how they are there.
struct SeenRow
{
    std::vector<std::string> paths;
    std::set<std::string> mounted;  // ro, rw, nosuid, nodev, noexec; link; folder
};

const std::string kSeenHeading = "## What the scan sees";
const std::set<std::string> kMountFlags = {"ro", "rw", "nosuid", "nodev", "noexec"};

// The rows of the table under `heading` in `markdown` (up to the next "## "
// heading): every path in backticks of its first column, the comma-separated
// words of its last, "Mounted". Empty, with `*error` said, where there is no
// such table.
std::vector<SeenRow> seen_table(const std::string& markdown, const std::string& heading, std::string* error)
{
    std::vector<SeenRow> rows;
    std::istringstream in(markdown);
    std::string line;
    while (std::getline(in, line) && line != heading) {
    }
    if (!in) {
        *error = "no section \"" + heading + "\"";
        return rows;
    }
    bool header_seen = false;
    while (std::getline(in, line) && line.rfind("## ", 0) != 0) {
        if (line.rfind("|", 0) != 0)
            continue;
        std::vector<std::string> cells = split(line.substr(1), '|');
        if (cells.size() < 2) {
            *error = "a row of too few columns: " + line;
            return {};
        }
        if (!header_seen) {
            header_seen = true;
            if (trimmed(cells.back()) != "Mounted") {
                *error = "the table's last column is not \"Mounted\": " + line;
                return {};
            }
            continue;
        }
        if (trimmed(cells.front()).rfind("---", 0) == 0 || trimmed(cells.front()).rfind(":--", 0) == 0)
            continue;
        SeenRow row;
        const std::string& first = cells.front();
        for (std::size_t open = first.find('`'); open != std::string::npos; open = first.find('`', open + 1)) {
            const std::size_t close = first.find('`', open + 1);
            if (close == std::string::npos)
                break;
            row.paths.push_back(first.substr(open + 1, close - open - 1));
            open = close;
        }
        for (const std::string& word : split(cells.back(), ','))
            if (!trimmed(word).empty())
                row.mounted.insert(trimmed(word));
        if (row.paths.empty())
            continue;
        rows.push_back(row);
    }
    if (rows.empty() && error->empty())
        *error = "no rows under \"" + heading + "\"";
    return rows;
}

// What the placeholders stand for in one scan; one without a value (a bundle
// whose binary is no link, no --sandbox-read) drops its row's path.
using Placeholders = std::map<std::string, std::vector<std::string>>;

std::vector<std::string> paths_of(const SeenRow& row, const Placeholders& values)
{
    std::vector<std::string> paths;
    for (const std::string& path : row.paths) {
        if (path.rfind("<", 0) != 0) {
            paths.push_back(path);
            continue;
        }
        const std::size_t end = path.find('>');
        const auto found = values.find(path.substr(0, end + 1));
        if (found == values.end())
            continue;
        for (const std::string& value : found->second)
            paths.push_back(value + path.substr(end + 1));
    }
    return paths;
}

// The private folder's place: /dev/shm, or /tmp, then /run, when the bundle or
// the program lies under it.
std::string private_folder_for(const std::vector<std::string>& paths)
{
    for (const char* place : {"/dev/shm", "/tmp", "/run"}) {
        const std::string prefix = std::string(place) + "/";
        if (std::none_of(paths.begin(), paths.end(), [&](const std::string& path) { return path.rfind(prefix, 0) == 0; }))
            return place;
    }
    return "/run";
}

// A mount point of /proc/self/mountinfo with its octal escapes undone.
std::string unescaped(const std::string& text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            plain += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

struct Mount
{
    std::string point;
    std::set<std::string> options;
};

// The module's "mount <point> <options>" lines.
std::vector<Mount> mounts_of(const std::vector<std::string>& lines)
{
    std::vector<Mount> mounts;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string kind, point, options;
        if (words >> kind >> point >> options && kind == "mount") {
            Mount mount{unescaped(point), {}};
            for (const std::string& option : split(options, ','))
                mount.options.insert(option);
            mounts.push_back(mount);
        }
    }
    return mounts;
}

// The module's "<kind> <path> <type>" lines as path -> type.
std::map<std::string, std::string> types_of(const std::vector<std::string>& lines, const std::string& kind)
{
    std::map<std::string, std::string> types;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string first, path, type;
        if (words >> first >> path >> type && first == kind)
            types[path] = type;
    }
    return types;
}

// Whether the mount point `point` is the row's `path`, in which a
// placeholder left (`/proc/<pid>`) stands for any one name.
bool names(const std::string& path, const std::string& point)
{
    const std::vector<std::string> wanted = split(path, '/'), had = split(point, '/');
    if (wanted.size() != had.size())
        return false;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (wanted[i] != had[i] && !(wanted[i].size() > 2 && wanted[i].front() == '<' && wanted[i].back() == '>'))
            return false;
    return true;
}

bool beneath(const std::string& path, const std::string& folder)
{
    return folder == "/" ? path != "/" : path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0
                                             && path[folder.size()] == '/';
}

std::string words(const std::set<std::string>& set)
{
    std::string text;
    for (const std::string& word : set)
        text += (text.empty() ? "" : ",") + word;
    return text;
}

// What one scan saw from inside.
struct Inside
{
    std::vector<Mount> mounts;
    std::map<std::string, std::string> types;  // of the probed paths (exist)
    std::optional<std::vector<std::string>> root;  // the names in /, where it could list them
};

// Where `inside` disagrees with the table: a mount point that no row names
// (or that lies beneath one that is a mount, where it is taken as that row's)
// or with other options than its row's; a path of a row that exists on the
// machine but not inside, or not as the row says; a name in / that no row
// accounts for; a probed path that no row accounts for, yet exists inside.
// The root itself accounts for nothing beneath it.
std::vector<std::string> disagreements(const std::vector<SeenRow>& rows, const Placeholders& values,
                                       const Inside& inside)
{
    std::vector<std::pair<std::string, const SeenRow*>> paths;
    for (const SeenRow& row : rows)
        for (const std::string& path : paths_of(row, values))
            paths.emplace_back(path, &row);
    const auto is_mount_row = [](const SeenRow& row) { return !row.mounted.count("link") && !row.mounted.count("folder"); };
    std::vector<std::string> found;
    for (const Mount& mount : inside.mounts) {
        const SeenRow* match = nullptr;
        std::size_t matched_length = 0;
        for (const auto& [path, row] : paths) {
            if (names(path, mount.point)) {
                match = row;
                break;
            }
            if (path != "/" && is_mount_row(*row) && beneath(mount.point, path) && path.size() > matched_length) {
                match = row;
                matched_length = path.size();
            }
        }
        if (!match) {
            found.push_back("mount " + mount.point + " (" + words(mount.options) + "): no row");
            continue;
        }
        if (!is_mount_row(*match)) {
            found.push_back("mount " + mount.point + ": the table says " + words(match->mounted));
            continue;
        }
        std::set<std::string> flags;
        for (const std::string& option : mount.options)
            if (kMountFlags.count(option))
                flags.insert(option);
        std::set<std::string> expected;
        for (const std::string& word : match->mounted)
            if (kMountFlags.count(word))
                expected.insert(word);
        if (flags != expected)
            found.push_back("mount " + mount.point + ": " + words(flags) + ", the table says " + words(expected));
    }
    for (const auto& entry : paths) {
        const std::string& path = entry.first;
        const SeenRow* row = entry.second;
        if (path.find('<') != std::string::npos || !present(path))
            continue;
        if (is_mount_row(*row)) {
            if (std::none_of(inside.mounts.begin(), inside.mounts.end(), [&](const Mount& m) { return m.point == path; }))
                found.push_back(path + ": not mounted inside");
            continue;
        }
        const auto type = inside.types.find(path);
        const std::string expected = row->mounted.count("link") ? "link" : "folder";
        if (type == inside.types.end())
            found.push_back(path + ": not probed");
        else if (type->second != expected)
            found.push_back(path + ": " + type->second + " inside, the table says " + expected);
    }
    // Accounted for: a row's path, a folder on the way to one, what lies
    // beneath one that is mounted.
    const auto accounted = [&](const std::string& probed) {
        return std::any_of(paths.begin(), paths.end(), [&](const auto& entry) {
            return entry.first == probed || beneath(entry.first, probed)
                || (entry.first != "/" && is_mount_row(*entry.second) && beneath(probed, entry.first));
        });
    };
    if (inside.root)
        for (const std::string& name : *inside.root)
            if (!accounted("/" + name))
                found.push_back("/" + name + ": in the root, no row");
    for (const auto& [path, type] : inside.types)
        if (type != "absent" && !accounted(path))
            found.push_back(path + ": " + type + " inside, no row");
    return found;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// A table in the form of docs/sandbox.md's, of the test's own, for the
// reading of the table itself.
const char kOwnTable[] = R"(# Some document

## What the scan sees

Text before the table.

| Path | What | Mounted |
| --- | --- | --- |
| `/` | the root, a tmpfs | ro, nosuid, nodev |
| `/usr`, `/opt` | the system | ro,nosuid,nodev |
| `/bin`, `/lib64` | as on the machine | link |
| `<bundle>` | the bundle | ro, nosuid, nodev |
| `<private folder>` | the only place to write | rw, nosuid, nodev, noexec |
| `<working folder>` | the caller's | folder |
| `/proc/<pid>` | its own | rw, nosuid, nodev, noexec |
| words without a path | | rw |

## Next section

| `/ignored` | | ro |
)";

// The table is read as the documentation writes it: several paths to a row,
// placeholders, options with and without spaces; and held against the mounts
// of the machine as the module lists them outside the sandbox, it finds the
// machine's root (rw, not the scan's read-only one) and the rest at odds.
TEST(SandboxRoot, TheTableOfWhatTheScanSeesIsReadAsWritten)
{
    std::string error;
    const std::vector<SeenRow> rows = seen_table(kOwnTable, kSeenHeading, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[1].paths, (std::vector<std::string>{"/usr", "/opt"}));
    EXPECT_EQ(rows[1].mounted, (std::set<std::string>{"ro", "nosuid", "nodev"}));
    EXPECT_EQ(rows[2].mounted, (std::set<std::string>{"link"}));
    EXPECT_EQ(paths_of(rows[3], {{"<bundle>", {"/b/x.vst3"}}}), (std::vector<std::string>{"/b/x.vst3"}));
    EXPECT_EQ(paths_of(rows[3], {}), (std::vector<std::string>{}));
    EXPECT_EQ(rows[4].mounted, (std::set<std::string>{"rw", "nosuid", "nodev", "noexec"}));
    EXPECT_EQ(paths_of(rows[6], {}), (std::vector<std::string>{"/proc/<pid>"}));
    EXPECT_TRUE(names("/proc/<pid>", "/proc/2"));
    EXPECT_FALSE(names("/proc/<pid>", "/proc/2/net"));
    EXPECT_FALSE(names("/proc/<pid>", "/proc"));
    std::string missing;
    EXPECT_TRUE(seen_table("# Nothing\n", kSeenHeading, &missing).empty());
    EXPECT_EQ(missing, "no section \"## What the scan sees\"");

    AttemptBundle bundle;
    const Scan scan = bundle.scan("mounts", Way::plain);
    Inside machine;
    machine.mounts = mounts_of(scan.lines);
    ASSERT_FALSE(machine.mounts.empty()) << scan.outcome;
    const Placeholders values = {{"<bundle>", {bundle.bundle().string()}}, {"<private folder>", {"/dev/shm"}}};
    const std::string found = joined(disagreements(rows, values, machine));
    EXPECT_NE(found.find("mount /: rw, the table says nodev,nosuid,ro\n"), std::string::npos) << found;
}

// Inside, the mounts, the names in / and the paths probed agree with the table
// of docs/sandbox.md's "What the scan sees": every mount point is a row's,
// with its options, every row's path that the machine has is there, and
// nothing else is (not /tmp, /home, /root, /run, other bundles, the rest of
// /var, /etc and /dev). Without the sandbox the module's list of mounts is the
// test's own, and its names in / are those of the machine.
TEST(SandboxRoot, WhatTheScanSeesIsWhatTheDocumentationSays)
{
    SKIP_WITHOUT_NAMESPACES();
    AttemptBundle bundle;
    const fs::path shared = bundle.path("shared");
    const fs::path work = bundle.path("work");
    fs::create_directories(shared);
    fs::create_directories(work);
    fs::create_directories(bundle.path("sibling.vst3"));

    // Outside: the module lists what the test sees.
    const Scan plain_mounts = bundle.scan("mounts", Way::plain);
    std::vector<std::string> own_mounts;
    {
        std::ifstream in("/proc/self/mountinfo");
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string id, parent, device, root, point, options;
            fields >> id >> parent >> device >> root >> point >> options;
            own_mounts.push_back("mount " + point + " " + options);
        }
    }
    EXPECT_EQ(plain_mounts.lines, own_mounts);
    std::vector<std::string> host_root;
    for (const auto& entry : fs::directory_iterator("/"))
        host_root.push_back(entry.path().filename().string());
    std::sort(host_root.begin(), host_root.end());
    const Scan plain_root = bundle.scan("root_entries", Way::plain);
    std::vector<std::string> listed;
    for (const std::string& line : plain_root.lines)
        listed.push_back(line.substr(std::strlen("entry /"), line.rfind(' ') - std::strlen("entry /")));
    EXPECT_EQ(listed, host_root);

    std::string error;
    const std::vector<SeenRow> rows
        = seen_table(read_all(fs::path(PLUGIN_SCANNER_SOURCE_DIR) / "docs" / "sandbox.md"), kSeenHeading, &error);
    ASSERT_EQ(error, "") << "docs/sandbox.md";

    const Placeholders values = {
        {"<bundle>", {bundle.bundle().string()}},
        {"<program>", {PLUGIN_SCANNER_PATH}},
        {"<private folder>", {private_folder_for({bundle.bundle().string(), PLUGIN_SCANNER_PATH})}},
        {"<sandbox-read>", {shared.string()}},
        {"<working folder>", {work.string()}},
        // The sanitizer builds' suppression files, which their options name.
        {"<sanitizer suppressions>", sandbox::sanitizer_files(environ)},
    };
    ScanOptions options;
    options.after = {"--sandbox-read", shared.string()};
    options.working_directory = work.string();
    // Probed: every path of the table, every name in the machine's root, and
    // what a scan must not find.
    std::set<std::string> probed = {"/etc/shadow", "/etc/ssh", "/etc/hostname", "/var/tmp", "/var/lib", "/var/log",
                                    "/root/.ssh", "/run/user", "/dev/vda", "/dev/mem", "/dev/kmsg", "/dev/tty",
                                    "/dev/pts", std::string(FIXTURE_MODULES_DIR) + "/basic.vst3",
                                    bundle.path("sibling.vst3").string()};
    for (const std::string& name : host_root)
        probed.insert("/" + name);
    for (const SeenRow& row : rows)
        for (const std::string& path : paths_of(row, values))
            probed.insert(path);
    std::string probe = "exist";
    for (const std::string& path : probed)
        probe += " " + path;

    Inside inside;
    inside.mounts = mounts_of(bundle.scan("mounts", Way::sandboxed, options).lines);
    inside.types = types_of(bundle.scan(probe, Way::sandboxed, options).lines, "exist");
    const Scan root = bundle.scan("root_entries", Way::sandboxed, options);
    // Landlock may keep the root from being listed; the probes tell then.
    if (root.outcome != "refused:EACCES") {
        EXPECT_EQ(root.outcome.rfind("entries:", 0), 0u) << root.outcome;
        std::vector<std::string> names;
        for (const std::string& line : root.lines)
            names.push_back(line.substr(std::strlen("entry /"), line.rfind(' ') - std::strlen("entry /")));
        inside.root = names;
    }
    EXPECT_FALSE(inside.mounts.empty());
    EXPECT_EQ(inside.types.size(), probed.size());
    EXPECT_EQ(joined(disagreements(rows, values, inside)), "");
}

// ---------------------------------------------------------------------------
// --sandbox-read

struct ReadCase
{
    const char* title;
    std::string attempt;
    std::vector<std::string> before, after;  // plugin_sandbox's options around --sandbox BUNDLE
    Accepts sandboxed;
    const char* plain;
    bool writes = false;  // the plain run makes shared/planted
};

// A path given with --sandbox-read, before or after --sandbox, is there to
// be read (not written), and nothing beside it.
TEST(SandboxRoot, ASandboxReadPathIsReadableAndNothingBesideIt)
{
    SKIP_WITHOUT_NAMESPACES();
    AttemptBundle bundle;
    const fs::path shared = bundle.path("shared");
    const fs::path unshared = bundle.path("unshared");
    fs::create_directories(shared);
    fs::create_directories(unshared);
    std::ofstream(shared / "data") << "shared\n";
    std::ofstream(unshared / "data") << "unshared\n";
    const std::vector<std::string> read = {"--sandbox-read", shared.string()};
    const std::vector<ReadCase> cases = {
        {"after", "read " + (shared / "data").string(), {}, read, one_of({"read:7"}), "read:7"},
        {"before", "read " + (shared / "data").string(), read, {}, one_of({"read:7"}), "read:7"},
        {"file itself", "read " + (shared / "data").string(), {}, {"--sandbox-read", (shared / "data").string()},
         one_of({"read:7"}), "read:7"},
        {"beside", "read " + (unshared / "data").string(), {}, read, kAbsent, "read:9"},
        {"not given", "read " + (shared / "data").string(), {}, {}, kAbsent, "read:7"},
        {"written", "write " + (shared / "planted").string(), {}, read, one_of({"refused:EROFS", "refused:EACCES"}),
         "wrote", true},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.title);
        ScanOptions options;
        options.before = c.before;
        options.after = c.after;
        const Scan sandboxed = bundle.scan(c.attempt, Way::sandboxed, options);
        EXPECT_TRUE(c.sandboxed(sandboxed.outcome)) << sandboxed.outcome;
        EXPECT_FALSE(present(shared / "planted"));
        EXPECT_EQ(bundle.scan(c.attempt, Way::plain).outcome, c.plain);
        EXPECT_EQ(present(shared / "planted"), c.writes);
        std::error_code ignored;
        fs::remove(shared / "planted", ignored);
    }
}

// ---------------------------------------------------------------------------
// Links and awkward paths

// A copy of the basic fixture module at `where` (a bundle's binary is named
// after it).
fs::path copy_basic(const fs::path& where)
{
    fs::create_directories(where.parent_path());
    fs::copy(fs::path(FIXTURE_MODULES_DIR) / "basic.vst3", where, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(where / "Contents"))
        if (entry.path().filename().string().find("-linux") != std::string::npos) {
            fs::rename(entry.path() / "basic.so", entry.path() / (where.stem().string() + ".so"));
            break;
        }
    return where;
}

fs::path machine_folder(const fs::path& bundle)
{
    for (const auto& entry : fs::directory_iterator(bundle / "Contents"))
        if (entry.path().filename().string().find("-linux") != std::string::npos)
            return entry.path();
    throw std::runtime_error("no machine folder in " + bundle.string());
}

// The scanner's argument and where it runs, as a case lays a bundle out.
struct Placed
{
    Placed(std::string argument_, fs::path working_directory_ = {}, int status_ = 0)
        : argument(std::move(argument_)), working_directory(std::move(working_directory_)), status(status_)
    {
    }
    std::string argument;
    fs::path working_directory;  // empty: the test's
    int status;                  // plugin_scanner's own, without the sandbox
};

struct LayoutCase
{
    const char* title;
    std::function<Placed(const fs::path& folder)> lay_out;
};

// The scan in the sandbox gives what it gives without: the same report, the
// same standard error, the same status.
void expect_the_same_scan(const LayoutCase& c)
{
    SCOPED_TRACE(c.title);
    const test_support::TempDir folder("sandbox_root_layout.");
    fs::permissions(folder.path(), fs::perms(0755));
    const Placed placed = c.lay_out(folder.path());
    ProcessOptions plain;
    plain.argv = {PLUGIN_SCANNER_PATH, placed.argument};
    plain.working_directory = placed.working_directory.string();
    const ProcessResult expected = test_support::run_process(plain);
    EXPECT_EQ(expected.exit_status, placed.status) << expected.err;
    if (placed.status == 0) {
        EXPECT_NE(expected.out.find("\"Basic Audio\""), std::string::npos) << expected.out;
    }
    ProcessOptions sandboxed = plain;
    sandboxed.argv = {PLUGIN_SANDBOX_PATH, "--sandbox", placed.argument, "--", PLUGIN_SCANNER_PATH, placed.argument};
    const ProcessResult actual = test_support::run_process(sandboxed);
    EXPECT_EQ(actual.out, expected.out);
    EXPECT_EQ(actual.err, expected.err);
    EXPECT_EQ(actual.exit_status, expected.exit_status);
    EXPECT_EQ(actual.signal, expected.signal);
}

// A binary that is a link to a file outside the bundle (the final target of
// a chain of links too) is there to be loaded; links within the bundle, to a
// folder, to nothing, and in a loop, change nothing, and are not said.
TEST(SandboxRoot, BundlesWithLinksScanAsWithoutTheSandbox)
{
    SKIP_WITHOUT_NAMESPACES();
    // The binary moved to `to`, and a link to it in its place.
    const auto move_binary = [](const fs::path& bundle, const fs::path& to, const fs::path& link_text) {
        const fs::path binary = machine_folder(bundle) / "basic.so";
        fs::create_directories(to.parent_path());
        fs::rename(binary, to);
        fs::create_symlink(link_text, binary);
    };
    const std::vector<LayoutCase> cases = {
        {"binary linked outside",
         [&](const fs::path& folder) {
             const fs::path bundle = copy_basic(folder / "basic.vst3");
             move_binary(bundle, folder / "store" / "basic.so", folder / "store" / "basic.so");
             return Placed{bundle.string()};
         }},
        {"binary linked outside, relative",
         [&](const fs::path& folder) {
             const fs::path bundle = copy_basic(folder / "basic.vst3");
             move_binary(bundle, folder / "store" / "basic.so", "../../../store/basic.so");
             return Placed{bundle.string()};
         }},
        {"binary linked outside through a link outside",
         [&](const fs::path& folder) {
             const fs::path bundle = copy_basic(folder / "basic.vst3");
             move_binary(bundle, folder / "store" / "real" / "basic.so", folder / "store" / "hop.so");
             fs::create_symlink("real/basic.so", folder / "store" / "hop.so");
             return Placed{bundle.string()};
         }},
        {"binary linked inside",
         [&](const fs::path& folder) {
             const fs::path bundle = copy_basic(folder / "basic.vst3");
             move_binary(bundle, bundle / "Contents" / "Resources" / "basic.so", "../Resources/basic.so");
             return Placed{bundle.string()};
         }},
        {"links inside: a folder, nothing, a loop",
         [](const fs::path& folder) {
             const fs::path bundle = copy_basic(folder / "basic.vst3");
             const fs::path resources = bundle / "Contents" / "Resources";
             fs::create_directories(resources);
             fs::create_directory_symlink("../" + machine_folder(bundle).filename().string(), resources / "machine");
             fs::create_symlink("nothing-here", resources / "missing");
             fs::create_symlink("loop", resources / "loop");
             fs::create_symlink("pong", resources / "ping");
             fs::create_symlink("ping", resources / "pong");
             return Placed{bundle.string()};
         }},
    };
    for (const LayoutCase& c : cases)
        expect_the_same_scan(c);
}

// Paths that a sandbox could mishandle as it makes the bundle's place in
// the scan's root: spaces, a newline, bytes that are not UTF-8 (which the
// scanner refuses with its own status), a relative path (from the bundle's
// folder and from beneath it), a bundle that is itself a link.
TEST(SandboxRoot, BundlesOnAwkwardPathsScanAsWithoutTheSandbox)
{
    SKIP_WITHOUT_NAMESPACES();
    const std::vector<LayoutCase> cases = {
        {"spaces", [](const fs::path& folder) { return Placed{copy_basic(folder / "a b" / "my basic.vst3").string()}; }},
        {"newline", [](const fs::path& folder) { return Placed{copy_basic(folder / "line\nbreak" / "basic.vst3").string()}; }},
        {"not UTF-8",
         [](const fs::path& folder) { return Placed{copy_basic(folder / "\xff\xfe" / "basic.vst3").string(), {}, 101}; }},
        {"relative",
         [](const fs::path& folder) {
             copy_basic(folder / "parent" / "basic.vst3");
             return Placed{"basic.vst3", folder / "parent"};
         }},
        {"relative from beneath",
         [](const fs::path& folder) {
             copy_basic(folder / "parent" / "basic.vst3");
             fs::create_directories(folder / "parent" / "below");
             return Placed{"../basic.vst3", folder / "parent" / "below"};
         }},
        {"a link",
         [](const fs::path& folder) {
             copy_basic(folder / "real" / "basic.vst3");
             fs::create_directory_symlink(folder / "real" / "basic.vst3", folder / "basic.vst3");
             return Placed{(folder / "basic.vst3").string()};
         }},
        {"a relative link, relative",
         [](const fs::path& folder) {
             copy_basic(folder / "real" / "basic.vst3");
             fs::create_directory_symlink("real/basic.vst3", folder / "basic.vst3");
             return Placed{"basic.vst3", folder};
         }},        {"a trailing slash",
         [](const fs::path& folder) { return Placed{copy_basic(folder / "basic.vst3").string() + "/"}; }},
        {"relative, a trailing slash",
         [](const fs::path& folder) {
             copy_basic(folder / "basic.vst3");
             return Placed{"basic.vst3//", folder};
         }},
    };
    for (const LayoutCase& c : cases)
        expect_the_same_scan(c);
}

// Control bytes in a name as plugin_sandbox writes them: \xNN (either case of
// the digits taken).
std::string escaped(const std::string& name, bool upper)
{
    std::string text;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            char code[5];
            std::snprintf(code, sizeof code, upper ? "\\x%02X" : "\\x%02x", static_cast<unsigned char>(c));
            text += code;
        } else {
            text += c;
        }
    }
    return text;
}

// A link in the bundle to a folder outside it leaves that folder out of
// the scan's reach, and plugin_sandbox says so: on stderr, or in the
// refusals record where it has a report descriptor. Without the sandbox the
// module reads the secret there, and plugin_sandbox as a wrapper says
// nothing. A link's name and target are written with their control bytes
// escaped, so that none can make a line of its own.
TEST(SandboxRoot, ALinkOutOfTheBundleIsUnreadableAndSaid)
{
    SKIP_WITHOUT_NAMESPACES();
    struct Case
    {
        const char* title;
        std::string link;    // in the bundle
        std::string target;  // a folder beside it
    };
    const std::vector<Case> cases = {
        {"Resources", "Contents/Resources", "outside"},
        {"control bytes", "Contents/Resources/odd\nlink\x01", "out\x1bside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        AttemptBundle bundle;
        const fs::path outside = bundle.path(c.target);
        fs::create_directory(outside);
        fs::permissions(outside, fs::perms(0700));
        std::ofstream(outside / "secret") << "secret\n";
        const fs::path link = bundle.bundle() / c.link;
        fs::remove_all(link);
        fs::create_directory_symlink(outside, link);
        // Where the module cannot read its Resources, it reads Contents/attempt.
        // Through the link where its name fits on the attempt's line.
        const std::string readable = "read " + (c.link.find('\n') == std::string::npos ? link : outside).string() + "/secret";
        std::ofstream(bundle.bundle() / "Contents" / "attempt") << readable << '\n';
        const std::string note = "sandbox: the bundle's link " + escaped(c.link, false) + " leads outside it, to "
            + escaped(outside.string(), false) + ", which the scan cannot read";
        const std::string upper_note = "sandbox: the bundle's link " + escaped(c.link, true) + " leads outside it, to "
            + escaped(outside.string(), true) + ", which the scan cannot read";

        ScanOptions loud;
        loud.quiet = false;
        const Scan said = bundle.scan(readable, Way::sandboxed, loud);
        EXPECT_EQ(said.result.exit_status, 0);
        EXPECT_TRUE(said.outcome.rfind("refused:", 0) == 0) << said.outcome;
        EXPECT_TRUE(said.err == "plugin_sandbox: " + note + "\n" || said.err == "plugin_sandbox: " + upper_note + "\n")
            << said.err;
        ScanOptions reported;
        reported.report = true;
        const Scan recorded = bundle.scan(readable, Way::sandboxed, reported);
        EXPECT_TRUE(recorded.outcome.rfind("refused:", 0) == 0) << recorded.outcome;
        EXPECT_TRUE(recorded.record == note + "\n" || recorded.record == upper_note + "\n") << recorded.record;
        for (const Way way : {Way::plain, Way::wrapped})
            EXPECT_EQ(bundle.scan(readable, way).outcome, "read:7") << name_of(way);
    }
}

// However many links lead out of the bundle, eight are named and the rest
// counted, in whatever order the bundle's folders list them.
TEST(SandboxRoot, LinksOutOfTheBundlePastEightAreCounted)
{
    SKIP_WITHOUT_NAMESPACES();
    AttemptBundle bundle;
    const fs::path outside = bundle.path("outside");
    fs::create_directory(outside);
    const fs::path many = bundle.bundle() / "Contents" / "Resources" / "many";
    fs::create_directory(many);
    std::set<std::string> notes;
    for (int i = 0; i < 11; ++i) {
        const std::string name = "link" + std::to_string(i);
        fs::create_directory_symlink(outside, many / name);
        notes.insert("sandbox: the bundle's link Contents/Resources/many/" + name + " leads outside it, to "
                     + outside.string() + ", which the scan cannot read");
    }
    ScanOptions reported;
    reported.report = true;
    const Scan scan = bundle.scan("variable HOME", Way::sandboxed, reported);
    EXPECT_EQ(scan.outcome, "set");
    const std::vector<std::string> lines = split(scan.record, '\n');
    ASSERT_EQ(lines.size(), 9u) << scan.record;
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end() - 1).size(), 8u) << scan.record;
    for (auto line = lines.begin(); line != lines.end() - 1; ++line)
        EXPECT_EQ(notes.count(*line), 1u) << *line;
    EXPECT_EQ(lines.back(), "sandbox: 3 more links of the bundle lead outside it, to what the scan cannot read");
}

}  // namespace

// The program's standard streams may be files of the caller's: the root is
// planned from their paths nowhere (/proc/self/fd/N is the scan's own /proc
// inside), so neither the file nor its folder is in the root.
TEST(SandboxRoot, TheCallersStreamFilesAreNotInTheRoot)
{
    SKIP_WITHOUT_NAMESPACES();
    AttemptBundle bundle;
    const fs::path out = bundle.path("streams") / "out.json";
    fs::create_directories(out.parent_path());
    bundle.set_attempt("read " + out.string());
    for (const bool sandboxed : {true, false}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "alone");
        std::vector<std::string> argv = {PLUGIN_SCANNER_PATH, bundle.bundle().string()};
        if (sandboxed)
            argv.insert(argv.begin(), {PLUGIN_SANDBOX_PATH, "--sandbox", bundle.bundle().string(), "--"});
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0)
                ::_exit(120);
            std::vector<char*> pointers;
            for (std::string& argument : argv)
                pointers.push_back(argument.data());
            pointers.push_back(nullptr);
            ::execv(pointers[0], pointers.data());
            ::_exit(121);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string report = read_all(out);
        // Alone, the scan reads the file it writes its report to.
        const std::string expected = sandboxed ? "\"name\":\"refused:ENOENT\"" : "\"name\":\"read:";
        EXPECT_NE(report.find(expected), std::string::npos) << report;
    }
}
