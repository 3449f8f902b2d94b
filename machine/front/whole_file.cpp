#include "front/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace front {

std::string temporary_name(const std::string& path) {
    return path + ".tmp";
}

std::string write_whole_file(const std::string& path, const std::string& text) {
    if (path.empty()) return "no file name";
    std::string temporary = temporary_name(path);
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return temporary + ": " + std::strerror(errno);
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int write_error = errno;
    if (std::fflush(file) != 0 && written) {
        written = false;
        write_error = errno;
    }
    if (std::fclose(file) != 0 && written) {
        written = false;
        write_error = errno;
    }
    if (!written) {
        std::remove(temporary.c_str());
        return temporary + ": " + std::strerror(write_error);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Where a rename does not replace a file that is there (Windows), the old one goes
        // first; a reader then finds no file for a moment, never half of one.
        int rename_error = errno;
        if (std::remove(path.c_str()) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
            std::remove(temporary.c_str());
            return path + ": " + std::strerror(rename_error);
        }
    }
    return "";
}

std::string check_whole_file_writable(const std::string& path) {
    if (path.empty()) return "no file name";
    std::string temporary = temporary_name(path);
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return temporary + ": " + std::strerror(errno);
    std::fclose(file);
    std::remove(temporary.c_str());
    return "";
}

} // namespace front
