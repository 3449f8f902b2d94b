// console_check.exe REPORT WAIT_MS PROGRAM [ARGS...]: runs PROGRAM on this console and writes
// to the file REPORT what it did to the console: the input and output modes and the output
// code page seen WAIT_MS into its run, whether each is as before once it has ended, and its
// exit code. Before the start the output code page is set to 437 and terminal sequences are
// turned off, so that a program which needs them has to change both and put them back.
// Exit 0 when everything is as before, 1 when not, 2 on a usage or start failure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct ConsoleState {
    DWORD input_mode = 0;
    DWORD output_mode = 0;
    UINT output_code_page = 0;
};

ConsoleState now() {
    ConsoleState s;
    GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &s.input_mode);
    GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &s.output_mode);
    s.output_code_page = GetConsoleOutputCP();
    return s;
}

std::string quoted(const char* argument) {
    std::string out = "\"";
    for (const char* c = argument; *c; c++) {
        if (*c == '"') out += '\\';
        out += *c;
    }
    return out + "\"";
}

const char* same(bool as_before) {
    return as_before ? "as before" : "changed";
}

const char* on(bool flag) {
    return flag ? "on" : "off";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: console_check REPORT WAIT_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    FILE* report = fopen(argv[1], "w");
    if (!report) {
        fprintf(stderr, "console_check: cannot write %s\n", argv[1]);
        return 2;
    }
    DWORD wait_ms = static_cast<DWORD>(strtoul(argv[2], nullptr, 10));
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(out, &mode)) {
        fprintf(stderr, "console_check: standard output is not a console\n");
        return 2;
    }
    SetConsoleMode(out, mode & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING));
    SetConsoleOutputCP(437);
    ConsoleState before = now();

    std::string line;
    for (int i = 3; i < argc; i++) line += (i > 3 ? " " : "") + quoted(argv[i]);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        fprintf(stderr, "console_check: cannot start %s (error %lu)\n", argv[3], GetLastError());
        return 2;
    }
    bool ended_early = WaitForSingleObject(process.hProcess, wait_ms) == WAIT_OBJECT_0;
    ConsoleState during = now();
    bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(process.hProcess, 9);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    ConsoleState after = now();
    fprintf(report, "during: line input %s, echo %s, sequences %s, code page %u\n",
            on(during.input_mode & ENABLE_LINE_INPUT), on(during.input_mode & ENABLE_ECHO_INPUT),
            on(during.output_mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING), during.output_code_page);
    bool input_back = after.input_mode == before.input_mode;
    bool output_back = after.output_mode == before.output_mode;
    bool code_page_back = after.output_code_page == before.output_code_page;
    fprintf(report, "after: input mode %s, output mode %s, code page %s\n", same(input_back),
            same(output_back), same(code_page_back));
    fprintf(report, "%s; exit code %lu\n",
            ended ? (ended_early ? "ended early" : "ended") : "did not end",
            static_cast<unsigned long>(code));
    fclose(report);
    return ended && input_back && output_back && code_page_back ? 0 : 1;
}
