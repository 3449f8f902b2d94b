/*
 * Builds JSON text in one string as the caller goes, with no tree in between. Keys and values
 * first pass through before_value, which writes the comma and line break due at that point, while
 * open and close push and pop a level that carries the layout. Calls must nest as the document
 * does: a key before each value in an object, and an end for each begin.
 */
#include "front/json_writer.h"

#include <cstdio>

namespace front {

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        // Where char is signed, 0xE9 would be negative and pass as a control character below 0x20.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escape[8];
                snprintf(escape, sizeof escape, "\\u%04X", c);
                out += escape;
            } else if (c >= 0x80) {
                // Two bytes of UTF-8 for the Latin-1 character c.
                out += static_cast<char>(0xC0 | (c >> 6));
                // For 0xE9 the pair is 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

void JsonWriter::newline() {
    text_ += '\n';
    text_.append(levels_.size() * 2, ' ');
}

void JsonWriter::before_value() {
    // A value after its key stays on the key's line: the key has already written the comma and
    // indentation.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (level.has_items) text_ += level.compact ? ", " : ",";
    if (!level.compact) newline();
    level.has_items = true;
}

void JsonWriter::open(char bracket, bool compact) {
    before_value();
    text_ += bracket;
    // Compactness is inherited, or a plain object inside a one-line array would break the line.
    bool inside_compact = !levels_.empty() && levels_.back().compact;
    levels_.push_back(Level{false, compact || inside_compact});
}

void JsonWriter::close(char bracket) {
    Level level = levels_.back();
    // Popped before newline, so that the bracket is indented like the outer level.
    levels_.pop_back();
    if (level.has_items && !level.compact) newline();
    text_ += bracket;
    if (levels_.empty()) text_ += '\n';
}

void JsonWriter::begin_object(bool compact) {
    open('{', compact);
}
void JsonWriter::end_object() {
    close('}');
}
void JsonWriter::begin_array(bool compact) {
    open('[', compact);
}
void JsonWriter::end_array() {
    close(']');
}

JsonWriter& JsonWriter::key(const std::string& name) {
    before_value();
    text_ += json_string(name) + ": ";
    after_key_ = true;
    return *this;
}

void JsonWriter::string(const std::string& text) {
    before_value();
    text_ += json_string(text);
}

void JsonWriter::number(int64_t value) {
    before_value();
    text_ += std::to_string(value);
}

void JsonWriter::unsigned_number(uint64_t value) {
    before_value();
    text_ += std::to_string(value);
}

void JsonWriter::seconds(uint64_t ns) {
    before_value();
    // Rounds half up in whole numbers: 1499 ns gives 1 us, 1500 ns gives 2. Rounding before the
    // split lets a carry reach the seconds.
    uint64_t us = (ns + 500) / 1000;
    char number[40];
    snprintf(number, sizeof number, "%llu.%06llu", static_cast<unsigned long long>(us / 1000000),
             static_cast<unsigned long long>(us % 1000000));
    text_ += number;
}

void JsonWriter::boolean(bool value) {
    before_value();
    text_ += value ? "true" : "false";
}

void JsonWriter::null() {
    before_value();
    text_ += "null";
}

} // namespace front
