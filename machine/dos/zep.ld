/* ZEP.EXE: an MZ executable written by the linker itself (lld, --oformat binary).
 *
 * File:    MZ header (2 paragraphs) | payload blocks | near segment's code and data
 * Memory:  PSP | payload blocks | near segment: code, data, BSS, stacks (under 64 KB)
 *
 * The near segment comes last so that its BSS and stacks need no room in the
 * file: DOS allocates them after the load module (the header's minimum and
 * maximum allocation). Code, data and stack share one segment (CS = DS = SS),
 * linked from offset 0. Each payload piece is its own paragraph-aligned block,
 * read through a segment register; nothing addresses them as near data.
 */
ENTRY(dos_entry)

HEADER_SIZE = 0x20;
MAIN_STACK_SIZE = 0x1000;
ISR_STACK_SIZE = 0x800;
FAR_VMA = 0x1000000;   /* payload blocks are never near data: keep them apart */
HEADER_VMA = 0x2000000;

SECTIONS
{
    .payload FAR_VMA : AT(HEADER_SIZE)
    {
        far_blocks_base = .;
        . = ALIGN(16); KEEP(*(.rodata.*code_image_piece_1))
        . = ALIGN(16); KEEP(*(.rodata.*code_image_piece_2))
        . = ALIGN(16); KEEP(*(.rodata.*code_image_piece_3))
        . = ALIGN(16); KEEP(*(.rodata.*code_image_piece_4))
        . = ALIGN(16); KEEP(*(.rodata.*code_image_piece_5))
        . = ALIGN(16); KEEP(*(.rodata.*code_image_piece_6))
        . = ALIGN(16);
    }
    near_lma = LOADADDR(.payload) + SIZEOF(.payload);

    .text 0 : AT(near_lma)
    {
        KEEP(*(.entry))
        *(.text .text.*)
        __text_end = .;
    }
    .loader_image ALIGN(16) : { *(.rodata.LoaderImage) }
    .rodata : { *(.rodata .rodata.* .rodata1) }
    .data :
    {
        *(.data .data.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    file_end = LOADADDR(.data) + SIZEOF(.data);

    .bss (NOLOAD) : ALIGN(16)
    {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(16);
        __stacks_start = .;
        . += ISR_STACK_SIZE;
        isr_stack_top = .;
        . += MAIN_STACK_SIZE;
        dos_stack_top = .;
        __bss_end = .;
    }
    near_end = .;

    .mz_header HEADER_VMA : AT(0)
    {
        SHORT(0x5A4D)                                    /* "MZ" */
        SHORT(file_end % 512)                            /* bytes in the last page */
        SHORT((file_end + 511) / 512)                    /* pages in the file */
        SHORT(0)                                         /* relocations: none */
        SHORT(HEADER_SIZE / 16)                          /* header paragraphs */
        SHORT((near_lma + near_end - file_end + 15) / 16) /* minimum allocation */
        SHORT((near_lma + near_end - file_end + 15) / 16) /* maximum allocation */
        SHORT((near_lma - HEADER_SIZE) / 16)             /* SS, from the load segment */
        SHORT(dos_stack_top)                             /* SP */
        SHORT(0)                                         /* checksum */
        SHORT(dos_entry)                                 /* IP */
        SHORT((near_lma - HEADER_SIZE) / 16)             /* CS, from the load segment */
        SHORT(0x1C)                                      /* relocation table offset */
        SHORT(0)                                         /* overlay */
        LONG(0)
    }

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
}

ASSERT(near_end <= 0xF000, "ZEP.EXE: the near segment leaves less than 4 KB of its 64 KB free")
ASSERT(SIZEOF(.mz_header) == HEADER_SIZE, "ZEP.EXE: the MZ header is not two paragraphs")
ASSERT(near_lma % 16 == 0, "ZEP.EXE: the near segment does not start on a paragraph")
