#!/usr/bin/python3
"""What the tools do to the thing their output names, and how they end.

Usage: output_paths_test.py JPEG_DECODE ZSS_RENDER ZELK_CAPTURE WORKDIR

A table per behaviour, run for jpeg-decode and zss-render: a new name, a regular file, a link (to a
file, to a new name, relative from another folder), a device (private nodes of the null and full
devices, made here), a FIFO read by the test, a folder, "-" for standard output and input. Then an
interrupt (INT, TERM, HUP) in the middle of a write: nothing left but what was there before, and the
signal's status. Then the command line: --version, usage errors, --quiet, an input that is not the
tool's format.
"""
import os
import signal
import stat
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.join(HERE, "..", "resources")
HANG_SECONDS = 30

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def leftovers(folder):
    return sorted(n for n in os.listdir(folder) if ".partial" in n)


def streamed_wav(wav):
    """A WAV as a writer that cannot seek back gives it: both sizes 'up to the end'."""
    return wav[:4] + b"\xff\xff\xff\xff" + wav[8:40] + b"\xff\xff\xff\xff" + wav[44:]


def make_node(path, device):
    """A private device node of the given kind (major, minor); False where nodes cannot be made."""
    try:
        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(*device))
        return True
    except PermissionError:
        return False


def output_cases(name, argv, source, expected, stream_form, work):
    """argv + [IN, OUT] for each kind of OUT."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    other = os.path.join(folder, "elsewhere")
    os.makedirs(other)
    at = lambda n: os.path.join(folder, n)

    def run(out, **kw):
        return subprocess.run(argv + [kw.pop("source", source), out], capture_output=True, timeout=HANG_SECONDS, **kw)

    # A new name and a regular file: the whole output, under the name.
    for what, prepare in (("a new name", None), ("a regular file", b"old contents")):
        out = at("plain")
        if prepare is not None:
            write(out, prepare)
        r = run(out)
        check(r.returncode == 0 and read(out) == expected, f"{name} {what}: status {r.returncode} {r.stderr!r}")
        os.remove(out)

    # Links: followed, the link kept, its target replaced or made; the partial file beside the target.
    write(at("target"), b"old contents")
    os.symlink("target", at("link"))
    os.symlink("made-by-link", at("dangling"))
    os.symlink(os.path.join("..", name, "elsewhere", "far"), at("up-link"))
    for what, link, target in (("a link to a file", "link", "target"),
                               ("a link to a new name", "dangling", "made-by-link"),
                               ("a relative link into another folder", "up-link", os.path.join("elsewhere", "far"))):
        r = run(at(link))
        check(r.returncode == 0 and os.path.islink(at(link)) and read(at(target)) == expected,
              f"{name} {what}: status {r.returncode}, link kept {os.path.islink(at(link))} {r.stderr!r}")

    # Devices: written where they are, never replaced. The full device fails as a full disk does.
    for what, device, status, said in (("the null device", (1, 3), 0, b""),
                                       ("the full device", (1, 7), 1, b"No space left on device")):
        node = at("device-%d" % device[1])
        if not make_node(node, device):
            print(f"{name} {what}: skipped, device nodes cannot be made here")
            continue
        r = run(node)
        st = os.lstat(node)
        check(r.returncode == status and said in r.stderr and stat.S_ISCHR(st.st_mode)
              and os.major(st.st_rdev) == device[0] and os.minor(st.st_rdev) == device[1],
              f"{name} {what}: status {r.returncode}, node kept {stat.S_ISCHR(st.st_mode)} {r.stderr!r}")

    # A FIFO: the test reads what comes through it; it stays a FIFO.
    fifo = at("fifo")
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(read(fifo)), daemon=True)
    reader.start()
    r = run(fifo)
    reader.join(HANG_SECONDS)
    check(r.returncode == 0 and got == [stream_form(expected)] and stat.S_ISFIFO(os.lstat(fifo).st_mode),
          f"{name} a FIFO: status {r.returncode}, {len(got[0]) if got else 'nothing'} bytes read {r.stderr!r}")

    # A folder is refused and left alone.
    os.makedirs(at("folder"))
    r = run(at("folder"))
    check(r.returncode == 1 and b"directory" in r.stderr and os.listdir(at("folder")) == [],
          f"{name} a folder: status {r.returncode} {r.stderr!r}")

    # "-": standard output (a pipe here, so streamed; a file it is sent to gets the whole form), and
    # standard input.
    r = run("-")
    check(r.returncode == 0 and r.stdout == stream_form(expected), f"{name} - to a pipe: status {r.returncode} {r.stderr!r}")
    with open(at("redirected"), "wb") as f:
        r = subprocess.run(argv + [source, "-"], stdout=f, stderr=subprocess.PIPE, timeout=HANG_SECONDS)
    check(r.returncode == 0 and read(at("redirected")) == expected, f"{name} - to a file: status {r.returncode} {r.stderr!r}")
    with open(source, "rb") as f:
        r = run(at("from-stdin"), source="-", stdin=f)
    check(r.returncode == 0 and read(at("from-stdin")) == expected, f"{name} - as input: status {r.returncode} {r.stderr!r}")

    check(leftovers(folder) == [] and leftovers(other) == [], f"{name}: left {leftovers(folder) + leftovers(other)}")


def interrupts(zss_render, module, work):
    """A long render cut by each signal: the old file under the name untouched, no partial file, and
    the process ended by the signal."""
    folder = os.path.join(work, "interrupted")
    os.makedirs(folder)
    out = os.path.join(folder, "long.wav")
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        write(out, b"the file before")
        p = subprocess.Popen([zss_render, "--seconds", "86400", module, out], stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + HANG_SECONDS
        while time.monotonic() < deadline and not leftovers(folder):
            time.sleep(0.01)
        check(leftovers(folder) != [], f"{number.name}: the render wrote no partial file")
        p.send_signal(number)
        try:
            p.wait(HANG_SECONDS)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        check(p.returncode == -number, f"{number.name}: status {p.returncode}, not ended by the signal")
        check(read(out) == b"the file before" and leftovers(folder) == [],
              f"{number.name}: left {leftovers(folder)}, the file before kept {read(out) == b'the file before'}")


def command_lines(tools, picture, module, work):
    out = os.path.join(work, "cli.out")
    cases = [
        # (tool, arguments, status, on standard output, on standard error)
        ("jpeg-decode", ["--version"], 0, b"jpeg-decode ", b""),
        ("zss-render", ["--version"], 0, b"zss-render ", b""),
        ("zelk-capture", ["--version"], 0, b"zelk-capture ", b""),
        ("jpeg-decode", ["--bogus", picture, out], 2, b"", b"unknown option --bogus"),
        ("jpeg-decode", [picture], 2, b"", b"Usage:"),
        ("jpeg-decode", [picture, out, out], 2, b"", b"too many"),
        ("zss-render", ["--bogus", "1", module, out], 2, b"", b"unknown option --bogus"),
        ("zss-render", [module], 2, b"", b"usage:"),
        ("zelk-capture", ["--bogus", "1", out], 2, b"", b"unknown option --bogus"),
        ("zelk-capture", [], 2, b"", b"expected one OUT"),
        # --quiet: nothing on standard output, whether the decode works or not.
        ("jpeg-decode", ["--quiet", picture, out], 0, None, b""),
        ("jpeg-decode", ["--quiet", module, out], 1, None, b"could not be decoded (status 3): Error - "),
        # Not the tool's format: said so.
        ("zss-render", [picture, out], 1, b"", b"not an IT module"),
    ]
    for tool, args, status, stdout, stderr in cases:
        r = subprocess.run([tools[tool]] + args, capture_output=True, timeout=HANG_SECONDS)
        shown = f"{tool} {' '.join(os.path.basename(a) for a in args)}"
        check(r.returncode == status, f"{shown}: status {r.returncode}, expected {status} {r.stderr!r}")
        if stdout is None:
            check(r.stdout == b"", f"{shown}: {r.stdout[:80]!r} on standard output")
        else:
            check(r.stdout.startswith(stdout), f"{shown}: standard output {r.stdout[:80]!r}")
        check(stderr in r.stderr, f"{shown}: standard error {r.stderr!r}")
    # The trace goes to standard error when the picture goes to standard output.
    r = subprocess.run([tools["jpeg-decode"], picture, "-"], capture_output=True, timeout=HANG_SECONDS)
    check(r.returncode == 0 and r.stdout.startswith(b"P6\n") and b"JFIF" in r.stderr,
          f"jpeg-decode to -: status {r.returncode}, standard output {r.stdout[:20]!r}")


def main():
    jpeg_decode, zss_render, zelk_capture, work = sys.argv[1:5]
    subprocess.run(["rm", "-rf", work], check=True)
    os.makedirs(work)
    picture = os.path.join(RESOURCES, "zelk2.jpg")
    module = os.path.join(RESOURCES, "ZORODO03.IT")
    tools = {"jpeg-decode": jpeg_decode, "zss-render": zss_render, "zelk-capture": zelk_capture}

    reference = os.path.join(work, "reference")
    for name, argv, source, stream_form in (
            ("jpeg-decode", [jpeg_decode, "--quiet"], picture, lambda b: b),
            ("zss-render", [zss_render, "--seconds", "2"], module, streamed_wav)):
        r = subprocess.run(argv + [source, reference], capture_output=True, timeout=HANG_SECONDS)
        check(r.returncode == 0, f"{name}: the reference run failed: {r.stderr!r}")
        output_cases(name, argv, source, read(reference), stream_form, work)
        os.remove(reference)
    interrupts(zss_render, module, work)
    command_lines(tools, picture, module, work)

    if failures:
        print("%d failure(s)" % len(failures))
        sys.exit(1)
    print("output_paths_test: every output kind, interrupt and command line as expected")


main()
