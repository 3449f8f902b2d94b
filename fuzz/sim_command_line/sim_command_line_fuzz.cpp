// zep-sim's command line is outside input: any arguments (NUL-separated here)
// are taken or refused with one printable line, never a crash; and every
// --keys text that is taken types on the PC's keyboard without a fault.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "front/key_script.h"
#include "host/command_line.h"
#include "sim/sim_options.h"
#include "vpc_driver.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

bool printable_line(const std::string& text) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words = {"zep-sim"};
    for (size_t start = 0;;) {
        size_t end = input.find('\0', start);
        words.push_back(input.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());

    sim::SimOptions options;
    host::OptionParser parser("zep-sim");
    sim::describe_sim_options(parser, options);
    host::CommandLine line = parser.parse(static_cast<int>(argv.size()), argv.data());
    require(line.ok == line.error.empty());
    require(printable_line(line.error));

    std::vector<front::KeyStroke> strokes;
    std::string error = front::parse_key_script(input, strokes);
    require(printable_line(error));
    if (error.empty() && strokes.size() < 64) {
        vpc::Machine machine;
        machine.bind();
        front::type_key_script(machine, strokes);
        run_for(machine, 1'000'000'000);
        require(machine.faults().empty());
    }
    return 0;
}
