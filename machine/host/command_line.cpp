/*
 * Takes a host program's own options off the front of its command line and leaves the rest as
 * program arguments. Options are registered first; parse then walks argv, finds each spec by name
 * or alias and runs its apply callback, which answers with an empty string or the reason it
 * refuses. The first refusal ends parsing, and report turns it into one line on standard error and
 * the usage exit code. The help text is built from the same specs, in the order they were
 * registered.
 */
#include "host/command_line.h"

#include <cstdio>

#include "host/exit_codes.h"
#include "host/printable.h"

namespace host {

namespace {

const size_t help_column = 20;

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

} // namespace

OptionSpec& OptionParser::flag(const std::string& name, const std::string& help,
                               std::function<void()> apply) {
    OptionSpec spec;
    spec.name = name;
    spec.help = help;
    // Wrapped to the signature of a value's callback, so parse can call both kinds alike; a flag
    // cannot refuse.
    spec.apply = [apply](const std::string&) {
        apply();
        return std::string();
    };
    options_.push_back(spec);
    return options_.back();
}

OptionSpec& OptionParser::value(const std::string& name, const std::string& value_name,
                                const std::string& help,
                                std::function<std::string(const std::string& value)> apply) {
    OptionSpec spec;
    spec.name = name;
    spec.value_name = value_name;
    spec.help = help;
    spec.apply = std::move(apply);
    options_.push_back(spec);
    return options_.back();
}

void OptionParser::alias(const std::string& short_name, const std::string& name) {
    aliases_.emplace_back(short_name, name);
}

// An alias is resolved once, to a full name, so an alias of an alias is not followed. Returns null
// for an unknown name.
const OptionSpec* OptionParser::find(const std::string& name) const {
    std::string wanted = name;
    for (const auto& alias : aliases_)
        if (alias.first == name) wanted = alias.second;
    for (const OptionSpec& spec : options_)
        if (spec.name == wanted) return &spec;
    return nullptr;
}

CommandLine OptionParser::refuse(const std::string& error, const std::string& see) const {
    CommandLine line;
    line.ok = false;
    line.error = printable(error);
    line.see = see;
    return line;
}

// Stops at the first argument that is not an option, or just after "--": in "--trace out.txt /C=2
// --log", both /C=2 and --log go to the program. Callbacks run as their options are met, so those
// before a refused one have already taken effect.
CommandLine OptionParser::parse(int argc, const char* const* argv) {
    CommandLine line;
    given_.clear();
    int i = 1;
    for (; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--") {
            i++;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') break;
        size_t equals = arg.find('=');
        // Without an equals sign the position is npos, and substr then yields the whole argument.
        std::string name = arg.substr(0, equals);
        const OptionSpec* spec = find(name);
        if (!spec) {
            if (arg[1] != '-')
                return refuse("unknown option " + quoted(arg) +
                              " (the program's switches begin with '/')");
            return refuse("unknown option " + quoted(name));
        }
        std::string value;
        if (spec->value_name.empty()) {
            if (equals != std::string::npos) return refuse(spec->name + " takes no value");
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
            // The next argument is taken whatever it looks like: "--report --log" makes "--log"
            // the file name.
            value = argv[++i];
        } else {
            return refuse(spec->name + " wants a value: " + spec->name + "=" + spec->value_name,
                          spec->see);
        }
        if (!spec->value_name.empty() && value.empty() && !spec->allow_empty)
            return refuse(spec->name + " wants a value: " + spec->name + "=" + spec->value_name,
                          spec->see);
        // The spec's full name is recorded, not what was typed, so "-h --help" counts as given
        // twice.
        if (!spec->repeatable && !given_.insert(spec->name).second)
            return refuse(spec->name + " is given twice");
        std::string problem = spec->apply(value);
        if (!problem.empty()) return refuse(spec->name + ": " + problem, spec->see);
    }
    for (; i < argc; i++) line.program_arguments.push_back(argv[i]);
    return line;
}

std::string OptionParser::help() const {
    std::string text;
    for (const OptionSpec& spec : options_) {
        std::string left = "  " + spec.name;
        for (const auto& alias : aliases_)
            if (alias.second == spec.name) left = "  " + alias.first + ", " + spec.name;
        if (!spec.value_name.empty()) left += "=" + spec.value_name;
        // At least two spaces must separate the name from its help. "  --log" is padded to the
        // column, but "  --timeline=FILE.svg" is 21 characters and puts its help on the next line.
        if (left.size() + 2 > help_column) {
            text += left + "\n" + std::string(help_column, ' ');
        } else {
            text += left + std::string(help_column - left.size(), ' ');
        }
        for (char c : spec.help) {
            text += c;
            if (c == '\n') text += std::string(help_column, ' ');
        }
        text += '\n';
    }
    return text;
}

int OptionParser::report(const CommandLine& line) const {
    return report(line.error, line.see);
}

int OptionParser::report(const std::string& error, const std::string& see) const {
    return report_usage_error(program_, error, see);
}

int report_usage_error(const std::string& program, const std::string& error,
                       const std::string& see) {
    fprintf(stderr, "%s: %s (see %s %s)\n", program.c_str(), printable(error).c_str(),
            program.c_str(), see.c_str());
    return exit_usage;
}

// Returns "" or the complaint, the form an apply callback answers in; number is set only on
// success.
std::string parse_decimal(const std::string& text, uint64_t max, uint64_t& number) {
    std::string wanted = "wants a whole number from 0 to " + std::to_string(max);
    if (text.empty()) return wanted;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return wanted + ", not " + quoted(text);
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, so n cannot overflow. With max 255 and n 25, a digit 5 passes
        // (250 / 10 is 25) and a 6 is refused (249 / 10 is 24). The first test keeps max - digit
        // from wrapping when max is below 9.
        if (digit > max || n > (max - digit) / 10) return wanted + ", not " + quoted(text);
        n = n * 10 + digit;
    }
    number = n;
    return "";
}

} // namespace host
