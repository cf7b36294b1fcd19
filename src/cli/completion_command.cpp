#include "cli/completion_command.h"

#include <iostream>
#include <sstream>
#include <vector>

namespace qk {
namespace {

// The script reads three tables written from the parser, keyed by the command path ("qkprog" for
// the top level, "qkprog project create" for a command below another): the commands below a path,
// the options of a path, and for each option that takes a value its allowed values ("" for a file
// name). A path offers its own options and those of the paths above it, as the parser takes the
// top level's options after any command.
constexpr const char* kFunctions = R"(
# The values of OPTION on PATH or a path above it in REPLY; fails for an option without a value.
_qkprog_value() {
    local path=$1
    while true; do
        if [[ ${_qkprog_values["$path $2"]+set} ]]; then
            REPLY=${_qkprog_values["$path $2"]}
            return 0
        fi
        [[ $path == *" "* ]] || return 1
        path=${path% *}
    done
}

_qkprog() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev="" path=qkprog word option="" options="" p REPLY i=1
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    # The command path so far; an option's value is no command ("--kind=WR" arrives as the
    # three words "--kind" "=" "WR").
    while ((i < COMP_CWORD)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -* ]]; then
            if [[ ${COMP_WORDS[i + 1]} == "=" ]]; then
                ((i += 2))
            elif _qkprog_value "$path" "$word"; then
                ((i += 1))
            fi
        elif [[ " ${_qkprog_commands[$path]} " == *" $word "* ]]; then
            path="$path $word"
        fi
        ((i += 1))
    done
    if [[ $cur == "=" ]]; then
        option=$prev
        cur=""
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $prev == -* ]]; then
        option=$prev
    fi
    if [[ -n $option ]] && _qkprog_value "$path" "$option"; then
        if [[ -n $REPLY ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$REPLY" -- "$cur")
        else
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
        return 0
    fi
    if [[ $cur == -* ]]; then
        p=$path
        while true; do
            options+=" ${_qkprog_options[$p]}"
            [[ $p == *" "* ]] || break
            p=${p% *}
        done
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    elif [[ -n ${_qkprog_commands[$path]} ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${_qkprog_commands[$path]}" -- "$cur")
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return 0
}

complete -F _qkprog qkprog
)";

// A word in single quotes for the script.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string Join(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// The allowed values of an option checked against a fixed set: the parser names such a check
// "{A,B}" in the option's type name ("TEXT:{WR,EMUL}"). Empty for any other option.
std::vector<std::string> Choices(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    const size_t open = type.find('{');
    const size_t close = type.find('}', open);
    if (open == std::string::npos || close == std::string::npos) return {};
    std::vector<std::string> choices;
    std::istringstream items(type.substr(open + 1, close - open - 1));
    std::string item;
    while (std::getline(items, item, ',')) {
        if (!item.empty()) choices.push_back(item);
    }
    return choices;
}

// What --help shows: an empty group hides an option or a command.
bool Shown(const std::string& group) { return !group.empty(); }

struct Tables {
    std::vector<std::pair<std::string, std::string>> commands;
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::pair<std::string, std::string>> values;
};

void Collect(const CLI::App& app, const std::string& path, Tables& tables) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        if (!option->nonpositional() || !Shown(option->get_group())) continue;
        std::vector<std::string> spellings;
        for (const std::string& name : option->get_lnames()) spellings.push_back("--" + name);
        for (const std::string& name : option->get_snames()) spellings.push_back("-" + name);
        names.insert(names.end(), spellings.begin(), spellings.end());
        // A flag, or an option whose value is optional (--simulate[=FILE]), takes no next word.
        if (option->get_type_size_max() == 0 || option->get_expected_min() == 0) continue;
        const std::string choices = Join(Choices(*option));
        for (const std::string& spelling : spellings) {
            tables.values.emplace_back(path + " " + spelling, choices);
        }
    }
    tables.options.emplace_back(path, Join(names));
    std::vector<std::string> commands;
    for (const CLI::App* command : app.get_subcommands({})) {
        if (!Shown(command->get_group())) continue;
        commands.push_back(command->get_name());
        Collect(*command, path + " " + command->get_name(), tables);
    }
    if (!commands.empty()) tables.commands.emplace_back(path, Join(commands));
}

void WriteTable(std::ostream& out, const char* name,
                const std::vector<std::pair<std::string, std::string>>& rows) {
    out << "declare -gA " << name << "=(\n";
    for (const auto& [key, value] : rows)
        out << "    [" << Quote(key) << "]=" << Quote(value) << "\n";
    out << ")\n";
}

}  // namespace

std::string BashCompletion(const CLI::App& app) {
    Tables tables;
    Collect(app, "qkprog", tables);
    std::ostringstream out;
    out << "# bash completion for qkprog, written by \"qkprog completion\"\n";
    WriteTable(out, "_qkprog_commands", tables.commands);
    WriteTable(out, "_qkprog_options", tables.options);
    WriteTable(out, "_qkprog_values", tables.values);
    out << kFunctions;
    return out.str();
}

void AddCompletionCommand(CLI::App& app) {
    app.add_subcommand("completion",
                       "Print the bash completion script (source <(qkprog completion))")
        ->callback([&app] { std::cout << BashCompletion(app); });
}

}  // namespace qk
