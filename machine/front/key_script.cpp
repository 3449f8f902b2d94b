/*
 * Turns a comma-separated script into scan-code strokes, then plays them on a machine's keyboard
 * in virtual time. Each item is tried as a pause, then as a named key; what merely resembles a key
 * name is refused, and the rest is typed character by character. Pauses add up in pause_ns until a
 * stroke takes them. On an error the strokes parsed so far stay in the output, so the returned
 * text must be checked before they are typed.
 */
#include "front/key_script.h"

#include <cctype>

#include "host/printable.h"
#include "vpc/keyboard.h"

namespace front {

namespace {

const uint8_t scan_escape = 0x01, scan_backspace = 0x0E, scan_tab = 0x0F, scan_enter = 0x1C,
              scan_ctrl = 0x1D, scan_left_shift = 0x2A, scan_alt = 0x38, scan_space = 0x39,
              scan_f1 = 0x3B, scan_scroll_lock = 0x46, extended_prefix = 0xE0, release = 0x80;
const int function_keys = 10; // F1 to F10: the keys DOS's key reads see
const uint64_t key_gap_ns = 30'000'000;
// An hour, as the limit of one @ item; several in a row may add up to more.
const uint64_t longest_pause_ns = 3600'000'000'000ull;

const char* const what_keys_are =
    "letters and signs, Enter, Esc, Tab, Space, Backspace, Comma, ^C, ^Break, F1-F10 with Shift-, "
    "Alt- or Ctrl-, @30s";

std::string lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool take_prefix(std::string& name, const char* prefix) {
    std::string p = prefix;
    // compare clips at the end of name, so a name shorter than the prefix simply differs. The name
    // is changed only on a match, which lets the caller try one prefix after another.
    if (name.compare(0, p.size(), p) != 0) return false;
    name.erase(0, p.size());
    return true;
}

// A key pressed and released inside a modifier pressed and released.
std::vector<uint8_t> with_modifier(uint8_t modifier, uint8_t scan) {
    std::vector<uint8_t> codes;
    // Modifier 0 means none. Ctrl (0x1D) with scan 0x2E gives 1D 2E AE 9D: the modifier goes down
    // first and comes up last.
    if (modifier) codes.push_back(modifier);
    codes.push_back(scan);
    codes.push_back(static_cast<uint8_t>(scan | release));
    if (modifier) codes.push_back(static_cast<uint8_t>(modifier | release));
    return codes;
}

// Expects a name already in lower case. F1 to F10 have consecutive codes, so f10 gives 0x3B + 9 =
// 0x44.
bool function_key(const std::string& name, uint8_t& scan) {
    if (name.size() < 2 || name[0] != 'f') return false;
    int n = 0;
    for (size_t i = 1; i < name.size(); i++) {
        // The test on n stops a long row of digits before n can overflow: f1000 fails at its last
        // digit, when n is 100.
        if (!std::isdigit(static_cast<unsigned char>(name[i])) || n > function_keys) return false;
        n = n * 10 + (name[i] - '0');
    }
    // A leading zero is refused, so f01 is not another name for f1.
    if (n < 1 || n > function_keys || name[1] == '0') return false;
    scan = static_cast<uint8_t>(scan_f1 + n - 1);
    return true;
}

// A named key, or false when the item is not one.
bool named_key(const std::string& item, std::vector<uint8_t>& codes) {
    std::string name = lower(item);
    struct Plain {
        const char* name;
        uint8_t scan;
    };
    for (const Plain& key :
         {Plain{"enter", scan_enter}, Plain{"esc", scan_escape}, Plain{"tab", scan_tab},
          Plain{"space", scan_space}, Plain{"backspace", scan_backspace}}) {
        if (name == key.name) {
            codes = with_modifier(0, key.scan);
            return true;
        }
    }
    if (name == "comma") {
        uint8_t scan;
        bool shifted;
        vpc::Keyboard::scan_for(',', scan, shifted);
        codes = with_modifier(0, scan);
        return true;
    }
    uint8_t modifier = 0;
    // At most one modifier is taken off. In ctrl-shift-f1 the rest is shift-f1, which matches
    // nothing below, so the item is refused.
    if (take_prefix(name, "^") || take_prefix(name, "ctrl-"))
        modifier = scan_ctrl;
    else if (take_prefix(name, "shift-"))
        modifier = scan_left_shift;
    else if (take_prefix(name, "alt-"))
        modifier = scan_alt;
    uint8_t scan;
    if (function_key(name, scan)) {
        codes = with_modifier(modifier, scan);
        return true;
    }
    // Shift and Alt go with function keys only. An item without a modifier also leaves here, to be
    // typed as text by the caller.
    if (modifier != scan_ctrl) return false;
    if (name == "break") { // Ctrl with Pause/Break: Scroll Lock's code after E0
        codes = {scan_ctrl,
                 extended_prefix,
                 scan_scroll_lock,
                 extended_prefix,
                 static_cast<uint8_t>(scan_scroll_lock | release),
                 static_cast<uint8_t>(scan_ctrl | release)};
        return true;
    }
    bool shifted;
    // The name is in lower case by now, so ^C and ^c give the same codes and Shift is not needed.
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z' &&
        vpc::Keyboard::scan_for(name[0], scan, shifted)) {
        codes = with_modifier(scan_ctrl, scan);
        return true;
    }
    return false;
}

// F and digits: meant as a function key, never as text.
bool looks_like_function_key(const std::string& item) {
    // Without this check F11 would be typed as the three characters F, 1, 1. A lone F remains
    // text.
    if (item.size() < 2 || (item[0] != 'f' && item[0] != 'F')) return false;
    for (size_t i = 1; i < item.size(); i++)
        if (!std::isdigit(static_cast<unsigned char>(item[i]))) return false;
    return true;
}

std::string parse_pause(const std::string& item, uint64_t& pause_ns) {
    std::string text = lower(item.substr(1));
    // Stays 0 when there is no suffix, which makes a bare @30 an error.
    uint64_t unit = 0;
    // Tested before the plain s, since 500ms ends in s as well.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0) {
        unit = 1'000'000;
        text.erase(text.size() - 2);
    } else if (text.size() > 1 && text.back() == 's') {
        unit = 1'000'000'000;
        text.erase(text.size() - 1);
    }
    uint64_t n = 0;
    // Seven digits at most keep the product below in range: 9,999,999 times 1,000,000,000 is about
    // 10^16, far under the limit of 64 bits.
    bool digits = unit != 0 && !text.empty() && text.size() <= 7;
    for (char c : text) {
        digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (digits) n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!digits || n * unit > longest_pause_ns)
        return "'" + host::printable(item) +
               "' is not a pause: @ with seconds or milliseconds, at most an hour " +
               "(@30s, @500ms)";
    // Added, not assigned: @30s,@500ms makes the next key wait 30.5 seconds.
    pause_ns += n * unit;
    return "";
}

} // namespace

std::string parse_key_script(const std::string& script, std::vector<KeyStroke>& strokes) {
    strokes.clear();
    uint64_t pause_ns = 0;
    size_t start = 0;
    // With <= a script that ends in a comma gets one more pass, whose empty item is an error. An
    // empty script fails in the same way.
    while (start <= script.size()) {
        size_t comma = script.find(',', start);
        if (comma == std::string::npos) comma = script.size();
        std::string item = script.substr(start, comma - start);
        start = comma + 1;
        if (item.empty()) return "an empty key between commas (a comma itself is Comma)";
        if (item[0] == '@') {
            std::string error = parse_pause(item, pause_ns);
            if (!error.empty()) return error;
            continue;
        }
        KeyStroke stroke;
        if (named_key(item, stroke.codes)) {
            stroke.pause_ns = pause_ns;
            pause_ns = 0;
            strokes.push_back(stroke);
            continue;
        }
        if (looks_like_function_key(item))
            return "'" + host::printable(item) +
                   "' is not a key: the function keys DOS reads are F1 to F10";
        // A prefix of Ctrl, Shift or Alt shows that a key was meant, so a mistake is reported
        // instead of typed. A lone ^ has size 1 and goes on as text.
        if (item.size() > 1 &&
            (item[0] == '^' || lower(item).compare(0, 5, "ctrl-") == 0 ||
             lower(item).compare(0, 6, "shift-") == 0 || lower(item).compare(0, 4, "alt-") == 0))
            return "'" + host::printable(item) + "' is not a key (keys: " + what_keys_are + ")";
        for (size_t i = 0; i < item.size(); i++) {
            unsigned char c = static_cast<unsigned char>(item[i]);
            uint8_t scan;
            bool shifted;
            if (c >= 0x80)
                return "'" + host::printable(item) +
                       "' is not ASCII: no key of the PC's keyboard types it";
            if (!vpc::Keyboard::scan_for(static_cast<char>(c), scan, shifted))
                return "no key of the PC's keyboard types '" +
                       host::printable(std::string(1, static_cast<char>(c))) +
                       "' (keys: " + what_keys_are + ")";
            KeyStroke key;
            // Each character carries its own Shift, so AB presses and releases it twice. Only the
            // first character gets the pause; the next ones find it at 0.
            key.codes = with_modifier(shifted ? scan_left_shift : 0, scan);
            key.pause_ns = pause_ns;
            pause_ns = 0;
            strokes.push_back(key);
        }
    }
    if (pause_ns != 0) {
        KeyStroke trailing; // a pause at the end: nothing follows it
        trailing.pause_ns = pause_ns;
        strokes.push_back(trailing);
    }
    return "";
}

void type_key_script(vpc::Machine& machine, const std::vector<KeyStroke>& strokes,
                     uint64_t start_ns) {
    uint64_t at = start_ns;
    bool first = true;
    for (const KeyStroke& stroke : strokes) {
        // The gap runs from the start of one stroke to the start of the next, and a pause is added
        // to it: in y,@1s,N the N goes down 1.03 s after the y.
        at += stroke.pause_ns + (first ? 0 : key_gap_ns);
        first = false;
        // A pause alone has moved the time but has nothing to send; skipping it also keeps the
        // division below from dividing by zero.
        if (stroke.codes.empty()) continue;
        // Down, then up, within a third of the gap.
        machine.scan_codes(at, stroke.codes, key_gap_ns / 3 / stroke.codes.size() + 1);
    }
}

} // namespace front
