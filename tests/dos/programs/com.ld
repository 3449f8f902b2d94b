/* A .COM program: one segment, loaded by DOS at offset 0x100 after the PSP,
 * CS = DS = ES = SS. The file is the image from 0x100 on; the BSS and the
 * stack follow it in the segment and take no room in the file. */
ENTRY(com_entry)

STACK_SIZE = 0x800;

SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.entry)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.* .rodata1) }
    .data : { *(.data .data.*) }
    .init_array : { KEEP(*(.init_array* .ctors*)) }
    .bss (NOLOAD) : ALIGN(16)
    {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(16);
        . += STACK_SIZE;
        com_stack_top = .;
        __bss_end = .;
    }
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
}

ASSERT(__bss_end <= 0xFFF0, "a .COM program must fit its segment")
ASSERT(SIZEOF(.init_array) == 0, "nothing runs static constructors in a .COM program")
