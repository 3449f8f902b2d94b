// A JSON document read into a tree, for the tools that read what a run wrote (a report).
// Strict: anything that is not JSON is an error with its byte offset, never a guess.
#pragma once
#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace front {

struct JsonValue {
    enum class Type { null, boolean, number, string, array, object };
    Type type = Type::null;
    bool boolean = false;
    double number = 0;
    std::string text;                         // a string, as UTF-8
    std::vector<JsonValue> items;             // an array
    std::map<std::string, JsonValue> members; // an object

    bool is(Type t) const { return type == t; }
    // A member of an object, or a null value when there is none (or this is no object).
    const JsonValue& operator[](const std::string& name) const;
};

// Parses text; false with error (what and where) when it is not one JSON value.
bool parse_json(const std::string& text, JsonValue& value, std::string& error);

} // namespace front
