// A JSON document written as it goes, indented two spaces a level. Text is escaped so
// that the document is valid UTF-8 whatever bytes it holds: a byte of 0x80 or more is
// taken as the character of that number (Latin-1), as a modem's reply or a path may
// hold anything.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace front {

class JsonWriter {
  public:
    // A compact object or array stays on one line, whatever it holds.
    void begin_object(bool compact = false);
    void end_object();
    void begin_array(bool compact = false);
    void end_array();
    // The name of the next member of an object.
    JsonWriter& key(const std::string& name);
    void string(const std::string& text);
    void number(int64_t value);
    void unsigned_number(uint64_t value);
    // Nanoseconds as seconds to the microsecond, rounded exactly (no binary fraction in
    // between), so that a reader who rounds the same way gets the same microsecond back.
    void seconds(uint64_t ns);
    void boolean(bool value);
    void null();

    // The document; complete once every object and array is closed.
    const std::string& text() const { return text_; }

  private:
    void before_value();
    void open(char bracket, bool compact);
    void close(char bracket);
    void newline();

    struct Level {
        bool has_items;
        bool compact;
    };
    std::string text_;
    std::vector<Level> levels_; // one per open object or array
    bool after_key_ = false;
};

// text as a JSON string, quotes included.
std::string json_string(const std::string& text);

} // namespace front
