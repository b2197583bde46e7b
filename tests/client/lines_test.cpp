// SPDX-License-Identifier: GPL-3.0-or-later
// The client's reading of plugin_scan_all's lines, and the values its
// options refuse, through the C interface.
#include <vst3_gui_client/vst3_gui_client.hpp>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A result line as plugin_scan_all prints one, `members` before the last.
std::string line_with(const std::string& members)
{
    // `members` must be empty or begin with a comma: the text before it ends without one, and the
    // last piece brings its own. So `,"index":3` gives
    // `"sandbox_refused":[],"index":3,"cached":false}`.
    return R"({"path":"a.vst3","status":"ok","plugins":[{"name":"N","vendor":"V","uid":"000102030405060708090A0B0C0D0E0F",)"
           R"("path":"a.vst3","subcategories":"Fx|EQ"}],"exit":0,"signal":null,"diagnostics":"","sandbox":true,)"
           R"("sandbox_refused":[])"
           + members + R"(,"cached":false})";
}

const std::string kPlain = line_with("");

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // Only the first match is replaced. `"path":"a.vst3",` stands in a line twice, and the first
    // is the line's own member, so the plugin's path stays as it was.
    const std::size_t at = text.find(from);
    // An ASSERT cannot be used in a function that returns a value. The next line therefore guards
    // against npos itself, for which std::string::replace would throw.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Lines that are not results: nothing is made of them.
TEST(ClientLines, WhatIsNotAResultLineGivesNoResult)
{
    // Each entry made from kPlain departs from it in one place. A removed member takes one comma
    // with it, so the rest is still well-formed JSON and the refusal is for the missing member,
    // not for the syntax. An index of 18446744073709551615 is 2^64 - 1: wrapped to a signed 64-bit
    // number it would read as -1, the value that stands for no index.
    const std::vector<std::string> lines{
        "",
        "not JSON",
        "[]",
        "null",
        kPlain + " x",
        kPlain.substr(0, kPlain.size() - 1),
        replaced(kPlain, R"("path":"a.vst3",)", ""),
        replaced(kPlain, R"("status":"ok",)", ""),
        replaced(kPlain, R"("exit":0,)", ""),
        replaced(kPlain, R"("sandbox":true,)", ""),
        replaced(kPlain, R"(,"cached":false)", ""),
        replaced(kPlain, R"("path":"a.vst3",)", R"("path":7,)"),
        replaced(kPlain, R"("exit":0)", R"("exit":"0")"),
        replaced(kPlain, R"("exit":0)", R"("exit":256)"),
        replaced(kPlain, R"("exit":0)", R"("exit":1.5)"),
        replaced(kPlain, R"("signal":null)", R"("signal":9)"),
        replaced(kPlain, R"("sandbox":true)", R"("sandbox":1)"),
        replaced(kPlain, R"("sandbox_refused":[])", R"("sandbox_refused":{})"),
        replaced(kPlain, R"("sandbox_refused":[])", R"("sandbox_refused":[{"what":"keyctl","times":0}])"),
        replaced(kPlain, R"("sandbox_refused":[])", R"("sandbox_refused":[{"what":"keyctl"}])"),
        replaced(kPlain, R"("name":"N",)", ""),
        replaced(kPlain, R"("vendor":"V")", R"("vendor":null)"),
        replaced(kPlain, R"([{"name")", R"([7,{"name")"),
        line_with(R"(,"index":-1)"),
        line_with(R"(,"index":18446744073709551615)"),
        line_with(R"(,"reason":[])"),
        line_with(R"(,"description":"text")"),
        line_with(R"(,"fingerprint":1)"),
        line_with(R"(,"description_culprits":0)"),
        line_with(R"(,"description_culprits":"1")"),
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(vst3_gui_client::Result::parse(line));
    }
    // The size is 1, so it is the null pointer that is refused here and not an empty text.
    EXPECT_EQ(vst3_gui_client_result_parse(nullptr, 1), nullptr);
    // The control for the list above: the unaltered line parses, so each refusal comes from its
    // alteration. A newline at the end is accepted too, where " x" is not.
    EXPECT_TRUE(vst3_gui_client::Result::parse(kPlain));
    EXPECT_TRUE(vst3_gui_client::Result::parse(kPlain + "\n"));
}

// The members of a line, the optional ones too, JSON escapes undone; a
// member it does not know stays in the line only.
TEST(ClientLines, AResultHasTheMembersOfItsLine)
{
    // The strings hold quotes, braces and a bracket on purpose: finding the end of `description`
    // or `check` by counting braces without regard to strings would cut them at the wrong place.
    // Both classes bear the plugin's uid, with the controller class first, and `later` is the
    // member that is not known.
    const std::string line = line_with(
        R"(,"reason":"load-failed","moduleinfo":"differs","moduleinfo_diagnostics":"class 1","source":"scan",)"
        R"("description":{"path":"a.vst3","classes":[{"uid":"000102030405060708090A0B0C0D0E0F","category":"Component Controller Class","version":"9"},)"
        R"({"uid":"000102030405060708090A0B0C0D0E0F","category":"Audio Module Class","version":"2.1 \"}\""}],"text":"{[\\"},)"
        R"("description_end":"failed","description_culprits":2,"description_diagnostics":"x\u0000y\n",)"
        R"("check":{"path":"a.vst3","classes":[{"uid":"000102030405060708090A0B0C0D0E0F","checks":[{"name":"bypass","result":"fail","detail":"}"}]}]},)"
        R"("check_end":"checked","fingerprint":"0123456789abcdef","index":3,"later":{"a":[1]})");
    // The delimiter `j` is needed because `SOCK_STREAM)"` would end a plain raw string. The outer
    // pattern spans exit, signal and diagnostics, so it matches only while line_with writes these
    // next to each other.
    const auto result = vst3_gui_client::Result::parse(replaced(
        replaced(line, R"("sandbox_refused":[])", R"j("sandbox_refused":[{"what":"socket(AF_INET, SOCK_STREAM)","times":3},{"what":"other kinds","times":9007199254740993}])j"),
        R"("exit":0,"signal":null,"diagnostics":"")", R"("exit":null,"signal":"SIGSEGV","diagnostics":"caf\u00e9 \ud83c\udfb5\t")"));
    ASSERT_TRUE(result);
    const vst3_gui_client::ResultView view = result.view();
    EXPECT_EQ(view.path(), "a.vst3");
    EXPECT_EQ(view.status(), "ok");
    EXPECT_EQ(view.reason(), "load-failed");
    // An exit of null reads as -1, the same as from a view of no result.
    EXPECT_EQ(view.exit_status(), -1);
    EXPECT_EQ(view.signal(), "SIGSEGV");
    EXPECT_EQ(view.diagnostics(), "caf\xC3\xA9 \xF0\x9F\x8E\xB5\t");
    EXPECT_EQ(view.moduleinfo(), "differs");
    EXPECT_EQ(view.moduleinfo_diagnostics(), "class 1");
    EXPECT_EQ(view.source(), "scan");
    // An object is given as its JSON text, with the escapes left in, unlike the string members,
    // whose escapes are undone.
    EXPECT_EQ(view.description(),
              R"({"path":"a.vst3","classes":[{"uid":"000102030405060708090A0B0C0D0E0F","category":"Component Controller Class","version":"9"},)"
              R"({"uid":"000102030405060708090A0B0C0D0E0F","category":"Audio Module Class","version":"2.1 \"}\""}],"text":"{[\\"})");
    EXPECT_EQ(view.description_end(), "failed");
    // The length is given because the value holds a zero byte: built from the literal alone, the
    // expected string would end after "x".
    EXPECT_EQ(view.description_diagnostics(), std::string("x\0y\n", 4));
    EXPECT_EQ(view.description_culprits(), 2);
    EXPECT_EQ(view.check(),
              R"({"path":"a.vst3","classes":[{"uid":"000102030405060708090A0B0C0D0E0F","checks":[{"name":"bypass","result":"fail","detail":"}"}]}]})");
    EXPECT_EQ(view.check_end(), "checked");
    EXPECT_EQ(view.fingerprint(), "0123456789abcdef");
    EXPECT_EQ(view.index(), 3);
    EXPECT_TRUE(view.sandbox());
    EXPECT_FALSE(view.cached());
    ASSERT_EQ(view.plugins().size(), 1);
    const vst3_gui_client::Plugin plugin = view.plugins()[0];
    EXPECT_EQ(plugin.name, "N");
    EXPECT_EQ(plugin.vendor, "V");
    EXPECT_EQ(plugin.uid, "000102030405060708090A0B0C0D0E0F");
    EXPECT_EQ(plugin.path, "a.vst3");
    EXPECT_EQ(plugin.subcategories, "Fx|EQ");
    // The version comes from the description, by uid and category: the controller class is listed
    // first with the same uid, but its "9" must not be taken. Here the escapes are undone.
    EXPECT_EQ(plugin.version, "2.1 \"}\"");
    ASSERT_EQ(view.sandbox_refused().size(), 2);
    EXPECT_EQ(view.sandbox_refused()[0].what, "socket(AF_INET, SOCK_STREAM)");
    EXPECT_EQ(view.sandbox_refused()[0].times, 3);
    // This is 2^53 + 1, the first whole number a double cannot hold: read through one, it would
    // come out as 9007199254740992.
    EXPECT_EQ(view.sandbox_refused()[1].times, 9007199254740993);
    EXPECT_NE(view.line().find(R"("later":{"a":[1]})"), std::string_view::npos);

    // A member's name written with escapes is the same name; where one comes
    // twice, the last counts.
    const auto escaped = vst3_gui_client::Result::parse(line_with(
        R"(,"description":{"classes":[]},"descr\u0069ption":null,"description_end":"crashed")"));
    ASSERT_TRUE(escaped);
    // A member that is present with the value null gives the text "null", where an absent one
    // gives an empty text. The first value, an object, is dropped whole.
    EXPECT_EQ(escaped.view().description(), "null");
    EXPECT_EQ(escaped.view().plugins()[0].version, "");
}

// What a plain line lacks is empty or -1, and so is everything of no result
// or out of range.
TEST(ClientLines, AMissingMemberIsEmpty)
{
    const auto plain = vst3_gui_client::Result::parse(kPlain + "\n");
    ASSERT_TRUE(plain);
    // The newline that ended the input is not part of the line kept.
    EXPECT_EQ(plain.view().line(), kPlain);
    // The same expectations hold for a result without the optional members and for a view of no
    // result at all, so a caller need not tell the two apart to read them.
    for (const vst3_gui_client::ResultView view : {plain.view(), vst3_gui_client::ResultView()}) {
        EXPECT_EQ(view.reason(), "");
        EXPECT_EQ(view.fingerprint(), "");
        EXPECT_EQ(view.description(), "");
        EXPECT_EQ(view.description_end(), "");
        EXPECT_EQ(view.check(), "");
        EXPECT_EQ(view.check_end(), "");
        EXPECT_EQ(view.index(), -1);
        EXPECT_EQ(view.description_culprits(), -1);
        // The plain line has one plugin, so 1 is just past the end and -1 just before the start.
        // Both give a plugin with empty members.
        EXPECT_EQ(view.plugins()[1].name, "");
        EXPECT_EQ(view.plugins()[-1].uid, "");
        // In the plain line this plugin exists, but without a description there is nothing to take
        // its version from.
        EXPECT_EQ(view.plugins()[0].version, "");
        EXPECT_EQ(view.sandbox_refused()[0].what, "");
        EXPECT_EQ(view.sandbox_refused()[0].times, 0);
    }
    // These are checked on the empty view alone, because the plain line has values for them: a
    // path, exit 0, a sandbox and one plugin.
    const vst3_gui_client::ResultView none;
    EXPECT_EQ(none.line(), "");
    EXPECT_EQ(none.path(), "");
    EXPECT_EQ(none.exit_status(), -1);
    EXPECT_FALSE(none.sandbox());
    EXPECT_EQ(none.plugins().size(), 0);
    // It starts at a value other than 0, so that the check below shows the call writes the size
    // even when it has no result.
    size_t size = 7;
    EXPECT_STREQ(vst3_gui_client_result_status(nullptr, &size), "");
    EXPECT_EQ(size, 0u);
}

// Progress events: the members of each kind, and lines that are none.
TEST(ClientLines, ProgressEventsHaveTheMembersOfTheirLines)
{
    // The newline is a literal of its own, since inside the raw string \n would be a backslash and
    // an n.
    const auto ended = vst3_gui_client::Progress::parse(
        R"({"event":"ended","index":2,"path":"b.vst3","status":"crashed","cached":true,"done":3,"total":4})"
        "\n");
    ASSERT_TRUE(ended);
    const vst3_gui_client::ProgressView view = ended.view();
    EXPECT_EQ(view.event(), "ended");
    EXPECT_EQ(view.index(), 2);
    EXPECT_EQ(view.path(), "b.vst3");
    EXPECT_EQ(view.status(), "crashed");
    // The yes-or-no members have three values, 1, 0 and -1, so that one missing from the line
    // differs from false: `finished` is -1 here and 0 in the end event below.
    EXPECT_EQ(view.cached(), 1);
    EXPECT_EQ(view.done(), 3);
    EXPECT_EQ(view.total(), 4);
    EXPECT_EQ(view.finished(), -1);

    const auto end = vst3_gui_client::Progress::parse(R"({"event":"end","done":1,"total":2,"finished":false})");
    ASSERT_TRUE(end);
    EXPECT_EQ(end.view().finished(), 0);
    EXPECT_EQ(end.view().index(), -1);
    EXPECT_EQ(end.view().path(), "");
    EXPECT_EQ(end.view().cached(), -1);

    const auto duplicate = vst3_gui_client::Progress::parse(
        R"({"event":"duplicate_uid","uid":"000102030405060708090A0B0C0D0E0F","paths":["a.vst3","b\u00e9.vst3"]})");
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate.view().uid(), "000102030405060708090A0B0C0D0E0F");
    ASSERT_EQ(duplicate.view().paths().size(), 2);
    EXPECT_EQ(duplicate.view().paths()[0], "a.vst3");
    EXPECT_EQ(duplicate.view().paths()[1], "b\xC3\xA9.vst3");
    EXPECT_EQ(duplicate.view().paths()[2], "");
    EXPECT_EQ(ended.view().uid(), "");
    EXPECT_EQ(ended.view().paths().size(), 0);

    // Wrong types, a missing event and a second value after the object are refused. So is a total
    // of -1, although total() gives -1 itself when the member is absent.
    for (const std::string line : {"", "{}", R"({"event":1})", R"({"event":"duplicate_uid","paths":"a"})",
                                   R"({"event":"duplicate_uid","paths":[1]})", R"({"event":"listed","total":-1})",
                                   R"({"event":"end","finished":"no"})", R"(["event"])", R"({"event":"end"} {})"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(vst3_gui_client::Progress::parse(line));
    }
    EXPECT_EQ(vst3_gui_client::ProgressView().total(), -1);
}

// Each setter refuses what is out of its range, and keeps the options as
// they were.
TEST(ClientLines, OptionsRefuseValuesOutOfRange)
{
    vst3_gui_client::Options options;
    ASSERT_TRUE(options);
    // Empty and null are not the same to these setters: the program may be null but not empty, a
    // path may be empty but not null.
    EXPECT_FALSE(options.set_program(""));
    EXPECT_TRUE(options.set_program(nullptr));
    EXPECT_FALSE(options.add_path(nullptr));
    EXPECT_TRUE(options.add_path(""));
    // A folder goes with CACHE_FOLDER alone, which needs one that is not empty; the other two
    // kinds refuse to be given one.
    EXPECT_FALSE(options.set_cache(VST3_GUI_CLIENT_CACHE_FOLDER, nullptr));
    EXPECT_FALSE(options.set_cache(VST3_GUI_CLIENT_CACHE_FOLDER, ""));
    EXPECT_FALSE(options.set_cache(VST3_GUI_CLIENT_CACHE_NONE, "folder"));
    EXPECT_FALSE(options.set_cache(VST3_GUI_CLIENT_CACHE_USER, "folder"));
    EXPECT_FALSE(options.set_cache(3));
    EXPECT_FALSE(options.set_cache(-1));
    EXPECT_FALSE(options.set_rescan(3));
    EXPECT_FALSE(options.set_rescan(-1));
    EXPECT_FALSE(vst3_gui_client_options_set_describe(nullptr, 1));
    // These options have no wrapper to own them, so they are freed by hand below. The checks until
    // then are EXPECTs, which do not leave the test early.
    Vst3ClientOptions* raw = vst3_gui_client_options_new();
    EXPECT_FALSE(vst3_gui_client_options_set_describe(raw, 2));
    EXPECT_TRUE(vst3_gui_client_options_set_describe(raw, 1));
    // The list compiles only while the three setters have the same signature. Each takes a flag,
    // for which 2 and -1 are refused.
    for (const auto set : {vst3_gui_client_options_set_describe, vst3_gui_client_options_set_parameters,
                           vst3_gui_client_options_set_problems}) {
        EXPECT_FALSE(set(raw, 2));
        EXPECT_FALSE(set(raw, -1));
        EXPECT_TRUE(set(raw, 0));
    }
    vst3_gui_client_options_free(raw);
    // The values sit on both sides of each limit: 0 and 256 are the ends of what is accepted, -1
    // and 257 the first beyond them.
    for (const int32_t jobs : {-1, 257})
        EXPECT_FALSE(options.set_jobs(jobs)) << jobs;
    for (const int32_t jobs : {0, 1, 256})
        EXPECT_TRUE(options.set_jobs(jobs)) << jobs;
    // The longest limit accepted is 1000000000 ms, about eleven and a half days. int64_t is
    // spelled out so that the list has the setter's width.
    for (const int64_t milliseconds : {int64_t{-1}, int64_t{1000000001}})
        EXPECT_FALSE(options.set_time_limit(milliseconds)) << milliseconds;
    for (const int64_t milliseconds : {int64_t{0}, int64_t{1}, int64_t{1000000000}})
        EXPECT_TRUE(options.set_time_limit(milliseconds)) << milliseconds;
    EXPECT_FALSE(vst3_gui_client_options_set_jobs(nullptr, 1));
    // These calls return nothing to check: they pass by coming back from a null pointer.
    vst3_gui_client_options_free(nullptr);
    vst3_gui_client_run_free(nullptr);
    vst3_gui_client_run_stop(nullptr);
    EXPECT_STREQ(vst3_gui_client_run_error(nullptr), "");
    // The options are valid here, so the null run alone makes it fail. With no run to hold a
    // message, the return value is all that tells of it; the next call has a run, and its error
    // can be read.
    EXPECT_EQ(vst3_gui_client_run_scan(nullptr, options.get(), nullptr, nullptr, nullptr, nullptr),
              VST3_GUI_CLIENT_FAILED);
    vst3_gui_client::Run run;
    EXPECT_EQ(vst3_gui_client_run_scan(run.get(), nullptr, nullptr, nullptr, nullptr, nullptr),
              VST3_GUI_CLIENT_FAILED);
    EXPECT_EQ(run.error(), "no options given");
    EXPECT_STREQ(vst3_gui_client_version(), VST3_GUI_VERSION);
}

}  // namespace
