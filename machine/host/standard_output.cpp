/*
 * Keeps only the first failure's errno for the final report, so later errors that follow from it
 * cannot replace the real reason.
 */
#include "host/standard_output.h"

#include <errno.h>

#include <cstdio>
#include <cstring>

namespace host {

namespace {
int first_error = 0;
} // namespace

void note_output_failure(int error) {
    if (first_error == 0) first_error = error != 0 ? error : EIO;
}

bool standard_output_ok(std::string& why) {
    if (fflush(stdout) != 0 || ferror(stdout)) note_output_failure(errno);
    if (first_error == 0) return true;
    why = strerror(first_error);
    return false;
}

} // namespace host
