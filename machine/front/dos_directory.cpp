/*
 * Registers the --dir option, whose callback stores the path only once stat shows a directory
 * there. The callback keeps a reference to the caller's string, so that string must still exist
 * when the options are parsed.
 */
#include "front/dos_directory.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstring>

namespace front {

void describe_dos_directory(host::OptionParser& parser, std::string& directory) {
    parser.value("--dir", "PATH", "the DOS current directory: nvx.cfg is read there (default .)",
                 [&directory](const std::string& value) {
                     struct stat status;
                     if (stat(value.c_str(), &status) != 0) return value + ": " + strerror(errno);
                     if (!S_ISDIR(status.st_mode)) return value + ": not a directory";
                     directory = value;
                     return std::string();
                 });
}

} // namespace front
