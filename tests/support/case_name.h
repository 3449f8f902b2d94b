// A parameterized case's name for GoogleTest and CTest, made from the text
// that describes it ("country=4,platform=13" -> country_4_platform_13).
#pragma once
#include <cstdio>
#include <string>

namespace zep_test {

inline std::string case_name(const std::string& text) {
    std::string name;
    for (char c : text) {
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += word ? c : '_';
    }
    return name.empty() ? "empty" : name;
}

// As case_name, with numbers in hexadecimal where the text is built from them.
inline std::string hex(unsigned value) {
    char text[16];
    snprintf(text, sizeof text, "%X", value);
    return text;
}

} // namespace zep_test
