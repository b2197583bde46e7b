// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/refusal_log.h"

#include "sandbox/policy/namespace_flags.h"
#include "sandbox/policy/syscall_filter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sys/socket.h>
#include <sys/syscall.h>

namespace sandbox {
namespace {

// Tallies refused system calls in a fixed table and turns the tally into text in the caller's
// buffer. note() reduces a call's first two arguments to what tells kinds apart, then raises a
// matching entry's count, takes a free slot, or adds to one shared counter once the table is full.
// format() walks the entries in the order first seen, names each call through find_notified_call
// and writes through a Line, which keeps the position. Both must agree on which calls carry
// arguments, since zeros stored for the others would otherwise be printed as real values.
struct Name
{
    std::uint32_t value;
    const char* name;
};

constexpr Name kFamilies[] = {
    {AF_UNIX, "AF_UNIX"},       {AF_INET, "AF_INET"},   {AF_INET6, "AF_INET6"},   {AF_NETLINK, "AF_NETLINK"},
    {AF_PACKET, "AF_PACKET"},   {AF_KEY, "AF_KEY"},     {AF_BLUETOOTH, "AF_BLUETOOTH"}, {AF_CAN, "AF_CAN"},
    {AF_ALG, "AF_ALG"},         {AF_VSOCK, "AF_VSOCK"}, {AF_XDP, "AF_XDP"},
};

constexpr Name kTypes[] = {
    {SOCK_STREAM, "SOCK_STREAM"}, {SOCK_DGRAM, "SOCK_DGRAM"},         {SOCK_RAW, "SOCK_RAW"},
    {SOCK_RDM, "SOCK_RDM"},       {SOCK_SEQPACKET, "SOCK_SEQPACKET"}, {SOCK_DCCP, "SOCK_DCCP"},
    {SOCK_PACKET, "SOCK_PACKET"},
};

// The type without SOCK_NONBLOCK and SOCK_CLOEXEC.
constexpr std::uint32_t kSocketTypeMask = 0xf;

const char* name_of(const Name* names, std::size_t count, std::uint32_t value) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        if (names[i].value == value)
            return names[i].name;
    return nullptr;
}

// Appends to the text being made in [at, end), never past `end`.
class Line
{
public:
    Line(char* at, char* end) noexcept : at_(at), end_(end) {}
    __attribute__((format(printf, 2, 3))) void add(const char* format, ...) noexcept
    {
        std::va_list arguments;
        va_start(arguments, format);
        const int wrote = std::vsnprintf(at_, static_cast<std::size_t>(end_ - at_), format, arguments);
        va_end(arguments);
        // vsnprintf returns the length the whole text needed, so the step is capped to stay on the
        // terminating null: with 10 bytes left and 25 needed, at_ moves 9, and later adds write
        // nothing but that null.
        if (wrote > 0)
            at_ += std::min<std::ptrdiff_t>(wrote, end_ - at_ - 1);
    }
    void put(const char* text) noexcept { add("%s", text); }
    void add_named(const Name* names, std::size_t count, std::uint32_t value, const char* unnamed) noexcept
    {
        if (const char* name = name_of(names, count, value))
            add("%s", name);
        else
            add("%s %" PRIu32, unnamed, value);
    }
    // The namespace flags by name, "|"-separated, then any others in hexadecimal.
    void add_flags(std::uint32_t flags) noexcept
    {
        const char* separator = "";
        for (const NamespaceFlag& flag : kNamespaceFlags)
            if (flags & flag.flag) {
                add("%s%s", separator, flag.name);
                separator = "|";
            }
        // Bits can remain here only for unshare, as note() has already masked clone's. An empty
        // separator means no name was printed, so flags of 0 still give "0".
        if (const std::uint32_t rest = flags & ~kNamespaceMask)
            add("%s%#" PRIx32, separator, rest);
        else if (!*separator)
            put("0");
    }
    char* end() const noexcept { return at_; }

private:
    char* at_;
    char* end_;
};

}  // namespace

void RefusalLog::note(int number, std::uint64_t first, std::uint64_t second) noexcept
{
    Kind kind{number, 0, 0, 1};
    if (number == SYS_socket || number == SYS_socketpair) {
        kind.first = static_cast<std::uint32_t>(first);
        // Masking makes SOCK_STREAM with and without SOCK_CLOEXEC one kind.
        kind.second = static_cast<std::uint32_t>(second) & kSocketTypeMask;
    } else if (number == SYS_clone) {
        // clone's flags also hold the exit signal and sharing bits, which would split one kind
        // into several.
        kind.first = static_cast<std::uint32_t>(first) & kNamespaceMask;
    } else if (number == SYS_unshare) {
        kind.first = static_cast<std::uint32_t>(first);
    }
    for (std::size_t i = 0; i < used_; ++i) {
        Kind& kept = kinds_[i];
        if (kept.number == kind.number && kept.first == kind.first && kept.second == kind.second) {
            ++kept.count;
            return;
        }
    }
    // Nothing is evicted: after 16 kinds, five calls of a 17th add 5 to others_.
    if (used_ < kKindsKept)
        kinds_[used_++] = kind;
    else
        ++others_;
}

std::size_t RefusalLog::format(char* text) const noexcept
{
    char* const end = text + kMaxText;
    Line line(text, end);
    for (std::size_t i = 0; i < used_; ++i) {
        const Kind& kind = kinds_[i];
        const NotifiedCall* call = find_notified_call(kind.number);
        if (call)
            line.add("sandbox refused: %s", call->name);
        else
            line.add("sandbox refused: system call %d", kind.number);
        if (kind.number == SYS_socket || kind.number == SYS_socketpair) {
            line.put("(");
            line.add_named(kFamilies, std::size(kFamilies), kind.first, "family");
            line.put(", ");
            line.add_named(kTypes, std::size(kTypes), kind.second, "type");
            line.put(")");
        } else if (kind.number == SYS_clone || kind.number == SYS_unshare) {
            line.put("(");
            line.add_flags(kind.first);
            line.put(")");
        }
        if (kind.count > 1)
            line.add(" (%" PRIu64 " times)", kind.count);
        line.put("\n");
    }
    if (others_)
        line.add("sandbox refused: %" PRIu64 " more call%s of other kinds\n", others_, others_ == 1 ? "" : "s");
    // The length leaves out the terminating null.
    return static_cast<std::size_t>(line.end() - text);
}

}  // namespace sandbox
