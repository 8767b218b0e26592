; A volume boot sector for the boot tests: shows a marker text with the
; drive number it was given in DL and the type byte of the table entry that
; DS:SI points at, then stops.
        cpu     8086
        bits    16
        org     0x7C00

start:  mov     [cs:drive], dl
        mov     al, [si + 4]            ; the entry's type byte, read with the loader's DS
        mov     [cs:type], al
        xor     ax, ax
        mov     ds, ax
        cld
        mov     si, text_marker
        call    print
        mov     al, [drive]
        call    print_hex
        mov     si, text_type
        call    print
        mov     al, [type]
        call    print_hex
        sti
.halt:  hlt
        jmp     short .halt

print:  lodsb
        test    al, al
        jz      .done
        call    put
        jmp     short print
.done:  ret

print_hex:
        push    ax
        mov     cl, 4
        shr     al, cl
        call    nibble
        pop     ax
        and     al, 0x0F
nibble: add     al, '0'
        cmp     al, '9'
        jbe     put
        add     al, 'A' - '9' - 1
put:    mov     ah, 0x0E
        mov     bx, 0x0007
        int     0x10
        ret

text_marker:    db      "ZURAR TEST BOOT OK DL=", 0
text_type:      db      " TYPE=", 0
drive:          db      0
type:           db      0

        times   510 - ($ - $$) db 0
        dw      0xAA55
