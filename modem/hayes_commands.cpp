/*
 * Folds one command line to upper case, refuses it whole if it lacks AT or holds a character
 * outside the accepted set, and only then scans it for the two commands that do something: setting
 * echo and asking for identification. As the check comes first, a refused line leaves echo as it
 * was.
 */
#include "modem/hayes_commands.h"

#include <cctype>

namespace modem {
namespace {

bool is_command_char(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) return true;
    switch (c) {
    case '&':
    case '=':
    case '?':
    case '+':
    case '%':
    case '\\':
    case ' ':
    case ',':
    case '.':
    case '#':
    case '*':
    case '-':
    case '^':
    case '$':
    case ';':
    case '"':
        return true;
    default:
        return false;
    }
}

std::string upper(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string answer_command(const std::string& line, bool& echo) {
    const std::string command = upper(line);
    size_t first = command.find_first_not_of(' ');
    if (first == std::string::npos) return ""; // an empty line gets no answer
    if (command.compare(first, 2, "AT") != 0) return reply_error;
    const std::string body = command.substr(first + 2);
    for (char c : body)
        if (!is_command_char(c)) return reply_error;
    // Basic commands: a letter, optionally '&' before it, and a number after it.
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '+' || body[i] == '%' || body[i] == '\\') break; // extended: rest is its
        if (body[i] == 'E' && i + 1 < body.size() && (body[i + 1] == '0' || body[i + 1] == '1'))
            echo = body[i + 1] == '1';
        if (body[i] == 'I' &&
            (i + 1 == body.size() || std::isdigit(static_cast<unsigned char>(body[i + 1]))))
            return "\r\nZEP SIMULATED MODEM\r\n\r\nOK\r\n";
    }
    return reply_ok;
}

} // namespace modem
