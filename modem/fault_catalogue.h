#pragma once
#include <stddef.h>
#include <stdint.h>

namespace modem {

// One way a download can go, with the outcome the program must end with.
struct CatalogueEntry {
    const char* name;        // unique, usable as a test name
    const char* options;     // the modem option string that sets it up
    const char* description; // one line
    int16_t final_status;    // the program's final status
    uint8_t exit_code;       // 0 for a successful download (20), else final_status
};

const CatalogueEntry* fault_catalogue();
size_t fault_catalogue_size();
// The entry of that name, or nullptr.
const CatalogueEntry* find_catalogue_entry(const char* name);

} // namespace modem
