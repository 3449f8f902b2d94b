/*
 * Turns a modem byte into a run status according to where it arrived. The raw byte is stored
 * before any test, so it survives a status_unexpected_byte result.
 */
#include "status/modem_status.h"

StatusCode status_from_modem(uint8_t b, ModemStatusPlace place) {
    modem_status_byte = b;
    bool modem_error = b >= status_bad_line_checksum && b <= status_bad_voltage;
    bool erase_progress = b == status_erasing || b == status_erased;
    if (modem_error || (place == modem_erase_status && erase_progress) ||
        (place == modem_verdict && b == status_download_verified))
        return static_cast<StatusCode>(b);
    return status_unexpected_byte;
}
