/*
 * Reads a JSON text into a tree of JsonValue by recursive descent. parse() looks at the next
 * character and hands over to the routine for that kind of value, and arrays and objects call
 * parse() again for what they hold. All routines share one position in the text and one error
 * message, and a false result travels straight up to document(), which adds the byte position.
 */
#include "front/json_reader.h"

#include <cstdlib>

namespace front {

namespace {

// The outermost value has depth 0 and each array or object adds one, so a value at depth 65 is
// refused. This bounds the recursion, and with it the stack a hostile or broken text can use.
const size_t max_depth = 64; // a report nests five deep; deeper is not one

// Works for one text only: the position and the error are not reset, and the text is held by
// reference, so it must outlive the parser.
class Parser {
  public:
    explicit Parser(const std::string& text) : text_(text) {}

    // Only white space may follow the value. For "1 2" the number ends at byte 1, the space is
    // skipped, and the failure is reported at byte 2.
    bool document(JsonValue& value, std::string& error) {
        bool ok =
            parse(value, 0) && (skip_space(), at_ == text_.size() || fail("text after the value"));
        if (!ok) error = error_ + " at byte " + std::to_string(at_);
        return ok;
    }

  private:
    // The first message is kept, so a later failure cannot hide the cause. Returning false lets
    // callers fail and return in one statement.
    bool fail(const std::string& why) {
        if (error_.empty()) error_ = why;
        return false;
    }
    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                      text_[at_] == '\r' || text_[at_] == '\t'))
            at_++;
    }
    // Only the word's own length is compared, so "truex" passes here and the x is refused by
    // whichever caller looks for what follows.
    bool literal(const char* word) {
        size_t n = 0;
        while (word[n]) n++;
        if (text_.compare(at_, n, word) != 0) return fail("not a JSON value");
        at_ += n;
        return true;
    }

    // Fills v without clearing it first, so callers pass a fresh JsonValue. On success the
    // position is just past the value, with any following space unread.
    bool parse(JsonValue& v, size_t depth) {
        if (depth > max_depth) return fail("nested too deep");
        skip_space();
        if (at_ >= text_.size()) return fail("the text ends where a value should be");
        char c = text_[at_];
        switch (c) {
        case '{':
            return object(v, depth);
        case '[':
            return array(v, depth);
        case '"':
            v.type = JsonValue::Type::string;
            return string(v.text);
        case 't':
            v.type = JsonValue::Type::boolean;
            v.boolean = true;
            return literal("true");
        case 'f':
            v.type = JsonValue::Type::boolean;
            return literal("false");
        case 'n':
            v.type = JsonValue::Type::null;
            return literal("null");
        default:
            return number(v);
        }
    }

    // Gathers every character that could belong to a number and leaves the exact form to strtod.
    // In "1-2" the whole text is gathered, strtod stops at the second sign, and the number is
    // refused as malformed.
    bool number(JsonValue& v) {
        size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') at_++;
        size_t digits = at_;
        while (at_ < text_.size() &&
               ((text_[at_] >= '0' && text_[at_] <= '9') || text_[at_] == '.' ||
                text_[at_] == 'e' || text_[at_] == 'E' || text_[at_] == '+' || text_[at_] == '-'))
            at_++;
        // A digit must come first after the optional minus. This also catches any character that
        // starts no JSON value, since parse() sends those here.
        if (at_ == digits || text_[digits] < '0' || text_[digits] > '9')
            return fail("not a JSON value");
        std::string part = text_.substr(start, at_ - start);
        char* end = nullptr;
        v.number = std::strtod(part.c_str(), &end);
        if (!end || *end != '\0') return fail("a malformed number");
        v.type = JsonValue::Type::number;
        return true;
    }

    // Covers codes up to 0xFFFF, which is all that four hex digits can give, so three bytes are
    // enough. For example 0xE9 becomes 0xC3 0xA9.
    static void append_utf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // Starts on the opening quote and ends just past the closing one. Bytes from 0x80 up are
    // copied as they stand, without a check that they form valid UTF-8.
    bool string(std::string& out) {
        at_++; // the opening quote
        while (at_ < text_.size()) {
            unsigned char c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') return true;
            if (c < 0x20) return fail("a control character in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            // A text ending in a backslash leaves the loop and is reported as an unclosed string.
            if (at_ >= text_.size()) break;
            char e = text_[at_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                if (at_ + 4 > text_.size()) return fail("a short \\u escape");
                uint32_t code = 0;
                for (int i = 0; i < 4; i++) {
                    char h = text_[at_++];
                    // Each digit moves the earlier ones up four bits: 0041 gives 0, 0, 4 and then
                    // 0x41.
                    code <<= 4;
                    if (h >= '0' && h <= '9')
                        code |= static_cast<uint32_t>(h - '0');
                    else if (h >= 'a' && h <= 'f')
                        code |= static_cast<uint32_t>(h - 'a' + 10);
                    else if (h >= 'A' && h <= 'F')
                        code |= static_cast<uint32_t>(h - 'A' + 10);
                    else
                        return fail("a malformed \\u escape");
                }
                append_utf8(out, code); // a report holds no surrogate pairs
                break;
            }
            default:
                return fail("an unknown escape in a string");
            }
        }
        return fail("a string without its closing quote");
    }

    bool array(JsonValue& v, size_t depth) {
        v.type = JsonValue::Type::array;
        at_++;
        skip_space();
        if (at_ < text_.size() && text_[at_] == ']') {
            at_++;
            return true;
        }
        for (;;) {
            // The element is parsed in place at the end of the list, so a failed parse leaves a
            // partial one there.
            v.items.emplace_back();
            if (!parse(v.items.back(), depth + 1)) return false;
            skip_space();
            if (at_ < text_.size() && text_[at_] == ',') {
                at_++;
                // After a comma a value must follow: in "[1,]" parse() meets the bracket and
                // fails.
                continue;
            }
            if (at_ < text_.size() && text_[at_] == ']') {
                at_++;
                return true;
            }
            return fail("an array without ',' or ']'");
        }
    }

    bool object(JsonValue& v, size_t depth) {
        v.type = JsonValue::Type::object;
        at_++;
        skip_space();
        if (at_ < text_.size() && text_[at_] == '}') {
            at_++;
            return true;
        }
        for (;;) {
            skip_space();
            if (at_ >= text_.size() || text_[at_] != '"')
                return fail("an object's name is missing");
            std::string name;
            if (!string(name)) return false;
            skip_space();
            if (at_ >= text_.size() || text_[at_] != ':') return fail("a name without ':'");
            at_++;
            JsonValue member;
            if (!parse(member, depth + 1)) return false;
            // A name that occurs twice keeps its last value.
            v.members[name] = std::move(member);
            skip_space();
            if (at_ < text_.size() && text_[at_] == ',') {
                at_++;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == '}') {
                at_++;
                return true;
            }
            return fail("an object without ',' or '}'");
        }
    }

    const std::string& text_;
    size_t at_ = 0;
    std::string error_;
};

} // namespace

// A missing name gives a shared, default-built value rather than an error, so lookups can be
// chained through absent members. The lookup never adds a member.
const JsonValue& JsonValue::operator[](const std::string& name) const {
    static const JsonValue none;
    auto found = members.find(name);
    return found == members.end() ? none : found->second;
}

bool parse_json(const std::string& text, JsonValue& value, std::string& error) {
    // Clears what an earlier parse left, since the parser only adds to items, members and text.
    // After a failure the value may be partly filled, so the result must be checked first.
    value = JsonValue();
    return Parser(text).document(value, error);
}

} // namespace front
