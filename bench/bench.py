#!/usr/bin/env python3
"""Measures zurar beside the tools a user would pick instead, in one run,
and prints one table: each figure, its reference, the ratio and the goal.

Called by bench/run after the release build; takes the build folder as its
argument. Every image is sparse and lives in a temporary folder that is
removed at the end. Nothing here fails: a figure that cannot be taken is
shown as "n/a" with the reason below the table.
"""
import fcntl
import json
import os
import pty
import re
import select
import signal
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
ZURAR = os.path.join(BUILD, "zurar")
INPROCESS = os.path.join(BUILD, "bench", "zurar_bench_inprocess")
PEAKRSS = os.path.join(BUILD, "bench", "zurar_bench_peakrss")
VALGRIND = shutil.which("valgrind")
CFDISK = shutil.which("cfdisk") or "/usr/sbin/cfdisk"
MKFS_FAT = shutil.which("mkfs.fat") or "/usr/sbin/mkfs.fat"
TMUX = shutil.which("tmux") or "/usr/bin/tmux"
TICKS = os.sysconf("SC_CLK_TCK")

IDLE_SECONDS = 10
REPEATS = 5  # runs of each timed step; the median is shown
STARTUP_REPEATS = 31
# A format takes a few milliseconds, most of them flushes to a shared
# virtual disk that vary from one to the next.
FORMAT_REPEATS = 31

CYL = 945  # blocks in a partition cylinder
DOS = (0, 1023, 0x04)          # the largest DOS partition
ZIDAZUR = (1024, 5461, 0xFE)   # 4438 cylinders: the 2 GiB ZIDAZUR partition
ZIDAZUR_HALF_END = 3242        # 2219 cylinders: half of it
DISK_SIZE = "3G"               # 6657 cylinders: room for both

ENV = dict(os.environ, LC_ALL="C.UTF-8", TERM="screen")
notes = []


def note(text):
    notes.append(text)


# ---- tmux -------------------------------------------------------------------

class Tmux:
    """A tmux server of its own with one 80 x 25 session. The command waits
    for a line on its terminal before it starts, so that the pane's output
    can be recorded from the first byte; the time of its exec is written
    to `t0` (nanoseconds, the realtime clock)."""
    count = 0

    def __init__(self, workdir, command, record=None):
        Tmux.count += 1
        self.socket = "zurar-bench-%d-%d" % (os.getpid(), Tmux.count)
        self.t0_file = os.path.join(workdir, "t0-%d" % Tmux.count)
        quoted = " ".join(shq(w) for w in command)
        script = ("stty -echo; read go; date +%%s%%N > %s; exec env LC_ALL=C.UTF-8 %s"
                  % (shq(self.t0_file), quoted))
        self.tmux("new-session", "-d", "-s", "s", "-x", "80", "-y", "25", "sh -c " + shq(script))
        self.tmux("set-option", "-t", "s", "status", "off")
        if record:
            self.tmux("pipe-pane", "-o", "-t", "s", "cat > " + shq(record))
        time.sleep(0.3)  # the shell is at its read

    def tmux(self, *args):
        return subprocess.run([TMUX, "-L", self.socket, "-f", "/dev/null"] + list(args),
                              capture_output=True, text=True, env=ENV).stdout

    def start(self):
        self.tmux("send-keys", "-t", "s", "Enter")

    def exec_time(self):
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                with open(self.t0_file) as f:
                    text = f.read().strip()
                if text:
                    return int(text) / 1e9
            except OSError:
                pass
            time.sleep(0.005)
        return None

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "s")

    def rows(self):
        return self.screen().split("\n")

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "s", *keys)

    def pid(self):
        out = self.tmux("display-message", "-p", "-t", "s", "#{pane_pid}").strip()
        return int(out) if out.isdigit() else None

    def wait_for(self, needles, limit=20.0, poll=0.0):
        """Polls the screen until every needle shows; the time it first did."""
        deadline = time.time() + limit
        while time.time() < deadline:
            text = self.screen()
            seen = time.time()
            if all(n in text for n in needles):
                return seen
            if poll:
                time.sleep(poll)
        return None

    def close(self):
        self.tmux("kill-server")


def shq(word):
    return "'" + word.replace("'", "'\\''") + "'"


def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return None
    fields = stat[stat.rfind(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def size_of(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def clock_cell(rows):
    # Row 1, columns 65 to 72: the title bar's time of day.
    return rows[1][65:73] if len(rows) > 1 else ""


CSI = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>78]|[\x00-\x1f]")
CUP = re.compile(rb"\x1b\[(\d+);(\d+)H")


def idle_traffic_is_clock(data, seconds):
    """Whether the bytes sent while idle show only the clock's changed
    cells: text made of digits and colons, at most the 8 cells of the time
    a second, and every cursor address on the title bar's time."""
    shown = CSI.sub(b"", data)
    if any(ch not in b"0123456789:" for ch in shown):
        return False, "text other than the clock: %r" % shown[:40]
    if len(shown) > 8 * (seconds + 1):
        return False, "%d cells in %d s" % (len(shown), seconds)
    for row, col in CUP.findall(data):
        if int(row) != 2 or not 66 <= int(col) <= 73:
            return False, "cursor sent to row %s column %s" % (row.decode(), col.decode())
    return True, "%d cells in %d s" % (len(shown), seconds)


# PC colour numbers (black, blue, green, cyan, red, magenta, brown, grey) to
# the terminal's (ECMA-48 order).
ANSI_COLOUR = [0, 4, 2, 6, 1, 5, 3, 7]


def colour_change(prev, attr):
    """The shortest SGR sequence that takes the terminal from attribute
    `prev` (None: the terminal's defaults) to `attr` on a terminal with 8
    colours, where a bright foreground is bold."""
    fg, bg, bold = ANSI_COLOUR[attr & 7], ANSI_COLOUR[(attr >> 4) & 7], bool(attr & 8)
    full = ["0"] + (["1"] if bold else []) + ["3%d" % fg, "4%d" % bg]
    if prev is None:
        options = [full]
    else:
        pfg, pbg, pbold = ANSI_COLOUR[prev & 7], ANSI_COLOUR[(prev >> 4) & 7], bool(prev & 8)
        step = ((["1"] if bold and not pbold else []) + (["22"] if pbold and not bold else [])
                + (["3%d" % fg] if fg != pfg else []) + (["4%d" % bg] if bg != pbg else []))
        options = [full, step]
    best = min(options, key=lambda p: len(";".join(p)))
    return 0 if not best else len("\x1b[%sm" % ";".join(best))


def screen_minimum(snapshot):
    """The fewest bytes that show a screen snapshot on an 80 x 25 terminal:
    every glyph in UTF-8 and, per run of cells of one attribute in reading
    order (a line's last cell wraps to the next line's first), the shortest
    colour change from the run before; no cursor moves."""
    lines = snapshot.split("\n")
    glyphs, attrs = lines[:25], lines[25:50]
    cells = [int(row[2 * c:2 * c + 2], 16) for row in attrs for c in range(80)]
    text = sum(len(line.encode()) for line in glyphs)
    runs, change, prev = 0, 0, None
    for a in cells:
        if a != prev:
            runs += 1
            change += colour_change(prev, a)
            prev = a
    return text + change, text, runs


def byte_breakdown(data):
    """Where the bytes of a recording go: cursor addressing, colour and
    attribute changes, the rest of the control sequences, and text."""
    moves = sum(len(m.group()) for m in re.finditer(rb"\x1b\[[0-9;]*[HfABCDGd]|[\r\n\b]", data))
    sgr = sum(len(m.group()) for m in re.finditer(rb"\x1b\[[0-9;]*m|\x0f|\x0e", data))
    control = sum(len(m.group()) for m in CSI.finditer(data))
    return {"moves": moves, "sgr": sgr, "other": control - moves - sgr, "text": len(data) - control}


# ---- images ------------------------------------------------------------------

def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, env=ENV, **kw)


def timed_run(cmd):
    start = time.monotonic()
    r = run(cmd)
    return time.monotonic() - start, r


def write_keys(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def prepared_disk(work, zidazur_end=ZIDAZUR[1], name="prepared.img"):
    """A 3 GiB sparse image with the largest DOS partition (cylinders 0 to
    1023) and a ZIDAZUR partition from 1024 to `zidazur_end` (2 GiB up to
    5461), made by zurar."""
    image = os.path.join(work, name)
    keys = write_keys(os.path.join(work, "prepare.keys"),
                      'Enter Enter\n'
                      'Ins Enter Enter Del Del Del Del "1023" Enter Enter\n'
                      'Ins "S" Enter Del Del Del Del "%d" Enter Enter\n'
                      'Esc Esc Esc Esc "y"\n' % zidazur_end)
    r = run([ZURAR, "--create", DISK_SIZE, image, "--keys", keys])
    dump = run(["sfdisk", "--dump", image]).stdout.decode()
    want = ["start=          63, size=      967617, type=4",
            "start=      967680, size=%12d, type=fe" % ((zidazur_end - 1023) * CYL)]
    if r.returncode != 2 or not all(w in dump for w in want):
        raise RuntimeError("the prepared image is not as expected (status %d):\n%s"
                           % (r.returncode, dump))
    return image


def fresh_copy(src, dst):
    if os.path.exists(dst):
        os.unlink(dst)
    subprocess.run(["cp", "--sparse=always", src, dst], check=True)
    return dst


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


# ---- 1 to 3: the terminal ----------------------------------------------------

ZURAR_FIRST = ["VEXA 480 Primary Controller   Slot #1", "VEXA 350 Secondary Controller Slot #2",
               "Select Controller", "Exit"]
CFDISK_FIRST = ["Disk:", ">>", "[  Dump  ]", "Quit program without writing changes"]


def terminal_session(work, name, command, first_screen, has_clock):
    """Start-up, first screen bytes, one bar move, idle processor use and
    idle bytes of one program in an 80 x 25 tmux session."""
    out = {}
    record = os.path.join(work, name + ".out")
    t = Tmux(work, command, record)
    try:
        t.start()
        seen = t.wait_for(first_screen, limit=20)
        t0 = t.exec_time()
        if seen is None or t0 is None:
            note("%s: the first screen never came up" % name)
            return out
        out["startup"] = seen - t0
        time.sleep(0.5)
        out["first_bytes"] = size_of(record)
        with open(record, "rb") as f:
            out["first_breakdown"] = byte_breakdown(f.read(out["first_bytes"]))
        pid = t.pid()

        # Idle: processor time and bytes over IDLE_SECONDS.
        c0, b0, w0 = cpu_seconds(pid), size_of(record), time.monotonic()
        clock0 = clock_cell(t.rows())
        time.sleep(1.1)
        clock1 = clock_cell(t.rows())
        time.sleep(max(0.0, IDLE_SECONDS - (time.monotonic() - w0)))
        c1, b1, w1 = cpu_seconds(pid), size_of(record), time.monotonic()
        if c0 is not None and c1 is not None:
            out["idle_cpu"] = (c1 - c0) / (w1 - w0)
        out["idle_bytes"] = (b1 - b0) / (w1 - w0)
        with open(record, "rb") as f:
            f.seek(b0)
            idle = f.read(b1 - b0)
        if has_clock:
            out["clock_ticks"] = clock0 != clock1 and re.fullmatch(r"\d\d:\d\d:\d\d", clock1) is not None
            out["idle_clock_only"] = idle_traffic_is_clock(idle, round(w1 - w0))

        # One light-bar move, just after a clock tick so that none falls in it.
        for _ in range(5):
            if has_clock:
                before = clock_cell(t.rows())
                deadline = time.time() + 2
                while clock_cell(t.rows()) == before and time.time() < deadline:
                    time.sleep(0.01)
                time.sleep(0.05)
            s0, tick = size_of(record), clock_cell(t.rows())
            t.keys("Down")
            time.sleep(0.3)
            s1 = size_of(record)
            if not has_clock or clock_cell(t.rows()) == tick:
                out["move_bytes"] = s1 - s0
                break
            t.keys("Up")
            time.sleep(0.3)
    finally:
        t.close()
    return out


def headless_snapshot(work, command):
    """The screen a headless run of `command` shows before its first key."""
    keys = write_keys(os.path.join(work, "snapshot.keys"), "Screen\n")
    shot = os.path.join(work, "snapshot.screen")
    run(command + ["--keys", keys, "--screen", shot])
    try:
        with open(shot, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def startup_times(work, command, first_screen, repeats):
    """The median time from exec to the first complete screen: the program
    runs on a pseudo-terminal of 80 x 25 whose output is read as it comes,
    and the screen is complete once every needle has been drawn (the text
    with the control sequences taken out). Polling a tmux pane would see it
    only at the next look, a millisecond or two later."""
    times = []
    for _ in range(repeats):
        took = pty_first_screen(command, first_screen)
        if took is not None:
            times.append(took)
    return median(times)


def pty_first_screen(command, needles, limit=20.0):
    # Blanks may be skipped by cursor moves: the needles are looked for
    # without them.
    wanted = [n.replace(" ", "") for n in needles]
    start = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.execvpe(command[0], command, ENV)
        finally:
            os._exit(127)
    raw, seen = b"", None
    try:
        while time.monotonic() - start < limit:
            ready, _, _ = select.select([master], [], [], 0.5)
            if not ready:
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            now = time.monotonic()
            raw += chunk
            shown = CSI.sub(b"", raw).decode(errors="replace").replace(" ", "")
            if all(n in shown for n in wanted):
                seen = now
                break
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(master)
    return None if seen is None else seen - start


# ---- 4: format speed, in process --------------------------------------------

def spread_text(values, unit_scale=1e-3, unit="ms"):
    """"median (p10 to p90)" of `values` (microseconds unless scaled)."""
    q = quantiles(values)
    return "%.2f %s (p10 %.2f, p90 %.2f)" % (q[0] * unit_scale, unit, q[1] * unit_scale,
                                             q[2] * unit_scale)


def quantiles(values):
    v = sorted(values)
    at = lambda f: v[int(round(f * (len(v) - 1)))]
    return at(0.5), at(0.1), at(0.9)


def inprocess(args):
    r = run([INPROCESS] + args)
    if r.returncode != 0:
        note("zurar_bench_inprocess %s failed: %s" % (args[0], r.stderr.decode().strip()[-300:]))
        return None
    return r.stdout.decode()


def callgrind(args):
    """Instructions callgrind counts in the measured part of one run."""
    if not VALGRIND:
        note("valgrind is not installed: no instruction counts")
        return None
    out = os.path.join(tempfile.gettempdir(), "zurar-bench-cg-%d.out" % os.getpid())
    r = run([VALGRIND, "--tool=callgrind", "--instr-atstart=no", "--callgrind-out-file=" + out,
             INPROCESS] + args + ["--count"])
    try:
        with open(out) as f:
            m = re.search(r"^totals: (\d+)", f.read(), re.M)
        os.unlink(out)
    except OSError:
        m = None
    if r.returncode != 0 or not m:
        note("callgrind of %s failed: %s" % (args[0], r.stderr.decode().strip()[-200:]))
        return None
    return int(m.group(1))


def format_runs(source, image, part, repeats):
    """The phases of `repeats` in-process formats (microseconds), and the
    volume's figures (blocks, first block, blocks in all, cluster)."""
    start_cyl, end_cyl, kind = part
    out = inprocess(["format", source, image, str(start_cyl), str(end_cyl), "%x" % kind,
                     str(repeats)])
    if out is None:
        return None, None
    runs = []
    for line in out.splitlines():
        m = re.match(r"total ([-\d.]+) journal ([-\d.]+) first_save ([-\d.]+) blocks ([-\d.]+) "
                     r"close ([-\d.]+) syncs (\d+)", line)
        if m:
            runs.append([float(v) for v in m.groups()])
    m = re.search(r"^blocks (\d+) first (\d+) total (\d+) cluster (\d+)", out, re.M)
    return runs, [int(v) for v in m.groups()] if m else None


def direct_runs(source, image, part, repeats, saved=None):
    start_cyl, end_cyl, kind = part
    args = ["direct", source, image, str(start_cyl), str(end_cyl), "%x" % kind, str(repeats)]
    out = inprocess(args + (["--saved", saved] if saved else []))
    return None if out is None else [float(v) for v in re.findall(r"^total ([\d.]+)", out, re.M)]


def format_speed(work, prepared, part):
    """The undoable format in process (journal, blocks and closing), beside
    the same blocks written directly with their old contents saved first,
    written directly alone, and mkfs.fat making a volume of the same size
    at the same place; each FORMAT_REPEATS times."""
    image = os.path.join(work, "format.img")
    runs, volume = format_runs(prepared, image, part, FORMAT_REPEATS)
    saved = direct_runs(prepared, image, part, FORMAT_REPEATS, os.path.join(work, "saved.bin"))
    direct = direct_runs(prepared, image, part, FORMAT_REPEATS)
    if not runs or not volume or not saved or not direct:
        return None
    first, total, cluster = volume[1], volume[2], volume[3]
    mkfs = []
    for _ in range(FORMAT_REPEATS):
        fresh_copy(prepared, image)
        took, r = timed_run([MKFS_FAT, "-F", "16", "-s", str(cluster), "-S", "512", "-f", "2",
                             "-r", "512", "-R", "1", "-a", "-h", str(first), "-g", "15/63",
                             "--offset", str(first), "-i", "20480FF8", image, str(total // 2)])
        if r.returncode != 0:
            note("mkfs.fat failed: %s" % r.stderr.decode().strip())
            return None
        mkfs.append(took * 1e6)
    os.unlink(image)
    start_cyl, end_cyl, kind = part
    instructions = callgrind(["format", prepared, image, str(start_cyl), str(end_cyl),
                              "%x" % kind, "1"])
    column = lambda i: [r[i] for r in runs]
    return {"total": column(0), "journal": column(1), "first_save": column(2),
            "blocks": column(3), "close": column(4), "syncs": int(median(column(5))),
            "saved": saved, "direct": direct, "mkfs": mkfs, "volume": volume,
            "instructions": instructions}


def format_rows(label, f):
    fm, sm, dm, mm = (median(f[k]) for k in ("total", "saved", "direct", "mkfs"))
    add("4. format %s (%d blocks written), in process" % (label, f["volume"][0]),
        spread_text(f["total"]), spread_text(f["saved"]) + " (saved+fdatasync, pwrite+fdatasync)",
        fmt_ratio(fm, sm), "<= 1.3x saved+direct", fm <= 1.3 * sm)
    add("", "", spread_text(f["direct"]) + " (pwrite+fdatasync)", fmt_ratio(fm, dm))
    add("", "", spread_text(f["mkfs"]) + " (mkfs.fat, whole process)", fmt_ratio(fm, mm),
        "<= 0.8x mkfs.fat", fm <= 0.8 * mm)
    add("   instructions per format (callgrind)",
        "n/a" if f["instructions"] is None else "%.2f M" % (f["instructions"] / 1e6), "-", None)
    note("format %s, phases (medians of %d): journal made %.2f ms (in the first save when made "
         "at the first write), first save %.2f ms, "
         "%d blocks %.2f ms, closing %.2f ms; %d flushes (fdatasync and fsync) a format"
         % (label, len(f["total"]), median(f["journal"]) / 1e3, median(f["first_save"]) / 1e3,
            f["volume"][0], median(f["blocks"]) / 1e3, median(f["close"]) / 1e3, f["syncs"]))


# ---- 7: image formats ----------------------------------------------------------

FORMAT_FIRST = ["VEXA 480 Primary Controller   Slot #1", "Select Controller", "Exit"]
CONTAINER_REPEATS = 10


def container_copy(src, dst, args):
    """The raw image `src` as a container image `dst` (qemu-img convert)."""
    if os.path.exists(dst):
        os.unlink(dst)
    subprocess.run(["qemu-img", "convert", "-O"] + args + [src, dst], check=True)
    return dst


def measure_formats(work, prepared):
    print("image formats ...", file=sys.stderr)
    raw = os.path.join(work, "start.img")
    qcow = os.path.join(work, "start.qcow2")
    subprocess.run(["truncate", "-s", "1G", raw], check=True)
    subprocess.run(["qemu-img", "create", "-q", "-f", "qcow2", qcow, "1G"], check=True)
    rs = startup_times(work, [ZURAR, raw], FORMAT_FIRST, REPEATS)
    qs = startup_times(work, [ZURAR, qcow], FORMAT_FIRST, REPEATS)
    add("7. start-up to the first screen, qcow2", ms(qs), ms(rs) + " (raw)",
        "%+.1f ms" % ((qs - rs) * 1000) if qs is not None and rs is not None else "n/a",
        "<= raw + 60 ms", None if qs is None or rs is None else qs <= rs + 0.060)
    raw_runs, _ = format_runs(prepared, os.path.join(work, "format.img"), DOS, CONTAINER_REPEATS)
    containers = (("qcow2", "format.qcow2", ["qcow2"]),
                  ("dynamic VHD", "format.vhd", ["vpc", "-o", "subformat=dynamic,force_size=on"]))
    raw_total = median([r[0] for r in raw_runs]) if raw_runs else None
    for label, name, args in containers:
        source = container_copy(prepared, os.path.join(work, "prepared-" + name), args)
        runs, _ = format_runs(source, os.path.join(work, name), DOS, CONTAINER_REPEATS)
        took = median([r[0] for r in runs]) if runs else None
        add("   DOS format in process, %s" % label,
            "n/a" if not runs else spread_text([r[0] for r in runs]),
            ms(None if raw_total is None else raw_total / 1e6) + " (raw)",
            fmt_ratio(took, raw_total), "<= 2x raw",
            None if took is None or raw_total is None else took <= 2 * raw_total)
        if runs:
            note("format DOS on %s, phases: first save %.2f ms, blocks %.2f ms, closing %.2f ms"
                 % (label, median([r[2] for r in runs]) / 1e3, median([r[3] for r in runs]) / 1e3,
                    median([r[4] for r in runs]) / 1e3))
        os.unlink(source)


# ---- 5: command round trip ---------------------------------------------------

TRIP_COMMANDS = 2000  # a batch; its time over this is one figure
TRIP_BATCHES = 30


def trip(args):
    out = inprocess(args)
    m = out and re.search(r"median ([\d.]+) p10 ([\d.]+) p90 ([\d.]+)", out)
    return [float(v) * 1e-9 for v in m.groups()] if m else None


def round_trip_rows():
    ref = trip(["pwrite", str(TRIP_COMMANDS), str(TRIP_BATCHES)])
    for fam in ("480", "350"):
        t = trip(["roundtrip", fam, str(TRIP_COMMANDS), str(TRIP_BATCHES)])
        add("5. block write round trip, %s family (new data each)" % fam,
            "n/a" if not t else "%.2f us (p10 %.2f, p90 %.2f)" % tuple(v * 1e6 for v in t),
            "n/a" if not ref else "%.2f us (pwrite; p10 %.2f, p90 %.2f)" % tuple(v * 1e6 for v in ref),
            fmt_ratio(t and t[0], ref and ref[0]), "<= 1.5x pwrite",
            None if not t or not ref else t[0] <= 1.5 * ref[0])
        n = callgrind(["roundtrip", fam, str(TRIP_COMMANDS), "1"])
        add("   instructions per command (callgrind)",
            "n/a" if n is None else "%.0f" % (n / TRIP_COMMANDS), "-", None)
    for fam in ("480", "350"):
        t = trip(["scan", fam, "200"])
        add("   disk scan of 7 targets, %s family" % fam, us(t and t[0]), "-", None)


# ---- 8: a layout applied to many images --------------------------------------

APPLY_LAYOUT = ("family=480 cylinders=2219\n"
                "slot=0 type=DOS start=0 end=1023 active=no format=FAT16\n"
                "slot=1 type=ZIDAZUR start=1024 end=2218 active=no format=FAT16\n")
# The same disk made on the screens: both partitions, both formatted.
SCREENS_KEYS = ("Enter Enter Ins Enter Enter Enter Enter Ins \"S\" Enter Enter Enter Esc Enter Enter "
                "\"y\" Esc Down Enter \"y\" Esc Esc Esc Esc \"y\"")


def apply_many(work, count):
    """Each image's time in one --apply run over `count` fresh sparse 1 GiB
    images (undo journals kept, as always): the time between the lines the
    run prints as it finishes each image (standard output line-buffered by
    stdbuf), the first image left out as it holds the start. The median,
    p10 and p90 in seconds, or None."""
    folder = os.path.join(work, "apply-%d" % count)
    os.makedirs(folder)
    layout = os.path.join(folder, "two.layout")
    with open(layout, "w") as f:
        f.write(APPLY_LAYOUT)
    images = [os.path.join(folder, "i%04d.img" % i) for i in range(count)]
    subprocess.run(["truncate", "-s", "1G"] + images, check=True)
    stamps, lines = [], []
    p = subprocess.Popen(["stdbuf", "-oL", ZURAR, "--apply", layout] + images,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
    for line in p.stdout:
        stamps.append(time.monotonic())
        lines.append(line.decode(errors="replace"))
    err = p.stderr.read().decode(errors="replace")
    status = p.wait()
    shutil.rmtree(folder, ignore_errors=True)
    done = [t for t, l in zip(stamps, lines) if ": done: " in l]
    if status != 0 or len(done) != count:
        note("--apply over %d images ended with status %d, %d images done: %s"
             % (count, status, len(done), err.strip()[-200:]))
        return None
    return quantiles([b - a for a, b in zip(done, done[1:])])


def apply_files(work, end_cylinder, folder_bytes):
    """Seconds of one --apply that formats a DOS partition of cylinders 0
    to `end_cylinder` and copies a folder of `folder_bytes` into it (a file
    of that size and a long-named one beside it), or None."""
    folder = os.path.join(work, "files-%d-%d" % (end_cylinder, folder_bytes))
    os.makedirs(os.path.join(folder, "tree", "SUB"))
    with open(os.path.join(folder, "tree", "SUB", "DATA.BIN"), "wb") as f:
        f.write(os.urandom(folder_bytes))
    with open(os.path.join(folder, "tree", "A long name.txt"), "w") as f:
        f.write("a long name\n")
    layout = os.path.join(folder, "files.layout")
    with open(layout, "w") as f:
        f.write("family=480 cylinders=2219\nslot=0 type=DOS start=0 end=%d format=FAT16 "
                "label=BENCH files=tree\n" % end_cylinder)
    image = os.path.join(folder, "disk.img")
    subprocess.run(["truncate", "-s", "1G", image], check=True)
    took, r = timed_run([ZURAR, "--apply", layout, image])
    shutil.rmtree(folder, ignore_errors=True)
    if r.returncode != 0:
        note("--apply with files= ended with status %d: %s"
             % (r.returncode, r.stdout.decode().strip()[-200:]))
        return None
    return took


def screens_per_image(work):
    """The same disk made through the screens: a headless run of the keys."""
    image = os.path.join(work, "screens.img")
    keys = write_keys(os.path.join(work, "screens.keys"), SCREENS_KEYS)
    times = []
    for _ in range(REPEATS):
        if os.path.exists(image):
            os.unlink(image)
        subprocess.run(["truncate", "-s", "1G", image], check=True)
        took, r = timed_run([ZURAR, image, "--keys", keys])
        if r.returncode != 2:
            note("the screens' run of the layout ended with status %d" % r.returncode)
            return None
        times.append(took)
    os.unlink(image)
    return median(times)


# ---- 6: peak memory ----------------------------------------------------------

def peak_memory(work, name, command, steps):
    """Peak resident size of a journey driven through tmux: steps are
    (keys, text to wait for) pairs."""
    report = os.path.join(work, name + ".rss")
    t = Tmux(work, [PEAKRSS, report] + command)
    try:
        t.start()
        for keys, wait in steps:
            if keys:
                t.keys(*keys)
            if wait and t.wait_for([wait], limit=30, poll=0.05) is None:
                note("%s journey: %r never showed" % (name, wait))
                return None
            time.sleep(0.15)
        deadline = time.time() + 20
        while time.time() < deadline and not size_of(report):
            time.sleep(0.05)
    finally:
        t.close()
    try:
        with open(report) as f:
            m = re.match(r"maxrss_kib (\d+) status (\d+)", f.read())
        return (int(m.group(1)), int(m.group(2))) if m else None
    except OSError:
        note("%s journey: no memory report" % name)
        return None


ZURAR_JOURNEY = [
    (["Enter"], "HA #0 - Target 0"),
    (["Enter"], "Logical Disk Info"),
    (["IC"], "DOS  Type Partition"),
    (["Enter"], None), (["Enter"], None),
    (["DC", "DC", "DC", "DC"], None), (["1023"], None), (["Enter"], "Create Partition ?"),
    (["Enter"], "1023"),
    (["IC"], "VEXA Type Partition"), (["S"], None), (["Enter"], None), (["Enter"], "Create Partition ?"),
    (["Enter"], "ZIDAZUR"),
    (["Escape"], "New Partition(s) Created"),
    (["Enter"], "Format Partition(s)"),
    (["Enter"], "Continue Anyway"), (["y"], "Formatting Done..."), (["Escape"], None),
    (["Down"], None),
    (["Enter"], "Continue Anyway"), (["y"], "Formatting Done..."), (["Escape"], None),
    (["Escape"], None), (["Escape"], "Select Controller"),
    (["Escape"], "EXIT?"), (["y"], "REBOOT!"), (["C-c"], None),
]

CFDISK_JOURNEY = [
    ([], "Free space"),
    (["n"], "Partition size:"), (["BSpace"] * 6, None), (["472M"], None),
    (["Enter"], "[ primary]"), (["Enter"], "Linux"),
    (["Down"], None), (["n"], "Partition size:"), (["Enter"], "[ primary]"), (["Enter"], None),
    (["W"], "Are you sure"), (["yes", "Enter"], "partition table has been altered"),
    (["q"], None),
]


# ---- 9: growth ---------------------------------------------------------------

def timed_median(cmd, repeats=3 * REPEATS):
    """The median time of `cmd` over `repeats` runs: a run of a few
    milliseconds needs more of them on a busy machine."""
    times = []
    for _ in range(repeats):
        took, r = timed_run(cmd)
        if r.returncode != 0:
            note("%s ended with status %d: %s"
                 % (" ".join(cmd[:2]), r.returncode, r.stderr.decode().strip()[-200:]))
            return None
        times.append(took)
    return median(times)


def listed_disk(work, name, size):
    """A sparse image of `size` with a DOS table of four partitions spread
    over the whole disk."""
    image = os.path.join(work, name)
    subprocess.run(["truncate", "-s", size, image], check=True)
    blocks = os.path.getsize(image) // 512
    quarter = (blocks - 2048) // 4 // 2048 * 2048
    table = "label: dos\n" + "".join(
        "start=%d, size=%d, type=%s\n" % (2048 + i * quarter, quarter, t)
        for i, t in enumerate(("6", "fe", "83", "c")))
    subprocess.run(["sfdisk", "-q", image], input=table.encode(), check=True, capture_output=True)
    return image


def adapters_with_disks(work, adapters):
    """Options for `adapters` adapters (slots 1, 2, ...; families taking
    turns, the first primary) with a 64 MiB disk on each of 7 targets."""
    args = []
    for slot in range(1, adapters + 1):
        family = "480" if slot % 2 else "350"
        args += ["--adapter", "%d:%s%s" % (slot, family, "" if slot == 1 else ",secondary")]
        for target in range(7):
            image = os.path.join(work, "d%d-%d.img" % (slot, target))
            if not os.path.exists(image):
                subprocess.run(["truncate", "-s", "64M", image], check=True)
            args += ["--disk", "%d:%d:%s" % (slot, target, image)]
    return args


def growth(work, prepared):
    """Rows for work that doubles: each pair's time and their factor."""
    def pair(label, small, large, goal=2.2):
        ratio = None if small is None or large is None or small <= 0 else large / small
        add(label, ms(large), ms(small), "n/a" if ratio is None else "%.2fx" % ratio,
            "<= %.1fx for double" % goal, None if ratio is None else ratio <= goal)

    one, two = listed_disk(work, "list-1t.img", "1T"), listed_disk(work, "list-2t.img", "2T")
    pair("9. --list of a 2 TiB disk (against 1 TiB)",
         timed_median([ZURAR, "--list", one]), timed_median([ZURAR, "--list", two]))
    pair("   --list, 7 disks on 6 adapters (against 3)",
         timed_median([ZURAR] + adapters_with_disks(work, 3) + ["--list"]),
         timed_median([ZURAR] + adapters_with_disks(work, 6) + ["--list"]))
    half = prepared_disk(work, zidazur_end=ZIDAZUR_HALF_END, name="prepared-1g.img")
    image = os.path.join(work, "format.img")
    halves = [format_runs(source, image, (ZIDAZUR[0], end, ZIDAZUR[2]), CONTAINER_REPEATS)[0]
              for source, end in ((half, ZIDAZUR_HALF_END), (prepared, ZIDAZUR[1]))]
    small, large = (median([r[0] for r in h]) / 1e6 if h else None for h in halves)
    pair("   format of the largest FAT16 volume, 2 GiB (against 1 GiB)", small, large)


# ---- the table ---------------------------------------------------------------

rows = []


def add(measure, ours, ref, ratio=None, goal="", met=None):
    rows.append((measure, ours, ref, ratio, goal, met))


def fmt_ratio(a, b):
    if a is None or b is None:
        return "n/a"
    if b == 0:
        return "-" if a == 0 else "inf"
    return "%.2fx" % (a / b)


def ms(v):
    return "n/a" if v is None else "%.1f ms" % (v * 1e3)


def us(v):
    return "n/a" if v is None else "%.1f us" % (v * 1e6)


def pct(v):
    return "n/a" if v is None else "%.2f %%" % (v * 100)


def num(v, unit):
    return "n/a" if v is None else "%.0f %s" % (v, unit)


def yn(v):
    return "n/a" if v is None else ("yes" if v else "NO")


def main():
    work = tempfile.mkdtemp(prefix="zurar-bench-")
    try:
        measure(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print_table()


def measure(work):
    # The runs' undo journals (part of what a run costs) stay in the work folder.
    os.environ["XDG_STATE_HOME"] = os.path.join(work, "state")
    prepared = prepared_disk(work)
    a, b = os.path.join(work, "a.img"), os.path.join(work, "b.img")
    subprocess.run(["truncate", "-s", "1G", a, b], check=True)
    zurar_cmd = [ZURAR, "--adapter", "1:480", "--adapter", "2:350,secondary",
                 "--disk", "1:0:" + a, "--disk", "2:0:" + b]
    cf_image = fresh_copy(prepared, os.path.join(work, "cfdisk.img"))
    cfdisk_cmd = [CFDISK, cf_image]

    print("terminal sessions (%d s idle each) ..." % IDLE_SECONDS, file=sys.stderr)
    z = terminal_session(work, "zurar", zurar_cmd, ZURAR_FIRST, True)
    c = terminal_session(work, "cfdisk", cfdisk_cmd, CFDISK_FIRST, False)
    ok_clock = z.get("clock_ticks")
    zi, ci = z.get("idle_cpu"), c.get("idle_cpu")
    add("1. idle CPU at the menu, %d s" % IDLE_SECONDS, pct(zi), pct(ci) + " (cfdisk)",
        "%+.2f pt" % ((zi - ci) * 100) if zi is not None and ci is not None else "n/a",
        "<= cfdisk + 0.5 %, clock ticks",
        None if zi is None or ci is None else zi <= ci + 0.005 and bool(ok_clock))
    add("   clock ticks every second", yn(ok_clock), "-", None, "yes", ok_clock)

    zf, cf = z.get("first_bytes"), c.get("first_bytes")
    add("2. bytes: first full screen", num(zf, "B"), num(cf, "B") + " (cfdisk)", fmt_ratio(zf, cf))
    shot = headless_snapshot(work, zurar_cmd)
    if shot and zf is not None:
        least, glyphs, runs = screen_minimum(shot)
        add("   first screen against its minimum", num(zf, "B"), num(least, "B") + " (minimum)",
            fmt_ratio(zf, least), "<= 1.15x minimum", zf <= 1.15 * least)
        b = z["first_breakdown"]
        note("first screen: minimum %d B = %d B of glyphs in UTF-8 + colour changes for %d attribute runs; "
             "sent: %d B text, %d B cursor moves, %d B colour changes, %d B other control"
             % (least, glyphs, runs, b["text"], b["moves"], b["sgr"], b["other"]))
    else:
        note("the first screen's snapshot could not be taken")
    zm, cm = z.get("move_bytes"), c.get("move_bytes")
    add("   bytes: one light-bar move", num(zm, "B"), num(cm, "B") + " (cfdisk)", fmt_ratio(zm, cm),
        "< 200 B", None if zm is None else zm < 200)
    clock_only = z.get("idle_clock_only")
    add("   bytes per second idle", "%.1f B/s" % z["idle_bytes"] if "idle_bytes" in z else "n/a",
        "%.1f B/s (cfdisk)" % c["idle_bytes"] if "idle_bytes" in c else "n/a", None,
        "only the clock's cells", None if clock_only is None else clock_only[0])
    if clock_only:
        note("idle traffic: %s" % clock_only[1])

    print("start-up ...", file=sys.stderr)
    # Taking turns, so that both see the same moments of a busy machine.
    zt, ct = [], []
    for _ in range(STARTUP_REPEATS):
        zt.append(pty_first_screen(zurar_cmd, ZURAR_FIRST))
        ct.append(pty_first_screen(cfdisk_cmd, CFDISK_FIRST))
    zt, ct = [t for t in zt if t is not None], [t for t in ct if t is not None]
    zs, cs = median(zt), median(ct)
    add("3. start-up to the first screen (a pty)",
        "n/a" if not zt else spread_text([t * 1e6 for t in zt]),
        "n/a" if not ct else spread_text([t * 1e6 for t in ct]) + " (cfdisk)", fmt_ratio(zs, cs),
        "<= cfdisk", None if zs is None or cs is None else zs <= cs)

    print("format speed ...", file=sys.stderr)
    for label, part in (("DOS 0-1023", DOS), ("ZIDAZUR 2 GiB", ZIDAZUR)):
        f = format_speed(work, prepared, part)
        if f:
            format_rows(label, f)
        else:
            add("4. format %s" % label, "n/a", "n/a")

    print("command round trip ...", file=sys.stderr)
    round_trip_rows()

    print("growth ...", file=sys.stderr)
    growth(work, prepared)

    measure_formats(work, prepared)

    print("peak memory ...", file=sys.stderr)
    ja = os.path.join(work, "journey.img")
    jc = os.path.join(work, "journey-cfdisk.img")
    subprocess.run(["truncate", "-s", "1G", ja, jc], check=True)
    subprocess.run(["sfdisk", "-q", jc], input=b"label: dos\n", check=True, capture_output=True)
    zr = peak_memory(work, "zurar", [ZURAR, ja], ZURAR_JOURNEY)
    cr = peak_memory(work, "cfdisk", [CFDISK, jc], CFDISK_JOURNEY)
    zk, ck = zr[0] if zr else None, cr[0] if cr else None
    add("6. peak RSS of a full journey", num(zk, "KiB"), num(ck, "KiB") + " (cfdisk)", fmt_ratio(zk, ck),
        "<= 1.1x cfdisk", None if zk is None or ck is None else zk <= 1.1 * ck)
    if zr and zr[1] != 2:
        note("zurar journey ended with status %d (2 expected at the REBOOT notice)" % zr[1])

    print("--apply onto 100 and 1000 images ...", file=sys.stderr)
    screens = screens_per_image(work)
    per100 = apply_many(work, 100)
    per1000 = apply_many(work, 1000)
    m100, m1000 = (p and p[0] for p in (per100, per1000))
    spread = lambda q: "n/a" if not q else "%.1f ms per image (p10 %.1f, p90 %.1f)" % tuple(
        v * 1e3 for v in q)
    add("8. --apply, 2 formatted partitions, 100 images", spread(per100),
        ms(screens) + " (screens, headless, whole run)", fmt_ratio(m100, screens))
    add("   the same onto 1000 images", spread(per1000), ms(m100) + " (100 images)",
        fmt_ratio(m1000, m100), "<= 1.2x (no growth per image)",
        None if m1000 is None or m100 is None else m1000 <= 1.2 * m100)

    print("--apply with files= ...", file=sys.stderr)
    small_volume = apply_files(work, 100, 300 * 1024)
    large_volume = apply_files(work, 1023, 300 * 1024)
    large_folder = apply_files(work, 1023, 30 * 1024 * 1024)
    add("9. files= of 300 KiB, 47 MiB volume", ms(small_volume), "-", None)
    add("   the same into a 472 MiB volume", ms(large_volume), ms(small_volume) + " (47 MiB)",
        fmt_ratio(large_volume, small_volume), "<= 1.5x (the volume's size costs little)",
        None if large_volume is None or small_volume is None else large_volume <= 1.5 * small_volume)
    add("   30 MiB into the 472 MiB volume", ms(large_folder), ms(large_volume) + " (300 KiB)",
        fmt_ratio(large_folder, large_volume))


def print_table():
    head = ("measure", "zurar", "reference", "ratio", "goal", "met")
    body = [(m, o, r, ra or "-", g or "-", "-" if met is None and not g else yn(met))
            for m, o, r, ra, g, met in rows]
    widths = [max(len(x[i]) for x in [head] + body) for i in range(len(head))]
    line = lambda cells: "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for b in body:
        print(line(b))
    for n in notes:
        print("- " + n)


if __name__ == "__main__":
    main()
