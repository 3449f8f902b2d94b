/*
 * Joins a machine to the host's terminal for one run. The constructor chooses between drawing the
 * PC's screen and writing standard output as lines, and attach must follow before the machine
 * calls back. Output arrives through on_stdout; terminal keys come in through poll, a keyboard
 * watch or key_source and go to the machine as scan codes, spaced in virtual time by next_key_ns_.
 * Drawing and reading are paced by wall time instead. finish restores the terminal, and the
 * destructor calls it too.
 */
#include "front/operator_console.h"

#include <chrono>

#include "host/clock_wakes.h"
#include "host/own_lines.h"
#include "host/printable.h"
#include "host/real_time_clock.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "vpc/keyboard.h"

namespace front {

namespace {

// In the machine's virtual time, unlike the three wall-clock intervals below.
const uint64_t key_gap_ns = 30000000;           // one key after another, as typed
const uint64_t read_every_wall_ns = 10000000;   // the terminal looked at while the run goes
const uint64_t render_every_wall_ns = 40000000; // the screen drawn while the run goes
const uint64_t output_render_wall_ns = 5000000; // ... and soon after output
const uint8_t scan_ctrl = 0x1D, scan_shift = 0x2A, scan_alt = 0x38, release = 0x80;
const uint8_t extended = 0xE0;

// The steady clock does not run backwards, so the unsigned differences taken from it cannot wrap.
uint64_t wall_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The PC's make code of a named key, and whether it comes after E0.
bool named_scan(host::NamedKey key, uint8_t& scan, bool& is_extended) {
    // F11 and F12 do not follow F10 in the scan codes, hence a table and not a sum.
    static const uint8_t function_scans[12] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,
                                               0x41, 0x42, 0x43, 0x44, 0x57, 0x58};
    int k = static_cast<int>(key);
    int f1 = static_cast<int>(host::NamedKey::f1);
    // Relies on host::NamedKey listing f1 to f12 in a row.
    if (k >= f1 && k < f1 + 12) {
        scan = function_scans[k - f1];
        is_extended = false;
        return true;
    }
    // E0 tells these keys from those of the number pad, which have the same codes.
    is_extended = true;
    switch (key) {
    case host::NamedKey::up:
        scan = 0x48;
        return true;
    case host::NamedKey::down:
        scan = 0x50;
        return true;
    case host::NamedKey::left:
        scan = 0x4B;
        return true;
    case host::NamedKey::right:
        scan = 0x4D;
        return true;
    case host::NamedKey::home:
        scan = 0x47;
        return true;
    case host::NamedKey::end:
        scan = 0x4F;
        return true;
    case host::NamedKey::insert:
        scan = 0x52;
        return true;
    case host::NamedKey::del:
        scan = 0x53;
        return true;
    case host::NamedKey::page_up:
        scan = 0x49;
        return true;
    case host::NamedKey::page_down:
        scan = 0x51;
        return true;
    default:
        return false;
    }
}

} // namespace

OperatorConsole::OperatorConsole(const ConsoleOptions& options) : options_(options) {
    // The PC's screen needs 80 columns; a narrower terminal gets the lines. One
    // with fewer than 25 rows shows the PC's lower rows.
    int columns = 0, rows = 0;
    // A terminal whose size cannot be read does not count as narrow.
    bool narrow = host::output_terminal_size(columns, rows) && columns < 80;
    screen_mode_ = !options.raw && !options.timestamps && host::output_is_terminal() && !narrow;
    mirror_ = host::ScreenMirror(rows);
    input_terminal_ = host::input_is_terminal();
    std::function<uint64_t()> clock;
    // Reads machine_ at each call, since the lines are set up before attach; until then the time
    // is 0.
    if (options.timestamps) clock = [this] { return machine_ ? machine_->now_ns() : 0; };
    // Writes without going through send, so finish has to ask both failed_ and lines_->failed().
    lines_ = std::make_unique<host::LineOutput>(
        [](const std::string& bytes) { return host::write_output(bytes.data(), bytes.size()); },
        options.raw, clock);
}

OperatorConsole::~OperatorConsole() {
    (void)finish();
}

void OperatorConsole::attach(vpc::Machine& machine) {
    machine_ = &machine;
    if (input_terminal_) host::keyboard_raw();
    // On real time the machine's waits block: let a key or a signal end them.
    if (auto* clock = dynamic_cast<host::RealTimeClock*>(machine.config().real_clock)) {
        // These callbacks hold this, so the console must live as long as the clock may call them.
        host::watch_signal_wake(*clock, [this] { poll(); });
        if (input_terminal_)
            host::watch_keyboard(*clock, [this, clock] {
                read_typed_keys();
                if (input_ended_)
                    host::unwatch_keyboard(*clock); // a hung-up terminal stays readable
            });
    }
    // Resets the colours, shows the cursor and starts a new line; finish sets this text back to
    // empty.
    if (screen_mode_) host::set_output_restore("\x1b[0m\x1b[?25h\r\n");
    // The host's own lines would land wherever the screen's cursor is: below it instead.
    if (screen_mode_ && host::error_shares_output_terminal())
        host::set_own_line_sink([this](const std::string& line) {
            mirror_.add_note(host::printable(line));
            render();
        });
}

bool OperatorConsole::send(const std::string& bytes) {
    // After one failed write nothing more is sent, and each later call reports the failure.
    if (failed_ || bytes.empty()) return !failed_;
    if (!host::write_output(bytes.data(), bytes.size())) failed_ = true;
    return !failed_;
}

host::TextScreen text_screen(const vpc::Screen& screen) {
    host::TextScreen out;
    for (int r = 0; r < host::TextScreen::rows; r++)
        for (int c = 0; c < host::TextScreen::columns; c++) {
            out.character[r][c] = static_cast<uint8_t>(screen.char_at(c, r));
            out.attribute[r][c] = screen.attribute_at(c, r);
        }
    out.cursor_row = screen.cursor_row();
    out.cursor_column = screen.cursor_column();
    out.cursor_visible = screen.cursor_visible();
    out.scrolls = screen.scrolls();
    return out;
}

void OperatorConsole::render() {
    if (!machine_) return;
    send(mirror_.update(text_screen(machine_->screen())));
    // on_stdout and poll both measure from here, so a drawing by either one delays the other's
    // next.
    last_render_wall_ns_ = wall_ns();
}

void OperatorConsole::on_stdout(const char* bytes, size_t length) {
    // The bytes are not used in this mode, since the picture is taken from the machine's screen.
    // Output within 5 ms of the last drawing is left for a later render.
    if (screen_mode_) {
        if (wall_ns() - last_render_wall_ns_ >= output_render_wall_ns) render();
        return;
    }
    lines_->write(bytes, length);
}

void OperatorConsole::ctrl_break() {
    // Not before now, and not before the last key's gap has passed: with now at 100 ms and
    // next_key_ns_ at 120 ms the key goes in at 120 ms, and the next no earlier than 150 ms.
    uint64_t at = machine_->now_ns() > next_key_ns_ ? machine_->now_ns() : next_key_ns_;
    machine_->press_ctrl_break(at);
    next_key_ns_ = at + key_gap_ns;
}

void OperatorConsole::type(const host::TerminalKey& key) {
    uint64_t at = machine_->now_ns() > next_key_ns_ ? machine_->now_ns() : next_key_ns_;
    std::vector<uint8_t> codes;
    uint8_t scan = 0;
    bool shifted = false, is_extended = false;
    if (key.key != host::NamedKey::none) {
        // Leaving early keeps next_key_ns_ as it was, and key_source takes that to mean that
        // nothing was typed.
        if (!named_scan(key.key, scan, is_extended)) return;
        shifted = key.shift;
    } else {
        uint8_t c = static_cast<uint8_t>(key.character);
        // Terminals send Ctrl with a letter as 1 to 26, so 3 becomes c. Backspace, Tab and Enter
        // share that range and must remain keys of their own.
        bool ctrl = c >= 1 && c <= 26 && c != '\b' && c != '\t' && c != '\r';
        char plain = ctrl ? static_cast<char>('a' + c - 1) : key.character;
        if (!vpc::Keyboard::scan_for(plain, scan, shifted)) return; // no key of the PC types it
        if (ctrl) {
            codes = {scan_ctrl, scan, static_cast<uint8_t>(scan | release),
                     static_cast<uint8_t>(scan_ctrl | release)};
        }
    }
    // Still empty unless a Ctrl letter filled it. Modifiers enclose the key, and E0 comes before
    // both its make and its break: Shift with Left gives 2A E0 4B E0 CB AA.
    if (codes.empty()) {
        if (key.alt) codes.push_back(scan_alt);
        if (shifted) codes.push_back(scan_shift);
        if (is_extended) codes.push_back(extended);
        codes.push_back(scan);
        if (is_extended) codes.push_back(extended);
        codes.push_back(static_cast<uint8_t>(scan | release));
        if (shifted) codes.push_back(static_cast<uint8_t>(scan_shift | release));
        if (key.alt) codes.push_back(static_cast<uint8_t>(scan_alt | release));
    }
    // Spreads the codes over about a third of the gap, so a stroke is over before the next begins:
    // six codes are 1,666,667 ns apart.
    machine_->scan_codes(at, codes, key_gap_ns / 3 / codes.size() + 1);
    next_key_ns_ = at + key_gap_ns;
}

void OperatorConsole::type_keys(const std::vector<host::TerminalKey>& keys) {
    for (const host::TerminalKey& key : keys) type(key);
}

// Whatever the terminal has now, typed on the PC's keyboard at once: while the
// program has the keyboard locked, its own handler drops them.
bool OperatorConsole::read_typed_keys() {
    uint8_t bytes[64];
    bool typed = false;
    for (;;) {
        int n = host::read_input(bytes, sizeof bytes);
        if (n < 0) input_ended_ = true;
        if (n <= 0) break;
        // Input is still read to its end and dropped, so that it does not pile up or keep the
        // terminal readable.
        if (!options_.keys_from_input) continue; // the keys come from the command line
        type_keys(host::decode_terminal_keys(bytes, static_cast<size_t>(n)));
        typed = true;
    }
    last_read_wall_ns_ = wall_ns();
    return typed;
}

void OperatorConsole::poll() {
    if (!machine_) return;
    // Comes before the interval checks, so Ctrl-Break never waits for them.
    if (host::take_ctrl_break()) ctrl_break();
    if (!input_terminal_ && !screen_mode_) return;
    uint64_t now = wall_ns();
    if (input_terminal_ && !input_ended_ && now - last_read_wall_ns_ >= read_every_wall_ns)
        read_typed_keys();
    if (screen_mode_ && now - last_render_wall_ns_ >= render_every_wall_ns) render();
}

// Returns a byte of redirected input, key_source_typed when the key went in as scan codes, or -1
// when no key can come.
int OperatorConsole::key_source() {
    if (!machine_) return -1;
    if (options_.before_wait) options_.before_wait();
    // Drawn whatever the interval says, so that the question is visible before the wait blocks.
    if (screen_mode_)
        render();
    else
        lines_->show_partial();
    for (;;) {
        if (host::take_ctrl_break()) {
            ctrl_break();
            return vpc::key_source_typed;
        }
        if (input_ended_ || !options_.keys_from_input || host::end_requested()) return -1;
        host::Wake wake = host::wait_for_input(-1);
        // A wake without input goes round again, where Ctrl-Break and a request to end are looked
        // at.
        if (wake != host::Wake::input) continue;
        if (input_terminal_) {
            // next_key_ns_ moves only when a key reaches the machine. Input that no PC key types
            // leaves it alone, and the wait goes on.
            uint64_t before = next_key_ns_;
            read_typed_keys();
            if (next_key_ns_ != before) return vpc::key_source_typed;
            continue;
        }
        // Redirected input is taken one byte at a time, so the rest stays for later questions. A
        // line feed becomes the carriage return that Enter gives.
        uint8_t byte;
        int n = host::read_input(&byte, 1);
        if (n < 0) {
            input_ended_ = true;
            return -1;
        }
        if (n == 1) return byte == '\n' ? '\r' : byte;
    }
}

bool OperatorConsole::finish() {
    // A second call, as from the destructor, only repeats the result.
    if (finished_) return !failed_ && !lines_->failed();
    finished_ = true;
    if (screen_mode_ && machine_) {
        render();
        send(mirror_.finish());
        host::set_output_restore("");
        // The sink holds this and must not outlast the console.
        host::set_own_line_sink(nullptr);
    } else {
        lines_->finish();
    }
    host::keyboard_restore();
    return !failed_ && !lines_->failed();
}

} // namespace front
