# ZEP.EXE's entry. DOS starts it with DS = ES = the PSP and CS:IP, SS:SP from
# the header. Everything up to start_386 is plain 8086 code: on an 8086, 8088
# or 80286 it prints one line and exits before any 32-bit instruction runs.
    .code16
    .section .entry, "ax", @progbits
    .globl dos_entry
dos_entry:
    pushf
    pop %ax
    mov %ax, %cx             # the flags as found
    and $0x0FFF, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xF000, %ax
    cmp $0xF000, %ax         # an 8086 or 8088 keeps bits 12-15 set
    je not_386
    mov %cx, %ax
    or $0x7000, %ax
    push %ax
    popf
    pushf
    pop %ax
    test $0x7000, %ax        # an 80286 in real mode keeps bits 12-14 clear
    jz not_386
    push %cx
    popf
    jmp start_386

not_386:
    push %cs
    pop %ds
    mov $cpu_message, %dx
    mov $0x09, %ah
    int $0x21
    mov $0x4C56, %ax         # exit code 86: outside every status and modem byte
    int $0x21

cpu_message:
    .ascii "ZEP needs an 80386 or later.\r\n$"

# From here on the processor is an 80386 or later.
start_386:
    mov %es, %bx             # the PSP
    mov %cs, %ax
    cli
    mov %ax, %ss
    movl $dos_stack_top, %esp
    sti
    mov %ax, %ds
    mov %ax, %es
    cld
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb
    mov %bx, dos_psp_segment
    calll dos_start          # does not return: it ends through int 21h/4Ch
1:  hlt
    jmp 1b
