// A host program's own options, described once in a table that both parses
// the command line and writes the option part of --help. Options come first
// ("--name=value", "--name value", "--flag", "-h"); the first argument that
// does not begin with '-' (or everything after "--") starts the arguments
// handed on to the program on the PC.
#pragma once
#include <stdint.h>

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace host {

struct OptionSpec {
    std::string name;       // "--seed"
    std::string value_name; // "N"; empty for a flag
    std::string help;       // for --help; a '\n' starts an indented continuation line
    // Takes the value; returns "" when it is good, else what is wrong with it.
    std::function<std::string(const std::string& value)> apply;
    std::string see = "--help"; // the option that explains this one's values
    bool allow_empty = false;   // "--name=" is a value of its own
    bool repeatable = false;    // else a second use is refused
};

struct CommandLine {
    bool ok = true;
    std::string error; // one line, printable
    std::string see;   // where the user reads more
    std::vector<std::string> program_arguments;
};

class OptionParser {
  public:
    explicit OptionParser(std::string program) : program_(std::move(program)) {}

    // A flag; apply runs when it is given.
    OptionSpec& flag(const std::string& name, const std::string& help, std::function<void()> apply);
    // An option with a value.
    OptionSpec& value(const std::string& name, const std::string& value_name,
                      const std::string& help,
                      std::function<std::string(const std::string& value)> apply);
    // A short spelling of an option already in the table ("-h" for "--help").
    void alias(const std::string& short_name, const std::string& name);

    // Applies every option in order; stops at the first that is wrong.
    CommandLine parse(int argc, const char* const* argv);

    // Whether the last parse met this option.
    bool given(const std::string& name) const { return given_.count(name) != 0; }

    // The option lines of --help, in table order.
    std::string help() const;

    // Writes "PROGRAM: ERROR (see PROGRAM SEE)" to standard error as one line;
    // returns the usage exit code.
    int report(const CommandLine& line) const;
    int report(const std::string& error, const std::string& see = "--help") const;

    const std::string& program() const { return program_; }

  private:
    const OptionSpec* find(const std::string& name) const;
    CommandLine refuse(const std::string& error, const std::string& see = "--help") const;

    std::string program_;
    std::deque<OptionSpec> options_; // a deque: the references handed out stay good
    std::vector<std::pair<std::string, std::string>> aliases_;
    std::set<std::string> given_;
};

// Writes "PROGRAM: ERROR (see PROGRAM SEE)" to standard error as one line,
// control characters shown; returns the usage exit code.
int report_usage_error(const std::string& program, const std::string& error,
                       const std::string& see);

// A decimal number from 0 to max with nothing around it: no sign, no space,
// no overflow. Returns "" or what is wrong with the text.
std::string parse_decimal(const std::string& text, uint64_t max, uint64_t& number);

} // namespace host
