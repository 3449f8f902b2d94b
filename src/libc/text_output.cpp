/*
 * Formats text and writes it to standard output through a small buffer. Each out_ call makes its
 * own OutputSink, fills it and flushes it before returning, so nothing is held over between calls
 * and their order is kept. Formatted output runs from format_into through put_number or straight
 * to put_padded, and each character ends in put, where line ends are translated.
 */
#include "libc/text_output.h"

#include "platform/dos.h"

namespace {

// Collects output and hands it to DOS in chunks, translating line feeds.
struct OutputSink {
    char pending[64];
    // Has no initial value of its own; to_stdout must zero it before the first character.
    uint16_t used;

    void flush() {
        if (used > 0) dos_write_stdout(pending, used);
        used = 0;
    }
    void raw(char c) {
        // Flushing before the store keeps the index below 64. A carriage return and its line feed
        // may fall into different chunks, which leaves the byte stream the same.
        if (used == sizeof pending) flush();
        pending[used++] = c;
    }
    void put(char c) {
        if (c == '\n') raw('\r');
        raw(c);
    }
};

// The sign counts toward the width and stands after padding spaces but before padding zeros: -5 in
// width 4 gives "  -5", "-005" or, left-aligned, "-5  ". Left alignment overrides the zero flag.
// Text wider than the field is written whole. A finished padding loop leaves pad wrapped to 65535,
// so the three conditions must go on excluding one another.
void put_padded(OutputSink& sink, const char* digits, uint16_t count, uint16_t width, bool zero,
                bool left, bool negative) {
    uint16_t total = count + (negative ? 1 : 0);
    uint16_t pad = width > total ? width - total : 0;
    if (!left && !zero)
        while (pad-- > 0) sink.put(' ');
    if (negative) sink.put('-');
    if (!left && zero)
        while (pad-- > 0) sink.put('0');
    for (uint16_t i = 0; i < count; i++) sink.put(digits[i]);
    if (left)
        while (pad-- > 0) sink.put(' ');
}

void put_number(OutputSink& sink, uint32_t value, uint8_t base, bool upper, uint16_t width,
                bool zero, bool left, bool negative) {
    // Digits come out lowest first: 760 in base 16 gives 8, F, 2 and is turned round to 2F8. The
    // largest 32-bit value needs ten decimal digits, so eleven places suffice for bases 10 and 16.
    char reversed[11];
    uint16_t count = 0;
    // The test comes last so that zero still yields one digit.
    do {
        uint8_t digit = static_cast<uint8_t>(value % base);
        reversed[count++] =
            static_cast<char>(digit < 10 ? '0' + digit : (upper ? 'A' : 'a') + digit - 10);
        value /= base;
    } while (value != 0);
    char digits[11];
    for (uint16_t i = 0; i < count; i++) digits[i] = reversed[count - 1 - i];
    put_padded(sink, digits, count, width, zero, left, negative);
}

void format_into(OutputSink& sink, const char* format, va_list args) {
    for (const char* p = format; *p; p++) {
        if (*p != '%') {
            sink.put(*p);
            continue;
        }
        p++;
        bool zero = false, left = false, is_long = false;
        // A zero counts as a flag only before the width starts: 02 is the flag and width 2, but 10
        // is width 10.
        for (;; p++) {
            if (*p == '0')
                zero = true;
            else if (*p == '-')
                left = true;
            else
                break;
        }
        uint16_t width = 0;
        while (*p >= '0' && *p <= '9') width = static_cast<uint16_t>(width * 10 + (*p++ - '0'));
        if (*p == 'l') {
            is_long = true;
            p++;
        }
        switch (*p) {
        case 'd':
        case 'i': {
            // The type fetched must match what the caller passed, because int and long may differ
            // in size and a wrong one would shift the arguments that follow.
            long value = is_long ? va_arg(args, long) : va_arg(args, int);
            bool negative = value < 0;
            // Negating in unsigned arithmetic also handles the lowest 32-bit value, whose
            // magnitude, 2147483648, has no signed 32-bit form.
            uint32_t magnitude =
                negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
            put_number(sink, magnitude, 10, false, width, zero, left, negative);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            uint32_t value = is_long ? static_cast<uint32_t>(va_arg(args, unsigned long))
                                     : va_arg(args, unsigned int);
            put_number(sink, value, *p == 'u' ? 10 : 16, *p == 'X', width, zero, left, false);
            break;
        }
        case 'c': {
            char c = static_cast<char>(va_arg(args, int));
            put_padded(sink, &c, 1, width, false, left, false);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (!text) text = "(null)";
            uint16_t count = 0;
            while (text[count]) count++;
            // The zero flag is not passed on, so text and characters are padded with spaces only.
            put_padded(sink, text, count, width, false, left, false);
            break;
        }
        case '%':
            sink.put('%');
            break;
        // A format that ends inside a conversion must leave here, before the loop steps past the
        // terminator.
        case '\0':
            return;
        default:
            // An unknown conversion is written out as a percent sign and its letter, and takes no
            // argument.
            sink.put('%');
            sink.put(*p);
            break;
        }
    }
}

OutputSink to_stdout() {
    OutputSink sink;
    sink.used = 0;
    return sink;
}

} // namespace

void out_vprintf(const char* format, va_list args) {
    OutputSink sink = to_stdout();
    format_into(sink, format, args);
    sink.flush();
}

void out_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    out_vprintf(format, args);
    va_end(args);
}

void out_text(const char* text) {
    OutputSink sink = to_stdout();
    for (const char* p = text; *p; p++) sink.put(*p);
    sink.flush();
}

void out_line(const char* text) {
    OutputSink sink = to_stdout();
    for (const char* p = text; *p; p++) sink.put(*p);
    // Sharing the sink with the text lets up to 62 characters and their line end leave in one DOS
    // write.
    sink.put('\n');
    sink.flush();
}

void out_char(char c) {
    OutputSink sink = to_stdout();
    sink.put(c);
    sink.flush();
}
