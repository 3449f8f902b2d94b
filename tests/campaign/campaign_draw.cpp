/*
 * Turns a seed into a complete random test run: switches, modem options, script, key presses,
 * interrupt noise and faults. draw_run passes one Dice through the helpers in a fixed order, and
 * every draw advances its state, so an added, removed or moved draw changes what an existing seed
 * gives from there on. Along the way the helpers note in the Draw what judging the run needs, such
 * as extra time and whether the modem may lie. sim_config then makes a simulator configuration of
 * the Draw and describe a line of text; neither draws anything.
 */
#include "campaign_draw.h"

#include <functional>

#include "modem/modem_options.h"
#include "vpc/pc_profile.h"

namespace campaign {

namespace {

// Milliseconds to nanoseconds, in 64 bits: 90000 ms is already 90,000,000,000 ns, too much for 32.
constexpr uint64_t ms(uint64_t n) {
    return n * 1000000ULL;
}

// The lengths of the images sent in phases 1 and 2. time_bound_ns in campaign_run.cpp adds up the
// same two numbers, so they have to change together.
constexpr uint32_t loader_bytes = 6187;
constexpr uint32_t code_bytes = 324061;

// splitmix64: every draw of a run follows from its seed alone.
class Dice {
  public:
    // The seed is stirred once: the first output, xored with a constant, replaces the state.
    // Without this, two seeds one increment apart would give the same sequence shifted by one
    // draw.
    explicit Dice(uint64_t seed) : state_(seed) { state_ = next() ^ 0x2545F4914F6CDD1DULL; }
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // n must not be 0, which would divide by zero.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    // Both ends are included: between(1, 3) gives 1, 2 or 3. low must not exceed high.
    uint32_t between(uint32_t low, uint32_t high) { return low + below(high - low + 1); }
    // Uses up one draw whatever the answer; chance(0) is never true and chance(100) always.
    bool chance(uint32_t percent) { return below(100) < percent; }
    // An item listed twice is twice as likely. The result refers into the array, and a braced list
    // is gone at the end of the statement, so callers copy the value.
    template <typename T, size_t N> const T& pick(const T (&items)[N]) { return items[below(N)]; }

  private:
    uint64_t state_;
};

// Shows the low byte only, as two digits: 0x0A for 10, but also 0xE3 for 0x1E3.
std::string hex(uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "0x";
    out += digits[(value >> 4) & 15];
    out += digits[value & 15];
    return out;
}

// A moment on the line: the n-th character of its direction, or N ms into the phase.
std::string moment(Dice& dice, uint32_t max_chars, uint32_t max_ms) {
    // The "ms" suffix is what tells a time from a character count: "1500ms" against "1500". Times
    // may be 0, but counts start at 1.
    if (dice.chance(30)) return std::to_string(dice.between(0, max_ms)) + "ms";
    return std::to_string(dice.between(1, max_chars));
}

// A time that falls inside line phase 1, 2 or 3 at most rates (the configuration is short).
std::string ms_in_phase(Dice& dice, uint32_t phase) {
    // phase must be 1, 2 or 3, as it indexes this table without a check.
    static const uint32_t span_ms[] = {8000, 80000, 5000};
    return std::to_string(dice.between(0, span_ms[phase - 1])) + "ms";
}

// A moment inside the phase: that time, or the n-th character from the PC.
std::string moment_in_phase(Dice& dice, uint32_t phase) {
    // The 40 extra characters let the moment also fall just behind the image's last byte.
    static const uint32_t chars[] = {loader_bytes + 40, code_bytes + 40, 300};
    if (dice.chance(40)) return ms_in_phase(dice, phase);
    return std::to_string(dice.between(1, chars[phase - 1]));
}

uint32_t payload_at(Dice& dice, uint32_t phase) {
    const uint32_t length = phase == 1 ? loader_bytes : code_bytes;
    // One draw in ten goes to the edges: the first two bytes, the last two and the position just
    // past the end. For the loader these are 1, 2, 6186, 6187 and 6188.
    if (dice.chance(10)) return dice.pick({1u, 2u, length - 1, length, length + 1});
    return dice.between(1, length);
}

// Statuses a modem really sends, and any byte now and then.
uint32_t status_byte(Dice& dice) {
    if (dice.chance(15)) return dice.below(256);
    return dice.pick({0u, 13u, 20u, 21u, 22u, 23u, 24u, 25u, 26u, 27u, 28u, 29u, 0xE3u});
}

// option is the text that follows "fault=" in the modem options, phase included.
struct FaultDraw {
    std::string option;
    uint64_t extra_ns; // how much longer the run may take for it
};

// Draws one fault as option text. The modem's own faults use p, phase 1 or 2, while faults of the
// line use lp, which also reaches phase 3, the configuration script. The shared values are drawn
// before the switch whether or not the chosen case needs them.
FaultDraw draw_fault(Dice& dice) {
    const uint32_t p = dice.between(1, 2);
    const std::string ph = ":" + std::to_string(p);
    const uint32_t lp = dice.between(1, 3);
    const std::string lph = ":" + std::to_string(lp);
    // 9000 and 11000 lie on either side of 180 ticks of 54.925 ms, about 9,887 ms, the longest
    // stall that time_bound_ns reckons with.
    const uint32_t hold = dice.pick({500u, 5000u, 9000u, 11000u, 30000u});
    const uint32_t delay = dice.pick({5u, 200u, 3000u, 9000u});
    // Each number is equally likely. 37 has no case of its own and goes to the default, and wake
    // noise has two cases: 10 with up to 64 bytes and 36 with 1 to 3.
    switch (dice.below(45)) {
    case 0:
        return {"no_wake_reply" + ph, 0};
    case 1:
        return {"silent_after_wake" + ph, 0};
    case 2:
        return {"no_probe_answer" + ph, 0};
    case 3:
        return {"probe_answer:" + hex(dice.below(256)) + ph, 0};
    case 4:
        return {"probe_rate:" + std::to_string(dice.pick({9600u, 19200u, 57600u, 115200u})) + ph,
                0};
    case 5:
        return {"no_ident" + ph, 0};
    case 6:
        return {"short_ident:" + std::to_string(dice.between(0, 3)) + ph, 0};
    case 7:
        return {"wrong_platform:" + std::to_string(dice.pick({12u, 13u, 14u, 0x8Du, 255u})) + ph,
                0};
    case 8:
        return {"wrong_country:" + std::to_string(dice.pick({4u, 5u, 11u, 17u, 0xE2u, 0x84u})) + ph,
                0};
    case 9:
        return {"reserved_byte:" + std::to_string(dice.between(0, 2)) + ph, 0};
    case 10:
        return {"wake_noise:" + std::to_string(dice.between(1, 64)) + ph, 0};
    case 11:
        return {"no_erase" + ph, 0};
    case 12:
        return {"silent_erase" + ph, 0};
    case 13:
        return {"erase_start_status:" + std::to_string(status_byte(dice)) + ph, 0};
    case 14:
        return {"erase_status:" + std::to_string(status_byte(dice)) + ph, 0};
    case 15:
        return {"erase_repeat" + ph, 0};
    case 16:
        return {"payload_status:" + std::to_string(status_byte(dice)) + ":" +
                    std::to_string(payload_at(dice, p)) + ph,
                0};
    case 17:
        return {"xoff_stuck:" + std::to_string(payload_at(dice, p)) + ph, 0};
    case 18:
        return {"xoff_hold:" + std::to_string(hold) + ":" + std::to_string(payload_at(dice, p)) +
                    ph,
                ms(hold)};
    case 19:
        return {"verdict:" + std::to_string(status_byte(dice)) + ph, 0};
    case 20:
        return {"no_verdict" + ph, 0};
    case 21:
        // 5900 and 6100 lie on either side of the 108 ticks, about 5,932 ms, that time_bound_ns
        // counts for a verdict wait. The allowance of 8000 covers the longest choice, 7000.
        return {"late_verdict:" + std::to_string(dice.pick({1000u, 5000u, 5900u, 6100u, 7000u})) +
                    ph,
                ms(8000)};
    case 22:
        // This option takes no phase, and neither do the config_ faults below.
        return {"slow_reset:" + std::to_string(dice.pick({300u, 1000u, 1200u, 2000u})), ms(2000)};
    case 23:
        return {"config_silent", 0};
    case 24:
        return {"config_xoff", 0};
    case 25:
        return {"config_endless:" + std::to_string(dice.pick({1000u, 15000u, 40000u})), ms(40000)};
    case 26:
        return {"config_late:" + std::to_string(dice.pick({100u, 600u, 1000u, 3000u})), ms(60000)};
    // faults of the line, in either direction, at any moment of any phase
    case 27:
        // The rx faults strike what comes from the PC, images included, so the count runs up to
        // 400000. The tx faults strike the modem's few replies, so theirs stops at 20.
        return {"rx_garble:" + moment(dice, 400000, 80000) + lph + ":" + hex(dice.between(1, 255)),
                0};
    case 28:
        return {"rx_drop:" + moment(dice, 400000, 80000) + lph, 0};
    case 29:
        return {"rx_dup:" + moment(dice, 400000, 80000) + lph, 0};
    case 30:
        return {"tx_garble:" + moment(dice, 20, 80000) + lph + ":" + hex(dice.between(1, 255)), 0};
    case 31:
        return {"tx_drop:" + moment(dice, 20, 80000) + lph, 0};
    case 32:
        return {"tx_dup:" + moment(dice, 20, 80000) + lph, 0};
    case 33:
        return {"tx_rate:" + std::to_string(dice.pick({9600u, 19200u, 38400u, 57600u, 115200u})) +
                    ":" + moment(dice, 20, 80000) + lph,
                0};
    case 34:
        return {"payload_garble:" + std::to_string(payload_at(dice, p)) + ph, 0};
    case 35:
        return {"payload_drop:" + std::to_string(payload_at(dice, p)) + ph, 0};
    case 38:
        return {"rx_rate:" + std::to_string(dice.pick({9600u, 19200u, 38400u, 57600u, 115200u})) +
                    ":" + moment(dice, 400000, 80000) + lph,
                0};
    case 39:
        return {"rx_delay:" + std::to_string(delay) + ":" + moment(dice, 400000, 80000) + lph,
                ms(delay)};
    case 40:
        return {"tx_delay:" + std::to_string(delay) + ":" + moment(dice, 20, 80000) + lph,
                ms(delay)};
    case 36:
        return {"wake_noise:" + std::to_string(dice.between(1, 3)) + ph, 0};
    // a storm of flow-control characters toward the PC: a few, or enough to last seconds
    case 41: {
        const uint32_t bytes = dice.pick({2u, 3u, 16u, 64u, 600u, 4096u});
        const std::string at =
            dice.chance(70) ? ms_in_phase(dice, lp) : std::to_string(dice.between(1, 20));
        return {"xoff_storm:" + std::to_string(bytes) + ":" + at + lph,
                uint64_t{bytes} * 1100000}; // 10 bits at 9,600 bit/s each
    }
    // the line dead from a moment on: one direction, or both at once
    case 42:
        return {"rx_silence:" + moment_in_phase(dice, lp) + lph, 0};
    case 43:
        if (dice.chance(50)) return {"tx_silence:" + moment(dice, 20, 80000) + lph, 0};
        {
            // Both directions share one time, because a character count would mean a different
            // moment in each. The second "fault=" is written out here since the caller puts only
            // one in front, and the pair counts as one entry in draw.faults.
            const std::string at = ms_in_phase(dice, lp) + lph;
            return {"rx_silence:" + at + ",fault=tx_silence:" + at, 0};
        }
    // the modem's power fails for a moment, in any phase
    case 44: {
        const uint32_t deaf = dice.pick({0u, 100u, 1000u, 5000u});
        return {"modem_restart:" + moment_in_phase(dice, lp) + lph + ":" + std::to_string(deaf),
                ms(deaf)};
    }
    default:
        return {"tx_drop:" + std::to_string(dice.between(1, 8)) + ph, 0};
    }
}

// The modem's identification and timings: mostly a good modem, sometimes not.
std::string draw_modem(Dice& dice, Draw& draw) {
    std::string o;
    // Puts a comma before every item but the first, so that the list never starts with one.
    auto add = [&o](const std::string& item) { o += (o.empty() ? "" : ",") + item; };
    // certain_status in campaign_run.cpp takes 4, 11, 17 and 0xE2 as accepted countries; 5, 0 and
    // 0x84 make it expect status 18, provided nothing ends the run earlier.
    if (dice.chance(10))
        add("country=" + std::to_string(dice.pick({4u, 11u, 17u, 0xE2u, 5u, 0u, 0x84u})));
    // Of these, certain_status accepts 12 and 13, and expects status 16 for the other two.
    if (dice.chance(8)) add("platform=" + std::to_string(dice.pick({12u, 13u, 14u, 0x8Du})));
    if (dice.chance(4)) add("reserved=1");
    if (dice.chance(5)) add("spare=" + std::to_string(dice.below(256)));
    if (dice.chance(15)) add("wake_reply=" + hex(dice.pick({0x3Fu, 0xE3u, 0xE4u})));
    if (dice.chance(20)) add("wake_reply_ms=" + std::to_string(dice.between(0, 300)));
    if (dice.chance(20)) add("probe_answer_ms=" + std::to_string(dice.between(115, 400)));
    if (dice.chance(20)) add("ident_gap_ms=" + std::to_string(dice.between(0, 200)));
    if (dice.chance(20)) add("erase_start_ms=" + std::to_string(dice.between(0, 500)));
    if (dice.chance(25)) {
        // 59000 and 61000 lie on either side of the 1092 ticks, about 59,979 ms, that
        // time_bound_ns counts for an erase wait. The time is added twice because each of the two
        // images has its own erase.
        const uint32_t erase = dice.pick({50u, 900u, 5000u, 30000u, 59000u, 61000u});
        add("erase_ms=" + std::to_string(erase));
        draw.extra_time_ns += 2 * ms(erase);
    }
    if (dice.chance(20)) {
        const uint32_t write = dice.pick({0u, 10u, 25u, 60u, 150u});
        add("write_us=" + std::to_string(write));
        // The delay counts for every byte of both images: 150 us over 330,248 bytes is about 49.5
        // s. In nanoseconds that needs 64 bits, hence the widening before the product.
        draw.extra_time_ns += uint64_t{write} * 1000 * (loader_bytes + code_bytes);
    }
    if (dice.chance(15)) add("page_ms=" + std::to_string(dice.between(0, 80)));
    if (dice.chance(10)) add("flow=0");
    if (dice.chance(10)) add("echo=0");
    if (dice.chance(15)) add("verdict_ms=" + std::to_string(dice.pick({1u, 200u, 3000u, 5800u})));
    if (dice.chance(15)) add("reset_ms=" + std::to_string(dice.pick({100u, 600u, 1200u})));
    if (dice.chance(15)) add("reply_ms=" + std::to_string(dice.pick({0u, 20u, 400u, 900u})));
    // Without the CRC of one image the modem can answer 20 to a damaged stream. The flag stops
    // certain_status from demanding one fixed outcome.
    if (dice.chance(3)) {
        add(dice.chance(50) ? "loader_crc=none" : "code_crc=none");
        draw.lying_modem = true;
    }
    // About a third of the modems get no fault; the others try one to three, and fewer may remain
    // when the parser turns some down.
    const uint32_t fault_count = dice.chance(35) ? 0 : dice.between(1, 3);
    for (uint32_t i = 0; i < fault_count; i++) {
        FaultDraw fault = draw_fault(dice);
        // The fault is tried on a copy, and o, the fault list and the extra time change only once
        // the parser has accepted the whole text. That keeps modem_options parseable, which
        // sim_config relies on.
        std::string candidate = o + (o.empty() ? "" : ",") + "fault=" + fault.option;
        modem::ModemOptions parsed;
        std::string error;
        if (!modem::parse_modem_options(candidate, parsed, error)) continue; // e.g. a repeat
        o = candidate;
        draw.faults.push_back(fault.option);
        draw.extra_time_ns += fault.extra_ns;
        if (fault.option.rfind("verdict:20:", 0) == 0 || fault.option.rfind("verdict:20", 0) == 0)
            draw.lying_modem = true;
    }
    return o;
}

// The verdict's window: a status, mostly 20, at one of an image's last 64 bytes or some bit
// times before or after its last byte arrives. Drawn last, so that the rest of a seed's draw
// stays what it was.
void draw_window(Dice& dice, Draw& draw) {
    if (!draw.with_modem || !dice.chance(20)) return;
    const uint32_t phase = dice.between(1, 2);
    const uint32_t length = phase == 1 ? loader_bytes : code_bytes;
    const std::string status = std::to_string(dice.chance(80) ? 20u : status_byte(dice));
    const std::string ph = ":" + std::to_string(phase);
    std::string fault;
    switch (dice.below(3)) {
    case 0:
        // Counts back from the last byte: for the loader, positions 6124 to 6187.
        fault = "payload_status:" + status + ":" + std::to_string(length - dice.below(64)) + ph;
        break;
    case 1:
        fault = "early_status:" + status + ":" + std::to_string(dice.between(1, 30)) + ph;
        break;
    default:
        fault = "late_status:" + status + ":" + std::to_string(dice.between(0, 30)) + ph;
        break;
    }
    const std::string candidate =
        draw.modem_options + (draw.modem_options.empty() ? "" : ",") + "fault=" + fault;
    modem::ModemOptions parsed;
    std::string error;
    // A refused text leaves the Draw as it was, by the same rule as in draw_modem.
    if (!modem::parse_modem_options(candidate, parsed, error)) return; // e.g. a repeat
    draw.modem_options = candidate;
    draw.faults.push_back(fault);
}

// An empty result has two meanings, told apart by exists: false for no file at all, true for a
// file of no bytes.
std::string draw_script(Dice& dice, bool& exists) {
    exists = !dice.chance(15);
    if (!exists) return "";
    const char* end = dice.chance(50) ? "\r\n" : "\n";
    std::string text;
    switch (dice.below(6)) {
    case 0:
        return ""; // empty
    case 1:
        // A first line of 80 to 302 characters, line end not counted, for overlong input.
        text = std::string("AT") + std::string(dice.between(78, 300), 'S') + end + "ATZ" + end;
        break;
    case 2:
        // 0x1A is the DOS end-of-file character, with one more command behind it. "ATH" needs its
        // own literal, or the A would be read as a third hex digit of the escape.
        text = std::string("ATZ") + end + "AT&F" + end + "\x1a" + "ATH" + end;
        break;
    case 3:
        for (uint32_t i = 0, n = dice.between(1, 40); i < n; i++)
            text += "ATS" + std::to_string(i) + "=1" + end;
        break;
    case 4:
        // Also has an empty line in the middle.
        text = std::string("ATZ") + end + end + "ATE0" + end + "AT&W";
        break; // no end on the last
    default:
        text = std::string("ATZ") + end + "AT&F" + end + "ATS0=1" + end + "AT&W" + end;
        break;
    }
    return text;
}

// An 8259 that acknowledges late, noise on the port's IRQ line, and the port on IRQ 7,
// where the program's own routine is what a spurious IRQ 7 calls.
void draw_irq_noise(Dice& dice, Draw& d) {
    if (dice.chance(30)) d.inta_delay_ns = dice.pick({200u, 700u, 1500u, 3000u});
    // The switch and port_irq change together: sim_config wires the port's UART to port_irq, so
    // the card matches what the program is told.
    if (dice.chance(8)) {
        d.arguments.push_back("/I=7");
        d.port_irq = 7;
    }
    if (!dice.chance(15)) return;
    // One width serves all pulses of a run; describe prints only the first one's and depends on
    // that.
    const uint32_t width = dice.pick({100u, 400u, 1000u, 2500u, 8000u});
    // Up to 400 pulses over the first 90 s. The second draw moves each to some nanosecond within
    // its millisecond, so they do not all start on whole ones.
    for (uint32_t i = 0, n = dice.between(1, 400); i < n; i++)
        d.irq_pulses.push_back({ms(dice.between(0, 90000)) + dice.below(1000000), width});
}

} // namespace

Draw draw_run(uint64_t seed) {
    Dice dice(seed);
    Draw d;
    d.seed = seed;
    // The simulator gets a seed of its own, separate from the Dice.
    d.interleaving_seed = dice.next();
    d.max_hold_windows = static_cast<uint8_t>(dice.between(0, 6));
    if (dice.chance(30))
        d.pc = vpc::pc_profiles()[dice.below(static_cast<uint32_t>(vpc::pc_profile_count()))].name;
    if (dice.chance(20)) { // the UARTs as another program left them
        // 0x83 and 0x80 have the UART's divisor latch bit set, so a program that does not write
        // LCR first would reach the divisor instead of the data register. The typed braces let
        // pick deduce the register's own type.
        d.uart_start.lcr = dice.pick({uint8_t{0x83}, uint8_t{0x80}, uint8_t{0x1B}, uint8_t{0x03}});
        d.uart_start.ier = dice.pick({uint8_t{0}, uint8_t{0x01}, uint8_t{0x03}, uint8_t{0x0F}});
        d.uart_start.mcr = dice.pick({uint8_t{0}, uint8_t{0x03}, uint8_t{0x0B}, uint8_t{0x08}});
        d.uart_start.divisor = dice.pick({uint16_t{1}, uint16_t{6}, uint16_t{12}, uint16_t{0x180}});
    }

    static const uint32_t rates[] = {9600, 19200, 38400, 57600, 115200};
    d.bit_rate = dice.chance(40) ? 57600 : dice.pick(rates);
    // 57600 is the rate assumed without /B, so any other must be named; one time in five the
    // default is named as well.
    if (d.bit_rate != 57600 || dice.chance(20))
        d.arguments.push_back("/B=" + std::to_string(d.bit_rate));

    static const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    // Port 2 stands for a command line without /C, matching the defaults in Draw.
    uint32_t port = 2;
    if (dice.chance(30)) {
        port = dice.between(1, 4);
        d.arguments.push_back("/C=" + std::to_string(port));
    }
    d.modem_uart = bases[port - 1];
    d.port_uart = bases[port - 1];
    // Ports 1 and 3 share IRQ 4, ports 2 and 4 share IRQ 3.
    d.port_irq = port % 2 == 1 ? 4 : 3;
    if (dice.chance(4)) { // the modem on another port than the program drives
        // Never picks the program's own port, which is index port - 1: for port 2 the choices are
        // indices 2, 3 and 0.
        d.modem_uart = bases[(port + dice.between(0, 2)) % 4];
        d.port_matches = false;
    }
    d.with_modem = !dice.chance(3);

    // A third of the runs each get /Q, /P or neither; only the last kind shows the confirmation
    // and needs an answer from the keyboard.
    switch (dice.below(3)) {
    case 0:
        d.arguments.push_back(dice.chance(50) ? "/Q" : "/q");
        break;
    case 1:
        d.arguments.push_back("/P");
        break;
    default:
        d.asks_operator = true;
        break;
    }
    // Varies the order of the switches. It comes before /I=7 and /A= are added, so those stay at
    // the end.
    if (d.arguments.size() > 1 && dice.chance(15))
        std::swap(d.arguments.front(), d.arguments.back());

    if (d.with_modem) d.modem_options = draw_modem(dice, d);
    d.script = draw_script(dice, d.has_script);

    // The operator: an answer at the confirmation, and keys, Ctrl-C and Ctrl-Break at any moment.
    if (d.asks_operator) {
        const uint64_t at = dice.chance(50) ? 0 : ms(dice.between(0, 2000));
        // Sometimes a key that is neither yes nor no comes 40 ms ahead of the answer.
        if (dice.chance(15)) d.keys.push_back({KeyPress::key, dice.pick({'x', '1', ' '}), at});
        // Three of the five choices mean yes. In the one run in twenty without an answer,
        // certain_status expects status 1, as for N, when no other press or fault leaves the
        // outcome open.
        if (!dice.chance(5))
            d.keys.push_back({KeyPress::key, dice.pick({'y', 'Y', 'y', 'n', 'N'}), at + ms(40)});
    }
    // Any such press makes certain_status leave the outcome open, since it can end or alter the
    // run at any point.
    d.random_presses = dice.chance(60) ? 0 : dice.between(1, 4);
    for (uint32_t i = 0; i < d.random_presses; i++) {
        const uint64_t at = ms(dice.between(0, 90000));
        switch (dice.below(4)) {
        case 0:
            d.keys.push_back({KeyPress::ctrl_c, 0, at});
            break;
        case 1:
            d.keys.push_back({KeyPress::ctrl_break, 0, at});
            break;
        // Two of the four numbers land here, so ordinary keys are half of the presses.
        default:
            d.keys.push_back({KeyPress::key, dice.pick({'a', 'y', 'n', 'q', '\r'}), at});
            break;
        }
    }
    draw_irq_noise(dice, d);
    // Now and then /A= names another device (a printer port, the VGA) or nothing at all.
    if (dice.chance(3)) {
        static const char* const elsewhere[] = {"/A=378", "/A=3C0", "/A=2A0"};
        static const uint16_t addresses[] = {0x378, 0x3C0, 0x2A0};
        const uint32_t which = dice.below(3);
        // Only the program's side moves: modem_uart keeps its address, so port_matches has to
        // become false.
        d.arguments.push_back(elsewhere[which]);
        d.port_uart = addresses[which];
        d.port_matches = false;
    }
    draw_window(dice, d);
    return d;
}

// Key presses and IRQ pulses are not carried over; run_draw schedules them itself once the machine
// exists.
sim::SimConfig sim_config(const Draw& draw) {
    sim::SimConfig config;
    config.arguments = draw.arguments;
    std::string error; // a drawn text always parses
    modem::parse_modem_options(draw.modem_options, config.modem, error);
    config.with_modem = draw.with_modem;
    config.modem_uart = draw.modem_uart;
    config.seed = draw.interleaving_seed;
    config.max_hold_windows = draw.max_hold_windows;
    // The result is dereferenced unchecked, so draw.pc must name an existing profile: one taken
    // from pc_profiles() or the default "fast".
    config.pc = *vpc::find_pc_profile(draw.pc.c_str());
    config.uart_start = draw.uart_start;
    const uint32_t inta_delay = draw.inta_delay_ns;
    const uint16_t port = draw.port_uart;
    const uint8_t irq = draw.port_irq;
    // Captures plain copies, so the configuration can outlive the Draw. When no UART has the
    // port's base address, the loop changes nothing.
    config.configure_machine = [inta_delay, port, irq](vpc::MachineConfig& machine) {
        machine.inta_delay_ns = inta_delay;
        for (vpc::UartSpec& uart : machine.uarts)
            if (uart.base == port) uart.irq = irq; // the card's jumper
    };
    if (draw.has_script) config.files["nvx.cfg"] = draw.script;
    return config;
}

std::string describe(const Draw& draw) {
    std::string text = "switches:";
    for (const std::string& a : draw.arguments) text += " " + a;
    text += draw.with_modem ? "; modem on 0x" : "; no modem";
    if (draw.with_modem) {
        static const char digits[] = "0123456789ABCDEF";
        // Three hex digits, highest first: 0x2F8 is written with shifts 8, 4 and 0.
        for (int shift = 8; shift >= 0; shift -= 4) text += digits[(draw.modem_uart >> shift) & 15];
        text += " --modem=" + draw.modem_options;
    }
    text += draw.has_script ? "; nvx.cfg of " + std::to_string(draw.script.size()) + " bytes"
                            : "; no nvx.cfg";
    text += "; keys:";
    for (const KeyPress& k : draw.keys) {
        text += " ";
        // Enter appears as ~, because a raw carriage return would break up the line.
        text += k.kind == KeyPress::ctrl_c ? "^C"
                : k.kind == KeyPress::ctrl_break
                    ? "^Break"
                    : std::string(1, k.letter == '\r' ? '~' : k.letter);
        text += "@" + std::to_string(k.at_ns / 1000000) + "ms";
    }
    text += "; hold " + std::to_string(draw.max_hold_windows) + " windows; pc " + draw.pc;
    const vpc::UartStart& u = draw.uart_start;
    // The divisor is printed in decimal because hex() keeps only a byte: 0x180 would come out as
    // 0x80 instead of 384.
    if (u.lcr || u.ier || u.mcr || u.divisor != vpc::UartStart().divisor)
        text += "; UARTs left with LCR " + hex(u.lcr) + " IER " + hex(u.ier) + " MCR " +
                hex(u.mcr) + " divisor " + std::to_string(u.divisor);
    if (draw.inta_delay_ns)
        text += "; acknowledge " + std::to_string(draw.inta_delay_ns) + " ns late";
    if (!draw.irq_pulses.empty())
        text += "; " + std::to_string(draw.irq_pulses.size()) + " pulses of " +
                std::to_string(draw.irq_pulses.front().second) + " ns on IRQ " +
                std::to_string(draw.port_irq);
    return text;
}

} // namespace campaign
