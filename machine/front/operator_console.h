// The operator's side of a run on the virtual PC, for a program at a host's
// terminal: the PC's screen drawn at the terminal (or DOS's standard output as
// lines elsewhere), the PC's keyboard fed from standard input, Ctrl-C as
// Ctrl-Break, and the terminal put back at the end.
#pragma once
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "host/line_output.h"
#include "host/screen_mirror.h"
#include "host/terminal_keys.h"
#include "host/text_screen.h"
#include "vpc/machine.h"

namespace front {

struct ConsoleOptions {
    bool raw = false;                  // standard output exactly as DOS wrote it
    bool timestamps = false;           // lines stamped with the virtual time
    bool keys_from_input = true;       // the program's questions answered from standard input
    std::function<void()> before_wait; // before a wait for the operator: flush what must be seen
};

// The virtual PC's screen as the host draws it.
host::TextScreen text_screen(const vpc::Screen& screen);

class OperatorConsole {
  public:
    explicit OperatorConsole(const ConsoleOptions& options);
    ~OperatorConsole();
    OperatorConsole(const OperatorConsole&) = delete;
    OperatorConsole& operator=(const OperatorConsole&) = delete;

    // Before the program starts.
    void attach(vpc::Machine& machine);
    // For the machine: standard output, a key that nothing else brings, the host poll.
    void on_stdout(const char* bytes, size_t length);
    int key_source();
    void poll();
    // After the run: the last of the screen, the terminal as it was. False
    // when standard output could not be written.
    bool finish();
    bool draws_screen() const { return screen_mode_; }
    // Standard input reached its end (or failed) where keys were read from it.
    bool input_ended() const { return input_ended_ && options_.keys_from_input; }

  private:
    void render();
    void type_keys(const std::vector<host::TerminalKey>& keys);
    void type(const host::TerminalKey& key);
    bool read_typed_keys();
    void ctrl_break();
    bool send(const std::string& bytes);

    ConsoleOptions options_;
    vpc::Machine* machine_ = nullptr;
    bool input_terminal_ = false;
    bool screen_mode_ = false;
    bool failed_ = false;
    bool finished_ = false;
    bool input_ended_ = false;
    std::unique_ptr<host::LineOutput> lines_;
    host::ScreenMirror mirror_;
    uint64_t next_key_ns_ = 0;
    uint64_t last_read_wall_ns_ = 0;
    uint64_t last_render_wall_ns_ = 0;
};

} // namespace front
