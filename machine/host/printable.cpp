/*
 * Walks the text once from the left: a byte below 0x80 is mapped alone, while a higher one must
 * begin a well-formed, printable UTF-8 sequence to be copied whole, or is escaped by itself.
 */
#include "host/printable.h"

#include <cstdio>

namespace host {

namespace {

void append_hex(std::string& out, unsigned char byte) {
    char text[5];
    snprintf(text, sizeof text, "\\x%02X", byte);
    out += text;
}

// Length of the UTF-8 sequence at text[i] if it is well formed and encodes a
// printable code point (U+00A0 and above), else 0.
size_t printable_sequence(const std::string& text, size_t i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length;
    unsigned long code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; k++) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // The shortest form is required: E0 80 AF decodes to 0x2F, below 0x800, and is refused.
    bool shortest = (length == 2 && code >= 0x80) || (length == 3 && code >= 0x800) ||
                    (length == 4 && code >= 0x10000 && code <= 0x10FFFF);
    bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // C2 9B is well formed but decodes to 0x9B, a C1 control, so it counts as unprintable.
    if (!shortest || surrogate || code < 0xA0) return 0;
    return length;
}

} // namespace

std::string printable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '^';
            // ESC, 0x1B, plus 0x40 gives 0x5B: it prints as ^[.
            out += static_cast<char>(c == 0x7F ? '?' : c + '@');
            i++;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            i++;
        } else if (size_t length = printable_sequence(text, i)) {
            out.append(text, i, length);
            i += length;
        } else {
            // Just one byte is consumed, so what follows is examined afresh: C2 9B comes out as
            // \xC2\x9B.
            append_hex(out, c);
            i++;
        }
    }
    return out;
}

} // namespace host
