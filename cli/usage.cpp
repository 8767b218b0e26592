/*
 * Supplies the two fixed texts that the command line prints, the help and the version, without
 * printing anything itself. Both functions take no arguments, share no state and depend on no
 * earlier call, so they can be used before an adapter or disk image has been set up. Each builds a
 * new string from literals joined at compile time and returns it by value, ending in a newline,
 * which leaves the choice of stream and exit status to the caller.
 */
#include "cli/usage.h"

namespace cli {

// The text is written by hand and nothing derives it from the code it describes, so a change to an
// option, a default, a limit or an exit status has to be repeated here. Some limits follow from
// the adapter layer. The configuration reply carries the 350 base port as one byte that TellMeOS
// multiplies by 8, so the highest port is 0xFF * 8 = 0x7F8, and a port that is no multiple of 8
// could not be reported. Slots 1 to 8 are the ones GetControllersInfo scans.
std::string usage_text() {
  // In a raw literal, line breaks, indentation, quotes and backslashes reach the output exactly as
  // typed. The text starts right after the opening parenthesis so that no blank line comes first,
  // and the last line break before the closing one ends the output. A closing parenthesis directly
  // followed by a double quote would end the literal early; wording that needs this pair calls for
  // a delimiter, as in R"x( ... )x". Macros are not expanded inside, so the V1.4 in the heading
  // does not follow ZURAR_VERSION. Keep lines within 80 columns, the narrowest terminal the text
  // allows.
  return R"(Usage: zurar [OPTIONS] [IMAGE...]
       zurar --list [--json] [MACHINE OPTIONS | IMAGE...]
       zurar --undo IMAGE [--force] [--json]
       zurar --dump IMAGE [--family 480|350] [--sfdisk] > LAYOUT
       zurar --apply LAYOUT [--dry-run] [--json] IMAGE...
Corvane Zurar Utility V1.4: lists, creates, deletes and formats the partitions
of the SCSI disks on emulated VEXA 480 and VEXA 350 EISA host adapters.

The machine:
  IMAGE...                 disk images on targets 0, 1, 2, ... of one VEXA 480
                           primary adapter in slot 1 (at most 7; not together
                           with --adapter)
  --adapter SLOT:FAMILY[,secondary][,primary][,restart][,irq=N][,base=0xNNN]
                           an adapter; FAMILY is 480 or 350, SLOT 1 to 8;
                           primary unless "secondary"; "restart": it asks for
                           a restart when opened; irq=N: interrupt line 3 to
                           15; base=: the 350 family's port, a multiple of 8
                           from 0x100 to 0x7F8
  --disk SLOT:TARGET:PATH[,vendor=TEXT][,product=TEXT][,format=FMT][,FAULT...]
                           a disk image on target 0 to 6 of the adapter in SLOT
                           (product: by default the image's file name; FMT:
                           what the image is, raw whatever it looks like,
                           else found from its content, and then an image
                           that names other files is refused: raw, qcow2,
                           vhd, vdi, vmdk); for
                           testing, FAULTs of its commands (@BLOCK: only
                           block reads and writes of that block):
                           delay=MS[@BLOCK] each command takes MS milliseconds,
                           ioerror=BLOCK, nopickup[@BLOCK], nointerrupt[@BLOCK]
  --create SIZE            create missing images with this size (512M, 2G, ...),
                           in the format the name ends with (.qcow2, .vhd,
                           .vdi, .vmdk; raw otherwise); needs an image
  --format FORMAT          every image without format= is in FORMAT (also
                           with --undo, --dump and --apply)
  --machine FILE           these options from FILE, one per line; # comments
Without any of these, the default machine: a VEXA 480 adapter in slot 1 with a
1 GiB disk and a VEXA 350 adapter in slot 2 with a 2 GiB disk, their images
slot1-target0.img and slot2-target0.img in $XDG_DATA_HOME/zurar (by default
~/.local/share/zurar), created on first use.

Listing and undo (no screen; exit status 0, or 1 with a message):
  --list                   print every disk of the machine with its partition
                           table and volumes, as the screens show them; reads
                           only: nothing is written, nothing created
  --json                   one JSON document: with --list the listing (schema
                           in the README); with --undo and --apply the report
                           (done or not, the reason, the blocks)
  --undo IMAGE             put back every block that the newest run not yet
                           undone changed on IMAGE, from its undo journal in
                           $XDG_STATE_HOME/zurar/undo (by default
                           ~/.local/state/zurar/undo; the last 10 runs of each
                           image are kept); refused when any of those blocks
                           changed since; again: one more run back
  --force                  with --undo: put the blocks back even so

Layouts (no screen):
  --dump IMAGE             print the disk's layout as a text file to edit and
                           apply: a header (adapter family, cylinders), then
                           one line per entry, e.g. "slot=0 type=DOS start=0
                           end=1023 active=no format=FAT16"; entries of other
                           programs as "type=0x83 lba_start=N lba_length=N
                           keep"
  --family 480|350         with --dump: the adapter family the disk is
                           measured on (480)
  --sfdisk                 with --dump: the table as an sfdisk dump, which
                           "sfdisk IMAGE < DUMP" makes again
  --apply LAYOUT IMAGE...  make each image's table, and the volumes its
                           format= asks for, match LAYOUT (a --dump file, a
                           --list --json document of one disk, or the output
                           of sfdisk --dump or sfdisk -J: DOS and ZIDAZUR
                           partitions on whole cylinders); files=DIR
                           copies a folder into a volume, label=NAME labels
                           it, active=yes marks the boot partition; with the
                           creation dialog's checks and an undo journal; a
                           bad layout changes no image; each image is done
                           whole or left as it was
  --dry-run, -n, --no-act  with --apply: print each image's table before and
                           after and the volumes to format; write nothing

Display and keys:
  --mono                   monochrome display
  --keys FILE              headless: read the keys from FILE (a key script)
  --screen FILE            headless: write screen snapshots to FILE
  --help, -h               show this help and exit
  --version, -V            show the version and exit

In the menus: Up and Down move the bar, Enter chooses, F1 shows help, Esc goes
back ("EXIT?" at the adapter menu). In the partition list: Ins (or Ctrl+N)
creates, Del (or Ctrl+D) deletes, Enter formats (y formats, n or Esc does not),
Esc writes the table to the disk, Ctrl+C leaves now with nothing written. At the
REBOOT notice Ctrl+C ends the run. Ctrl+Z stops the program, fg
brings it back. Needs a terminal of at least 80 x 24 that can move the cursor
(UTF-8 locale). NO_COLOR: monochrome display. ESCDELAY: how long Esc waits
for the rest of a key's sequence, in milliseconds (75; 320 in the partition
list, where Esc writes).

Exit status: 0 normal end (also after the "no adapter" error); 1 usage or
set-up error, an undo refused, or a bad layout; 2 the run ended at the REBOOT
notice; 3 a key script ran out while the program waited for a key; 4 a write
to a disk failed (the disk refused it, or its undo journal could not be
written); 5 --apply did not do every image (each one not done is named).

The README and the manual page (man zurar; in the sources man -l docs/zurar.1)
tell more.
)";
}

// ZURAR_VERSION has to be defined by the build, since usage.h does not define it, and must expand
// to a quoted string: with "2.0" the three literals join into "zurar (Corvane Zurar Utility) 2.0"
// and a newline, while a bare 2.0 would not compile. The space before the macro name is needed, as
// a name touching the closing quote is read as a literal suffix and not expanded.
std::string version_text() { return "zurar (Corvane Zurar Utility) " ZURAR_VERSION "\n"; }

}  // namespace cli
