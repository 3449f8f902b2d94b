// A file a reader sees whole or not at all: written to a temporary name beside it, then
// renamed over it. Standard C only, so that every host has it.
#pragma once
#include <string>

namespace front {

// The temporary name a whole file is written under first.
std::string temporary_name(const std::string& path);

// Writes text to path; returns "" or what went wrong (the temporary file is taken away).
std::string write_whole_file(const std::string& path, const std::string& text);

// Whether write_whole_file can write there: its temporary file made and taken away
// again; "" or why not. Asked before a run, so that a report that cannot be written
// stops the run before it sends anything.
std::string check_whole_file_writable(const std::string& path);

} // namespace front
