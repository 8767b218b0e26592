; The master boot loader stored in `bootstrap` and written to block 0 of a
; disk whose record had no signature.
;
; The BIOS loads block 0 at 0000:7C00 and jumps to it with the boot drive in
; DL. The loader
;   1. moves itself to 0000:0600, out of the way of the sector it loads;
;   2. looks for the one table entry whose boot indicator is 0x80; any other
;      non-zero boot indicator (a second 0x80 included) shows "Invalid
;      partition table" and stops; with no active entry it hands control back
;      to the BIOS through int 18h;
;   3. reads the active partition's first sector to 0000:7C00, up to five
;      attempts with a disk reset (function 00h) between them, else shows
;      "Error loading operating system" and stops. When the BIOS offers the
;      extended read (int 13h function 41h says so), the sector is read with
;      function 42h from the entry's starting block, so a partition beyond
;      cylinder 1023 boots. Otherwise it is read with function 02h from the
;      entry's head, cylinder and sector bytes, which reach only the first
;      1024 cylinders: a partition starting beyond them shows the error at
;      once rather than loading whatever its wrapped bytes name. An entry
;      whose starting block is 0 (or whose cylinder bytes name block 0 when
;      they are read) would load this record again: it shows the error too;
;   4. checks that sector's signature 0xAA55, else shows "Missing operating
;      system" and stops;
;   5. jumps to it at 0000:7C00 with the boot drive in DL and DS:SI at the
;      active entry (in the relocated table).
;
; The formatter copies the first 448 bytes of this image into the code area
; of every volume boot sector it writes (offset 62, reached by the volume
; boot sector's jump). Such a volume holds no operating system, so when the
; loader finds that it is not running at 0000:7C00 it shows "Missing
; operating system" and stops instead of reading a table that is not there.
; Everything up to that test is position-independent.
;
; "Stops" means: interrupts on, the processor halted in a loop, so that the
; machine's restart keys still work.
;
; Code and messages fill bytes 0 to 445; the table (four empty entries) and
; the signature follow.

        cpu     8086
        bits    16
        org     0x0600

LOAD_ADDR       equ     0x7C00          ; where the BIOS puts a boot sector
RELOC_ADDR      equ     0x0600          ; where the loader moves itself
TABLE_OFFSET    equ     446
ENTRY_SIZE      equ     16
ENTRY_COUNT     equ     4
ACTIVE          equ     0x80
READ_ATTEMPTS   equ     5
SIGNATURE       equ     0xAA55
EXT_CHECK       equ     0x41            ; int 13h: are the extensions there?
EXT_ASK         equ     0x55AA          ; ... asked with this in BX,
EXT_ANSWER      equ     0xAA55          ; ... answered with this in BX
EXT_PACKETS     equ     1               ; CX bit: packet-addressed reads
EXT_READ        equ     0x42            ; int 13h: read by block address
; The first block past cylinder 1023 of 945 blocks: 1024 * 945 = 0x000EC400.
CHS_LIMIT_HIGH  equ     0x000E
CHS_LIMIT_LOW   equ     0xC400

start:
        cli
        xor     ax, ax
        mov     ss, ax
        mov     sp, LOAD_ADDR           ; the stack grows down from the load address
        sti
        cld

        ; Where is this code? CS * 16 + offset of start, low 16 bits.
        call    .where
.where: pop     bx
        sub     bx, .where - start      ; BX = offset of start within CS
        mov     ax, cs
        mov     cl, 4
        shl     ax, cl
        add     ax, bx
        cmp     ax, LOAD_ADDR
        je      relocate

        ; Not loaded as block 0: the code area of a volume boot sector.
        push    cs
        pop     ds
        lea     si, [bx + msg_missing - start]
        jmp     print_and_stop

relocate:
        xor     ax, ax
        mov     ds, ax
        mov     es, ax
        mov     si, LOAD_ADDR
        mov     di, RELOC_ADDR
        mov     cx, 256
        rep     movsw
        jmp     0x0000:relocated

relocated:
        mov     [boot_drive], dl

        ; Find the active entry; every other entry must have 0 there.
        mov     si, RELOC_ADDR + TABLE_OFFSET
        xor     di, di                  ; the active entry, 0 while none
        mov     cx, ENTRY_COUNT
.scan:  mov     al, [si]
        cmp     al, ACTIVE
        jne     .not_active
        test    di, di
        jnz     invalid_table           ; a second active entry
        mov     di, si
        jmp     short .next
.not_active:
        test    al, al
        jnz     invalid_table           ; a boot indicator other than 0 and 0x80
.next:  add     si, ENTRY_SIZE
        loop    .scan

        test    di, di
        jnz     load
        int     0x18                    ; nothing to start: back to the BIOS
        jmp     stop

load:
        mov     [active_entry], di
        ; A starting block of 0 names this record itself, as do cylinder
        ; bytes 0/0/1 read without the extensions: loading it would start the
        ; loader again, for ever. (A tool that fills in only the cylinder
        ; bytes leaves the block fields 0.)
        mov     ax, [di + 8]
        or      ax, [di + 10]
        jz      load_error
        ; Does the BIOS offer the extended read? Then the first block is read
        ; by its block address, wherever it lies on the disk.
        mov     ah, EXT_CHECK
        mov     bx, EXT_ASK
        mov     dl, [boot_drive]
        int     0x13
        jc      .no_ext
        cmp     bx, EXT_ANSWER
        jne     .no_ext
        test    cl, EXT_PACKETS         ; packet-addressed reads supported
        jz      .no_ext
        mov     byte [use_packet], 1
        jmp     short .start
.no_ext:
        ; Without it only cylinders 0 to 1023 can be reached; a partition
        ; that starts further out (its cylinder bytes wrapped round or
        ; saturated) cannot be loaded. Reading what its bytes name instead
        ; would load block 0 again and start over for ever.
        mov     di, [active_entry]
        cmp     word [di + 10], CHS_LIMIT_HIGH
        ja      load_error
        jb      .own_chs
        cmp     word [di + 8], CHS_LIMIT_LOW
        jae     load_error
.own_chs:
        cmp     byte [di + 1], 0        ; head 0,
        jne     .start
        cmp     word [di + 2], 0x0001   ; sector 1 of cylinder 0: block 0
        je      load_error

.start: mov     byte [attempts_left], READ_ATTEMPTS
.read:  mov     di, [active_entry]
        mov     dl, [boot_drive]
        mov     bx, LOAD_ADDR           ; ES:BX = 0000:7C00
        cmp     byte [use_packet], 0
        je      .chs
        mov     ax, [di + 8]            ; the entry's starting block
        mov     [packet_block], ax
        mov     ax, [di + 10]
        mov     [packet_block + 2], ax
        mov     word [packet_count], 1  ; a failed read may have changed it
        mov     si, packet
        mov     ah, EXT_READ
        jmp     short .call
.chs:   mov     dh, [di + 1]            ; head
        mov     cx, [di + 2]            ; CL: sector and cylinder bits 8-9, CH: cylinder bits 0-7
        mov     ax, 0x0201              ; read one sector
.call:  int     0x13
        jnc     .loaded
        dec     byte [attempts_left]
        jz      load_error
        xor     ax, ax                  ; reset the disk before the next attempt
        mov     dl, [boot_drive]
        int     0x13
        jmp     short .read

.loaded:
        cmp     word [LOAD_ADDR + 510], SIGNATURE
        jne     missing_os
        mov     si, [active_entry]
        mov     dl, [boot_drive]
        jmp     0x0000:LOAD_ADDR

invalid_table:
        mov     si, msg_invalid
        jmp     short print_and_stop
load_error:
        mov     si, msg_load_error
        jmp     short print_and_stop
missing_os:
        mov     si, msg_missing
        ; falls through

; Writes the NUL-terminated text at DS:SI through the BIOS teletype, then
; stops.
print_and_stop:
        lodsb
        test    al, al
        jz      stop
        mov     ah, 0x0E
        mov     bx, 0x0007              ; page 0, light grey
        int     0x10
        jmp     short print_and_stop
stop:
        sti
.halt:  hlt
        jmp     short .halt

msg_invalid:    db      "Invalid partition table", 0
msg_load_error: db      "Error loading operating system", 0
msg_missing:    db      "Missing operating system", 0

boot_drive:     db      0
attempts_left:  db      0
use_packet:     db      0
active_entry:   dw      0

; The extended read's packet: its size, the block count, the buffer
; (offset, segment) and the 64-bit block address.
packet:         db      16, 0
packet_count:   dw      1
                dw      LOAD_ADDR, 0
packet_block:   dd      0, 0

%if ($ - $$) > TABLE_OFFSET
%error "the loader does not fit in bytes 0 to 445"
%endif
        times   TABLE_OFFSET - ($ - $$) db 0
        times   ENTRY_COUNT * ENTRY_SIZE db 0   ; the partition table: four empty entries
        dw      SIGNATURE
