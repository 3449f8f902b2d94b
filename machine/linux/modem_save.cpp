/*
 * Checks that a directory can take a download, then writes the two received streams and a JSON
 * summary there. save_download builds the summary from the modem's record and the host's figures,
 * and passes each file to write_file. The writes are chained: the first failure stops the rest,
 * leaves its reason in error, and leaves the files already written in place.
 */
#include "linux/modem_save.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace linuxhost {

namespace {

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string seconds(uint64_t ns) {
    char text[32];
    // Microsecond precision: 1500000 ns gives 1.500000. The longest 64-bit time needs 18
    // characters, well within the buffer.
    snprintf(text, sizeof text, "%.6f", static_cast<double>(ns) / 1e9);
    return text;
}

std::string payload_json(const modem::PayloadRecord& p, uint64_t first_ns, uint64_t last_ns) {
    return std::string("{\"bytes\": ") + std::to_string(p.raw.size()) +
           ", \"chars_received\": " + std::to_string(p.chars_received) +
           ", \"records\": " + std::to_string(p.records) +
           ", \"data_records\": " + std::to_string(p.data_records) +
           ", \"crc\": " + std::to_string(p.crc) +
           ", \"complete\": " + (p.complete ? "true" : "false") +
           ", \"error_status\": " + std::to_string(p.error_status) +
           ", \"verdict\": " + std::to_string(p.verdict) +
           ", \"overflowed\": " + std::to_string(p.overflowed) +
           ", \"max_fill\": " + std::to_string(p.max_fill) +
           ", \"first_byte_s\": " + seconds(first_ns) + ", \"last_byte_s\": " + seconds(last_ns) +
           "}";
}

bool write_file(const std::string& path, const void* bytes, size_t size, std::string& error) {
    FILE* f = fopen(path.c_str(), "wb");
    // fwrite may not be handed a null buffer, even for nothing
    bool ok = f && (size == 0 || fwrite(bytes, 1, size, f) == size);
    // The close is checked too, because buffered bytes may reach the disk only then, and a full
    // disk would otherwise pass for success. A file that opened is closed even after a short
    // write.
    if (f && fclose(f) != 0) ok = false;
    if (!ok) error = path + ": " + strerror(errno);
    return ok;
}

} // namespace

std::string summary_json(const modem::ModemRecord& r, const LineFigures& f, const char* ended) {
    std::string statuses, lines;
    // An empty string so far means this is the first item, which gets no comma. That holds because
    // no item is ever empty text: a number has a digit, and json_string returns at least its two
    // quotes.
    for (uint8_t s : r.statuses) statuses += (statuses.empty() ? "" : ", ") + std::to_string(s);
    std::string after_each;
    for (uint32_t n : f.after_each_xoff)
        after_each += (after_each.empty() ? "" : ", ") + std::to_string(n);
    for (const std::string& l : r.config_lines)
        lines += (lines.empty() ? "" : ", ") + json_string(l);
    return std::string("{\n  \"ended\": ") + json_string(ended) +
           ",\n  \"run_rate\": " + std::to_string(r.run_rate) +
           ",\n  \"loader\": " + payload_json(r.loader, f.loader_first_ns, f.loader_last_ns) +
           ",\n  \"code\": " + payload_json(r.code, f.code_first_ns, f.code_last_ns) +
           ",\n  \"statuses\": [" + statuses + "]" + ",\n  \"config_lines\": [" + lines + "]" +
           ",\n  \"xoff_sent\": " + std::to_string(r.xoff_sent) +
           ",\n  \"xon_sent\": " + std::to_string(r.xon_sent) +
           ",\n  \"most_after_xoff\": " + std::to_string(f.most_after_xoff) +
           ",\n  \"after_each_xoff\": [" + after_each + "]" +
           ",\n  \"chars_garbled\": " + std::to_string(r.chars_garbled) +
           ",\n  \"chars_ignored\": " + std::to_string(r.chars_ignored) +
           ",\n  \"chars_lost_in_reset\": " + std::to_string(r.chars_lost_in_reset) +
           ",\n  \"sent_dropped\": " + std::to_string(f.sent_dropped) +
           ",\n  \"latest_wake_s\": " + seconds(f.latest_wake_ns) +
           ",\n  \"largest_read\": " + std::to_string(f.largest_read) + "\n}\n";
}

bool prepare_save_directory(const std::string& directory, std::string& error) {
    struct stat info;
    // Makes the last part of the path only; a missing parent is an error. EEXIST is let through
    // because the name may belong to something else, which the next check finds out.
    if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        error = directory + ": " + strerror(errno);
        return false;
    }
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = directory + ": not a directory";
        return false;
    }
    for (const char* name : {"loader.bin", "code.bin", "summary.json"}) {
        std::string path = directory + "/" + name;
        // lstat does not follow links, so a symbolic link under one of these names is refused even
        // if it leads to a regular file, while the directory itself may be a link. A name that
        // does not exist yet passes.
        if (lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            error = path + ": not a regular file";
            return false;
        }
    }
    // Permissions, a read-only file system, a full one's inodes: only a write tells.
    std::string probe = directory + "/.zep-modem-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs the string's own buffer, and probe
    // then holds the name to unlink.
    int fd = mkstemp(&probe[0]);
    if (fd < 0) {
        error = directory + ": cannot write there: " + strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

bool save_download(const std::string& directory, const modem::ModemRecord& record,
                   const LineFigures& figures, const char* ended, std::string& error) {
    std::string json = summary_json(record, figures, ended);
    return write_file(directory + "/loader.bin", record.loader.raw.data(), record.loader.raw.size(),
                      error) &&
           write_file(directory + "/code.bin", record.code.raw.data(), record.code.raw.size(),
                      error) &&
           write_file(directory + "/summary.json", json.data(), json.size(), error);
}

} // namespace linuxhost
