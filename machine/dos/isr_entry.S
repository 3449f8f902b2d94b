# Interrupt entry thunks. Each saves every register, loads DS and ES with the
# program's segment, moves to the program's stack when the interrupt came in on
# someone else's (inside DOS or the BIOS), calls its routine and returns.
    .code16
    .text

# Slot n calls isr_routines[n]; the break entry calls isr_routines[4] and then
# resumes the program or lets DOS end it, as the routine's result says; the
# critical-error entry calls isr_routines[5] and gives DOS its result in AL.
    .macro entry_body slot, keep_result=0
    pushal
    push %ds
    push %es
    push %fs
    push %gs
    mov $(\slot * 4), %si
    mov %cs, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ss, %dx
    mov %esp, %ebx
    cmp %ax, %dx
    je 1f
    mov %ax, %ss             # someone else's stack: take the free part of ours
    movzwl isr_stack_next, %esp
    jmp 2f
1:  movzwl %sp, %esp
2:  pushw isr_stack_next
    push %dx
    pushl %ebx
    mov %sp, isr_stack_next  # a nested entry from a foreign stack goes below
    cld
    calll *isr_routines(%si)
    .if \keep_result
    mov %ax, routine_result
    .endif
    popl %ebx
    pop %dx
    popw isr_stack_next
    mov %dx, %ss
    mov %ebx, %esp
    pop %gs
    pop %fs
    pop %es
    pop %ds
    popal
    .endm

    .macro isr_entry slot
    .globl isr_entry_\slot
isr_entry_\slot:
    entry_body \slot
    iret
    .endm

    isr_entry 0
    isr_entry 1
    isr_entry 2
    isr_entry 3

# Interrupt 23h: a nonzero result resumes the program (iret); zero lets DOS
# end it (far return with carry set).
    .globl break_entry
break_entry:
    entry_body 4, 1
    cmpw $0, %cs:routine_result
    je 3f
    iret
3:  stc
    lret

# Interrupt 24h: DOS takes the routine's result in AL as its answer (3: fail the
# call). Every other register goes back as DOS had it.
    .globl critical_error_entry
critical_error_entry:
    entry_body 5, 1
    movb %cs:routine_result, %al
    iret
