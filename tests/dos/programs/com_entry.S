# A .COM program's entry: the BSS cleared, the stack moved to one of the
# program's own (the compiler addresses it through all of ESP), com_main
# called, and its result handed to DOS as the exit code.
    .code16
    .section .entry, "ax", @progbits
    .globl com_entry
com_entry:
    cld
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb
    cli
    movl $com_stack_top, %esp
    sti
    calll com_main
    mov $0x4C, %ah
    int $0x21
