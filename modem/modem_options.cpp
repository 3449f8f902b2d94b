/*
 * Turns the text of key=value items into a ModemOptions and prints the help for the same keys. The
 * text is cut at commas, and each item goes through apply(), which handles faults and CRCs itself
 * and looks up the rest in the keys table. Limits that tie several fields together are tested
 * once, after the last item, so the order of the keys doesn't matter to them. The help reads its
 * defaults through the same table, so a key added there can be both set and listed. Errors come
 * back as false with a reason in a string.
 */
#include "modem/modem_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "modem/line_faults.h"

namespace modem {
namespace {

// One settable key. Values are unsigned numbers up to `max`; get/set move them in and out.
struct OptionKey {
    const char* key;
    // Must fit the type of the field behind set, which casts without a check of its own.
    uint32_t max;
    uint32_t (*get)(const ModemOptions&);
    void (*set)(ModemOptions&, uint32_t);
    const char* meaning;
    bool hex = false; // bytes on the line and guards are shown as the README writes them
};

// The lambdas capture nothing, so they convert to the plain function pointers of OptionKey.
// decltype lets one macro serve fields of different widths and bool: the value arrives as uint32_t
// and is narrowed to whatever the field is.
#define ZEP_MODEM_KEY(name, field, max, meaning)                                                   \
    {                                                                                              \
        name, max, [](const ModemOptions& o) -> uint32_t { return o.field; },                      \
            [](ModemOptions& o, uint32_t v) { o.field = static_cast<decltype(o.field)>(v); },      \
            meaning                                                                                \
    }
#define ZEP_MODEM_HEX_KEY(name, field, max, meaning)                                               \
    {                                                                                              \
        name, max, [](const ModemOptions& o) -> uint32_t { return o.field; },                      \
            [](ModemOptions& o, uint32_t v) { o.field = static_cast<decltype(o.field)>(v); },      \
            meaning, true                                                                          \
    }

// No limit beyond the 32 bits of the field. parse_number compares in 64 bits, so 4294967296 is
// still refused.
constexpr uint32_t any = 0xFFFFFFFF;

// The order here is the order in the help. fault, loader_crc and code_crc have no row, because
// apply() takes them before it searches the table and describe_options() prints them separately.
const OptionKey keys[] = {
    ZEP_MODEM_KEY("country", country, 255, "target country sent in the identification"),
    ZEP_MODEM_KEY("platform", platform, 255, "platform sent in the identification"),
    ZEP_MODEM_KEY("reserved", reserved, 255, "reserved identification byte (0 is accepted)"),
    ZEP_MODEM_KEY("spare", spare, 255, "spare identification byte"),
    ZEP_MODEM_HEX_KEY("wake_reply", wake_reply, 255,
                      "answer to the wake sequence (0x3F, 0xE3, 0xE4)"),
    ZEP_MODEM_HEX_KEY("loader_guard", loader_guard, 0xFFFF, "guard expected with phase code 2"),
    ZEP_MODEM_HEX_KEY("code_guard", code_guard, 0xFFFF, "guard expected with phase code 4"),
    ZEP_MODEM_KEY("wake_reply_ms", wake_reply_ms, any, "delay of the wake reply"),
    ZEP_MODEM_KEY("probe_answer_ms", probe_answer_ms, any, "delay of the probe answer"),
    ZEP_MODEM_KEY("ident_gap_ms", ident_gap_ms, any, "gap between probe answer and ident"),
    ZEP_MODEM_KEY("erase_start_ms", erase_start_ms, any, "delay before status 21"),
    ZEP_MODEM_KEY("erase_ms", erase_ms, any, "erase time between statuses 21 and 22"),
    ZEP_MODEM_KEY("buffer", buffer, 65536, "input buffer size in bytes"),
    ZEP_MODEM_KEY("high_water", high_water, 65536, "fill at which XOFF is sent"),
    ZEP_MODEM_KEY("low_water", low_water, 65536, "fill at which XON is sent"),
    ZEP_MODEM_KEY("write_us", write_us, any, "flash write time per byte in microseconds"),
    ZEP_MODEM_KEY("page_bytes", page_bytes, 65536, "bytes per flash page"),
    ZEP_MODEM_KEY("page_ms", page_ms, any, "page programming pause"),
    ZEP_MODEM_KEY("flow", flow, 1, "1: writes take time and XON/XOFF pace the line; 0: never"),
    ZEP_MODEM_KEY("gap_ms", gap_ms, any, "quiet line mid-record before status 26"),
    ZEP_MODEM_KEY("verdict_ms", verdict_ms, any, "CRC time before the verdict"),
    ZEP_MODEM_KEY("reset_ms", reset_ms, any, "restart time after a good verdict"),
    ZEP_MODEM_KEY("echo", echo, 1, "echo configuration commands (ATE0/ATE1 change it)"),
    ZEP_MODEM_KEY("reply_ms", reply_ms, any, "delay of a command reply"),
};

#undef ZEP_MODEM_KEY
#undef ZEP_MODEM_HEX_KEY

// Accepts the whole text or nothing: a sign, a blank or a unit after the digits makes it fail.
// `out` is written only on success, so a caller's value survives a bad number.
bool parse_number(const std::string& text, uint32_t max, uint32_t& out) {
    // Leading zeros count towards the 12 characters: 0x0000000010 has exactly 12 and reads as 16.
    if (text.empty() || text.size() > 12) return false;
    // A bare "0x" is too short to count as hex, so it is read as decimal and fails at the x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (hex ? 2 : 0);
    if (*digits == '\0') return false;
    uint64_t value = 0;
    for (const char* p = digits; *p; ++p) {
        int d;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (hex && *p >= 'a' && *p <= 'f')
            d = *p - 'a' + 10;
        else if (hex && *p >= 'A' && *p <= 'F')
            d = *p - 'A' + 10;
        else
            return false;
        // The limit is tested after every digit, so value is at most 0xFFFFFFFF before the
        // multiplication and 64 bits can't overflow. With max 255, "256" goes 2, 25, 256 and is
        // refused at the last digit.
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
        if (value > max) return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

// Strips spaces and tabs only; a line break stays and becomes part of the key or value. Text of
// nothing but blanks gives an empty string.
std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Splits NAME:arg:arg at the colons, finds the form of that name and fills its arguments in order.
// Arguments left off the end keep their defaults. The result is built in a local Fault, so `out`
// is untouched on failure.
bool parse_fault(const std::string& value, Fault& out, std::string& error) {
    std::string parts[fault_max_args + 2];
    int count = 0;
    size_t start = 0;
    while (true) {
        const size_t colon = value.find(':', start);
        // Tested before the store below, so the highest index written is fault_max_args, which is
        // inside the array.
        if (count == fault_max_args + 1) {
            error = "fault '" + value + "': too many arguments";
            return false;
        }
        // Without a further colon the length is huge and substr stops at the end of the text. A
        // trailing colon gives an empty last part, which counts as an argument and is refused as a
        // number rather than taken as the default.
        parts[count++] = value.substr(start, colon - start);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    const FaultForm* form = nullptr;
    for (int i = 0; i < fault_form_count(); ++i)
        if (parts[0] == fault_forms()[i].name) form = &fault_forms()[i];
    if (!form) {
        error = "unknown fault '" + parts[0] + "'";
        return false;
    }
    // parts[0] is the name, so the arguments given are count - 1.
    if (count - 1 > form->arg_count) {
        error = "fault '" + parts[0] + "' takes at most " + std::to_string(form->arg_count) +
                " argument(s)";
        return false;
    }
    Fault fault;
    fault.kind = form->kind;
    // Runs over the arguments the form has, not those given, so that each one gets a value. For
    // NAME:5 count is 2: argument 0 is read from parts[1], and argument 1 keeps its default.
    for (int i = 0; i < form->arg_count; ++i) {
        const FaultArg& arg = form->args[i];
        fault.args[i] = arg.default_value;
        if (i + 1 >= count) continue;
        std::string text = parts[i + 1];
        // Only an argument of the moment form may carry the suffix. "5000ms" is cut to "5000";
        // "ms" alone is left whole and then fails as a number.
        const bool in_ms =
            arg.form == ArgForm::moment && text.size() > 2 && text.substr(text.size() - 2) == "ms";
        if (in_ms) text.resize(text.size() - 2);
        uint32_t number = 0;
        // The minimum is a limit for plain numbers only, so 0ms passes even where counting starts
        // at 1. The maximum holds for both.
        if (!parse_number(text, arg.max, number) || (number < arg.min && !in_ms)) {
            // Quotes parts[i + 1] and not text, which may have lost its ms by now.
            error = "fault '" + parts[0] + "': " + arg.name + " '" + parts[i + 1] +
                    "' is not a number from " + std::to_string(arg.min) + " to " +
                    std::to_string(arg.max) +
                    (arg.form == ArgForm::moment ? " or a time in ms (5000ms)" : "");
            return false;
        }
        fault.args[i] = number;
        // One flag serves the whole fault, so it is or-ed: a plain number after a time must not
        // clear it.
        fault.moment_in_ms = fault.moment_in_ms || in_ms;
    }
    out = fault;
    return true;
}

// Two faults the modem does itself of one kind in one phase would leave one of them unused.
bool add_fault(const Fault& fault, std::vector<Fault>& faults, std::string& error) {
    const char* name = find_fault_form(fault.kind)->name;
    // Tested before the push, so the list never grows past faults_max here.
    if (faults.size() >= static_cast<size_t>(faults_max)) {
        error =
            "fault '" + std::string(name) + "': at most " + std::to_string(faults_max) + " faults";
        return false;
    }
    LineFault on_line;
    // A fault of the line may be repeated. The modem looks its own up with SimModem::fault_now(),
    // which returns the first match, so a second one of the same kind and phase would never be
    // found.
    if (!line_fault_of(fault, on_line))
        for (const Fault& other : faults)
            if (other.kind == fault.kind &&
                fault_arg(other, "phase") == fault_arg(fault, "phase")) {
                error = "fault '" + std::string(name) + "' is given twice for one phase";
                return false;
            }
    faults.push_back(fault);
    return true;
}

// Pads to four digits, as in 0x00FF: six characters and the terminator fit the buffer.
std::string crc_text(uint16_t crc) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", crc);
    return text;
}

// "none" clears `has` and leaves the old CRC in place; a number sets `has` again, so the later of
// two settings wins. A bad value changes neither.
bool parse_crc(const std::string& value, bool& has, uint16_t& crc) {
    if (value == "none") {
        has = false;
        return true;
    }
    uint32_t number = 0;
    if (!parse_number(value, 0xFFFF, number)) return false;
    has = true;
    crc = static_cast<uint16_t>(number);
    return true;
}

// Applies one trimmed item to `out`. A repeated key overwrites the earlier value, except fault,
// which adds to the list.
bool apply(const std::string& key, const std::string& value, ModemOptions& out,
           std::string& error) {
    if (key == "fault") {
        Fault fault;
        return parse_fault(value, fault, error) && add_fault(fault, out.faults, error);
    }
    if (key == "loader_crc" || key == "code_crc") {
        const bool loader = key == "loader_crc";
        // Both choices are references to fields of `out`, so parse_crc writes straight into the
        // pair that belongs to the key.
        if (parse_crc(value, loader ? out.has_loader_crc : out.has_code_crc,
                      loader ? out.loader_crc : out.code_crc))
            return true;
        error = "modem option '" + key + "': '" + value + "' is not a 16-bit number or none";
        return false;
    }
    for (const OptionKey& k : keys) {
        if (key != k.key) continue;
        uint32_t number = 0;
        // This check against k.max is what makes the narrowing cast in set lossless.
        if (!parse_number(value, k.max, number)) {
            error = "modem option '" + key + "': '" + value + "' is not a number from 0 to " +
                    std::to_string(k.max);
            return false;
        }
        k.set(out, number);
        return true;
    }
    error = "unknown modem option '" + key + "'";
    return false;
}

// Looks at the finished options, defaults included. buffer=256 alone fails, because high_water is
// still 448; buffer=256,high_water=200 passes with the default low_water of 128.
bool check_consistent(const ModemOptions& o, std::string& error) {
    if (o.buffer == 0 || o.page_bytes == 0) {
        error = "modem options: buffer and page_bytes must be at least 1";
        return false;
    }
    // low_water must be strictly below high_water, so the fill that sends XOFF and the fill that
    // sends XON are never the same.
    if (o.high_water > o.buffer || o.low_water >= o.high_water) {
        error = "modem options: need low_water < high_water <= buffer";
        return false;
    }
    return true;
}

} // namespace

namespace {

// Items are applied as they are read, so those before a bad one have already changed `out` when
// this returns false.
bool parse_options_text(const std::string& text, ModemOptions& out, std::string& error) {
    // Blank text leaves `out` as the caller passed it, without the consistency check.
    if (trim(text).empty()) return true;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // With no comma left, substr takes the rest of the text. An empty item is an error, so
        // "echo=1," is refused for its trailing comma.
        const std::string item = trim(text.substr(start, comma - start));
        // The first equals sign divides the item; a later one belongs to the value.
        const size_t equals = item.find('=');
        if (item.empty() || equals == std::string::npos || equals == 0) {
            error = "modem option '" + item + "': expected key=value";
            return false;
        }
        if (!apply(trim(item.substr(0, equals)), trim(item.substr(equals + 1)), out, error))
            return false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return check_consistent(out, error);
}

} // namespace

// Control characters are replaced here, after the parsing, so that the error paths above can quote
// their input as it is. Bytes from 0x80 up pass unchanged: the cast keeps them from comparing as
// negative where char is signed.
bool parse_modem_options(const std::string& text, ModemOptions& out, std::string& error) {
    if (parse_options_text(text, out, error)) return true;
    // The reason quotes the input: keep it one printable line whatever came in.
    for (char& c : error)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return false;
}

namespace {

// The width follows the value, not the field: 0x3F is shown with two digits and anything above
// 0xFF with four.
std::string shown(uint32_t value, bool hex) {
    if (!hex) return std::to_string(value);
    char text[16];
    std::snprintf(text, sizeof text, value > 0xFF ? "0x%04X" : "0x%02X", value);
    return text;
}

} // namespace

bool verdict_may_lie(const ModemOptions& o) {
    // A forced 20 (as the verdict, or as a status at some byte), or a CRC other than the carried
    // image's: the modem may answer 20 to what it got.
    bool forced = false;
    // Only the kind and the status are looked at, not the phase, so a forced 20 counts even if the
    // run never gets to it.
    for (const Fault& fault : o.faults)
        forced = forced ||
                 ((fault.kind == FaultKind::verdict || fault.kind == FaultKind::payload_status ||
                   fault.kind == FaultKind::early_status || fault.kind == FaultKind::late_status) &&
                  fault.args[0] == 20);
    // False needs both CRCs to be checked and both to equal the carried images' values;
    // loader_crc=none alone makes it true.
    return forced || !o.has_loader_crc || o.loader_crc != expected_loader_crc || !o.has_code_crc ||
           o.code_crc != expected_code_crc;
}

std::string describe_options() {
    // A fresh object, so the defaults printed are the initialisers in the header and can't drift
    // from them.
    const ModemOptions defaults;
    std::ostringstream out;
    out << "Modem options, key=value separated by commas (numbers decimal or 0x hex):\n";
    for (const OptionKey& k : keys)
        out << "  " << k.key << "=" << shown(k.get(defaults), k.hex) << "  " << k.meaning << "\n";
    out << "  loader_crc=" << crc_text(defaults.loader_crc)
        << "  CRC the loader must have for verdict 20, else 25 (the carried loader's;"
           " none: any, a lying modem)\n";
    out << "  code_crc=" << crc_text(defaults.code_crc)
        << "  CRC the modem code must have for verdict 20, else 25 (the carried code's;"
           " none: any, a lying modem)\n";
    out << "  fault=NAME[:arg...]  a fault, its arguments in the order below; give fault= again\n"
           "    for more (up to "
        << faults_max
        << ", each applies). Phase 1: first handshake and loader; 2: second\n"
           "    handshake and code; 3: configuration commands. rx_, tx_, payload_garble,\n"
           "    payload_drop and wake_noise are faults of the line: char (or at) is the n-th\n"
           "    character of that direction from the start of the phase (or of its payload),\n"
           "    or Nms: the first character N milliseconds or more after that start.\n";
    // The faults are listed from the same forms parse_fault searches, with their arguments in the
    // order it expects. Byte arguments are shown in hex, the others in decimal.
    for (int i = 0; i < fault_form_count(); ++i) {
        const FaultForm& form = fault_forms()[i];
        out << "    " << form.name;
        for (int a = 0; a < form.arg_count; ++a)
            out << ":" << form.args[a].name << "="
                << shown(form.args[a].default_value, form.args[a].form == ArgForm::byte);
        out << "  " << form.summary << "\n";
    }
    return out.str();
}

} // namespace modem
