// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the bash completion of plugin_scan_all from its table of options,
// at build time:
//   plugin_scan_all_make_completion <output file>
// It offers the options, each option's value (its words, files, folders, or
// nothing for a number), and folders for the paths (bundles are folders).
#include "command_line/option_table.h"
#include "scan_all/options.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Names and words go into the script unquoted: only these characters.
bool shell_safe(std::string_view word)
{
    // An empty word is refused because it would vanish from the unquoted word lists, and joined()
    // relies on words that are not empty.
    if (word.empty())
        return false;
    for (const char c : word) {
        // The ranges are spelled out, so the locale has no say. A space would split one word into
        // two, and a character such as ')', '|', '*' or '$' would change the meaning of the case
        // pattern or command it lands in.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
              || c == '.'))
            return false;
    }
    return true;
}

std::vector<std::string> names_of(const command_line::Option& option)
{
    std::vector<std::string> names;
    // A short name of 0 means that the option has none. The dash is added here for the short name
    // only; the long name goes in exactly as the table holds it.
    if (option.short_name != 0)
        names.push_back(std::string{'-', option.short_name});
    names.emplace_back(option.long_name);
    return names;
}

std::string joined(const std::vector<std::string>& words, std::string_view between)
{
    std::string text;
    for (const std::string& word : words) {
        // The separator goes in front of each word but the first: "-f" and "--format" with " | "
        // between give "-f | --format".
        if (!text.empty())
            text += between;
        text += word;
    }
    return text;
}

// What completes the value of `option`: the body of its case.
std::string value_completion(const command_line::Option& option)
{
    // Each text ends in "return ;;" so that the generated function stops there: falling out of the
    // case would go on to offer option names or folders in place of the value.
    switch (option.value) {
    case command_line::Value::none:
    case command_line::Value::number:
        // The script has emptied COMPREPLY before its case, so a bare return offers nothing.
        return "return ;;";
    case command_line::Value::file:
        return "_plugin_scan_all_files \"$cur\"; return ;;";
    case command_line::Value::folder:
        return "_plugin_scan_all_paths \"$cur\"; return ;;";
    case command_line::Value::word:
        break;
    }
    std::vector<std::string> words;
    for (const command_line::Word& word : option.words)
        words.emplace_back(word.word);
    // With the words "a" and "b" this gives: _plugin_scan_all_words "$cur" a b; return ;;
    return "_plugin_scan_all_words \"$cur\" " + joined(words, " ") + "; return ;;";
}

// The script; empty when a name or word of the table cannot go into it.
std::string completion(const std::vector<command_line::Option>& options)
{
    std::string cases;
    std::vector<std::string> all_names;
    for (const command_line::Option& option : options) {
        const std::vector<std::string> names = names_of(option);
        // Both the names and the words are checked before this option adds anything to the script.
        // One bad word gives up the whole script, and main() takes the empty string as that
        // failure; a finished script is never empty, as it has fixed text.
        for (const std::string& name : names) {
            if (!shell_safe(name))
                return {};
        }
        for (const command_line::Word& word : option.words) {
            if (!shell_safe(word.word))
                return {};
        }
        all_names.insert(all_names.end(), names.begin(), names.end());
        // The names become one case pattern, such as "-f | --format)". An option without a value
        // gets no branch, so the word after it is completed like any other.
        if (option.takes_value())
            cases += "    " + joined(names, " | ") + ") " + value_completion(option) + "\n";
    }
    // The order of the script's steps matters. For "--format=ta" cur is "ta" and prev is "=", so
    // the option is taken from two words back; for "--format=" cur is the "=" itself and is
    // emptied, so that every value matches. The search for an earlier "--" comes before the case,
    // so whatever follows it completes as a path, even when it begins with a dash. Option names
    // are offered only after the case on prev has found no value to complete.
    return "# SPDX-License-Identifier: GPL-3.0-or-later\n"
           "# bash completion for plugin_scan_all: its options, their values, and folders\n"
           "# (bundles are folders) for the paths. Written by the build from the program's\n"
           "# table of options (scan_all/options.cpp): change that, not this.\n"
           "\n"
           "_plugin_scan_all()\n"
           "{\n"
           "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD - 1]}\" i\n"
           "    # \"--format=ta\" comes as \"--format\" \"=\" \"ta\" (= breaks words).\n"
           "    if [[ $cur == = ]]; then\n"
           "        prev=\"${COMP_WORDS[COMP_CWORD - 1]}\" cur=\"\"\n"
           "    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then\n"
           "        prev=\"${COMP_WORDS[COMP_CWORD - 2]}\"\n"
           "    fi\n"
           "    COMPREPLY=()\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        if [[ ${COMP_WORDS[i]} == -- ]]; then\n"
           "            _plugin_scan_all_paths \"$cur\"\n"
           "            return\n"
           "        fi\n"
           "    done\n"
           "    case \"$prev\" in\n"
           + cases
           + "    esac\n"
             "    if [[ $cur == -* ]]; then\n"
             "        _plugin_scan_all_words \"$cur\" "
           + joined(all_names, " ")
           + "\n"
             "        return\n"
             "    fi\n"
             "    _plugin_scan_all_paths \"$cur\"\n"
             "}\n"
             "\n"
             "# The words among $2... that begin with $1.\n"
             "_plugin_scan_all_words()\n"
             "{\n"
             "    local cur=\"$1\"\n"
             "    shift\n"
             "    mapfile -t COMPREPLY < <(compgen -W \"$*\" -- \"$cur\")\n"
             "}\n"
             "\n"
             "# Files, and the folders on the way to them.\n"
             "_plugin_scan_all_files()\n"
             "{\n"
             "    compopt -o filenames 2>/dev/null || true\n"
             "    mapfile -t COMPREPLY < <(compgen -f -- \"$1\")\n"
             "}\n"
             "\n"
             "# Folders: the bundles and the folders that hold them.\n"
             "_plugin_scan_all_paths()\n"
             "{\n"
             "    compopt -o filenames 2>/dev/null || true\n"
             "    mapfile -t COMPREPLY < <(compgen -d -- \"$1\")\n"
             "}\n"
             "\n"
             "complete -F _plugin_scan_all plugin_scan_all\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: plugin_scan_all_make_completion <output file>\n", stderr);
        return 2;
    }
    // The script is made before the output file is opened, so a refused table leaves an existing
    // file as it was.
    const std::string script = completion(scan_all::option_forms());
    if (script.empty()) {
        std::fputs("plugin_scan_all_make_completion: an option's name or word is not a plain word\n", stderr);
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << script;
    // Closing writes out what is still buffered and sets the stream's fail state if that does not
    // work. The one test after it thus covers opening, writing and closing.
    out.close();
    if (!out) {
        std::fprintf(stderr, "plugin_scan_all_make_completion: cannot write '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
