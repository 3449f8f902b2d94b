# PORTCHK.COM's interrupt routines. They run on whatever stack the interrupt
# found and address the program's data through CS, its one segment.
    .code16
    .data
    .globl check_port_base, check_wake_bytes, check_wake_sent, check_received
    .globl check_wake_length, check_received_count, check_ticks, check_old_tick
check_port_base:      .word 0
check_wake_bytes:     .word 0   # near address of the bytes to send
check_wake_length:    .word 0
check_wake_sent:      .word 0
check_received:       .space 16
check_received_count: .word 0
check_ticks:          .word 0
check_causes_left:    .word 0   # how many more causes this interrupt may serve
check_old_tick:       .word 0, 0

    .text
# Interrupt 1Ch: count the tick, then go on to the routine found there.
    .globl check_tick_isr
check_tick_isr:
    incw %cs:check_ticks
    ljmp *%cs:check_old_tick

# The UART's IRQ: every pending cause, received bytes kept, the wake bytes
# sent one per transmitter-empty interrupt, then the end of interrupt.
    .globl check_serial_isr
check_serial_isr:
    push %ax
    push %bx
    push %dx
    push %ds
    push %cs
    pop %ds
    movw $8, check_causes_left   # a UART has a few causes at once, never this many
next_cause:
    decw check_causes_left
    js done
    mov check_port_base, %dx
    add $2, %dx                  # IIR
    in %dx, %al
    test $1, %al
    jnz done                     # nothing pending
    and $6, %al
    sub $2, %dx                  # back to RBR/THR
    cmp $4, %al
    je received
    cmp $2, %al
    je transmit
    add $5, %dx                  # line status (6) or modem status (0): read to clear
    cmp $6, %al
    je 1f
    inc %dx
1:  in %dx, %al
    jmp next_cause
received:
    in %dx, %al
    mov check_received_count, %bx
    cmp $16, %bx
    jae next_cause
    mov %al, check_received(%bx)
    incw check_received_count
    jmp next_cause
transmit:
    mov check_wake_sent, %bx
    cmp check_wake_length, %bx
    jae next_cause
    add check_wake_bytes, %bx
    mov (%bx), %al
    out %al, %dx
    incw check_wake_sent
    jmp next_cause
done:
    mov $0x20, %al
    out %al, $0x20
    pop %ds
    pop %dx
    pop %bx
    pop %ax
    iret
