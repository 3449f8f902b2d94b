/*
 * Reads HEX text line by line, has parse_record check each line, then checks the order of the
 * records before adding them to the stream. The file version only opens the file and hands it on.
 * After a failure in a line the stream still holds the records accepted before it.
 */
#include "hex_stream.h"

#include <fstream>

namespace hex {
namespace {

std::string located(const std::string& name, size_t line, const std::string& reason) {
    return name + ":" + std::to_string(line) + ": " + reason;
}

} // namespace

bool read_stream(std::istream& in, const std::string& name, Stream& stream, std::string& error) {
    stream = Stream();
    std::string line;
    size_t line_number = 0;
    size_t start_record_line = 0; // line of a start segment address record still open
    bool ended = false;
    while (std::getline(in, line)) {
        ++line_number;
        // Files are opened in binary mode, so CRLF line ends leave a '\r' that parse_record would
        // refuse as a digit.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Tested before parsing, so that even an empty line after the end record is refused.
        if (ended) {
            error = located(name, line_number, "text after the end-of-file record");
            return false;
        }
        Record record;
        std::string reason;
        if (!parse_record(line, record, reason)) {
            error = located(name, line_number, reason);
            return false;
        }
        if (start_record_line != 0 && record.type != end_of_file_record) {
            error = located(name, start_record_line,
                            "start segment address record not directly before end of file");
            return false;
        }
        if (record.type == end_of_file_record) {
            if (start_record_line == 0) {
                error = located(name, line_number,
                                "end of file without a start segment address record before it");
                return false;
            }
            ended = true;
        }
        // Set after the checks, which need to know whether the previous record was a start segment
        // one.
        start_record_line = record.type == start_segment_record ? line_number : 0;
        stream.raw.insert(stream.raw.end(), record.raw.begin(), record.raw.end());
        stream.records.push_back(record);
    }
    if (!ended) {
        error = located(name, line_number, "missing end-of-file record");
        return false;
    }
    return true;
}

bool read_stream_file(const std::string& path, Stream& stream, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ":0: cannot open file";
        return false;
    }
    return read_stream(in, path, stream, error);
}

} // namespace hex
