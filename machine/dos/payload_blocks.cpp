// Where the payload pieces are: the linker gives each its own paragraph-aligned
// block, addressed from far_blocks_base, in the load module after the header.
#include "dos_machine.h"

extern "C" char far_blocks_base[];

PayloadLocation payload_segment_of(const uint8_t* block) {
    uintptr_t offset =
        reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(far_blocks_base);
    // The load module begins one paragraph-worth of PSP (256 bytes) past the PSP.
    return static_cast<PayloadLocation>(dos_psp_segment + 0x10 + offset / 16);
}
