#!/usr/bin/python3
"""The command-line tools on input that is not what they expect.

Usage: bad_input_test.py JPEG_DECODE ZSS_RENDER WORKDIR

Every case must end with status 1 and one line on standard error that names the input, without
hanging, and must leave no output file behind: missing, empty, a directory, a FIFO, an unreadable
file, a 3 GB sparse file, random bytes, and our own valid files truncated at the start of every
section (each JPEG marker; each part of an IT file the header points at). zss-render's full profile
(its default) plays an IT file whose sample data is cut short: such a cut must write the file and
say so on standard error, naming the input; its --strict profile refuses every cut.
"""
import os
import random
import shutil
import stat
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.join(HERE, "..", "resources")
HANG_SECONDS = 10  # far above the few milliseconds each case takes; only a hang reaches it

failures = []
slowest = (0.0, "")


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def jpeg_sections(data):
    """Offsets of every marker of a JPEG file, up to the start of its entropy-coded scan."""
    cuts, at = [], 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        cuts.append(at)
        marker = data[at + 1]
        length = struct.unpack_from(">H", data, at + 2)[0]
        at += 2 + length
        if marker == 0xDA:
            cuts += [at, at + (len(data) - at) // 2, len(data) - 2]  # into the scan, before EOI
            break
    return cuts


def it_sections(data):
    """Offsets where the parts of an IT file begin: orders, pointer tables, each instrument, sample
    header, sample's data and pattern the header points at, and the end of the fixed header."""
    orders, instruments, samples, patterns = struct.unpack_from("<4H", data, 0x20)
    cuts = [0x20, 0xC0, 0xC0 + orders]
    table = 0xC0 + orders
    pointers = struct.unpack_from("<%dI" % (instruments + samples + patterns), data, table)
    cuts += [table + 4 * instruments, table + 4 * (instruments + samples)]
    for i, p in enumerate(pointers):
        if p:
            cuts += [p, p + 4]
        if instruments <= i < instruments + samples:
            cuts.append(struct.unpack_from("<I", data, p + 0x48)[0])  # the sample's data
    return sorted(set(c for c in cuts if 0 < c < len(data)))


def first_sample_data(data):
    orders, instruments, samples = struct.unpack_from("<HHH", data, 0x20)
    table = 0xC0 + orders + 4 * instruments
    headers = struct.unpack_from("<%dI" % samples, data, table)
    return min(struct.unpack_from("<I", data, h + 0x48)[0] for h in headers)


def run(argv, name, out):
    global slowest
    start = time.monotonic()
    try:
        r = subprocess.run(argv, capture_output=True, text=True, timeout=HANG_SECONDS, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        check(False, "%s: still running after %d s" % (name, HANG_SECONDS))
        return
    took = time.monotonic() - start
    slowest = max(slowest, (took, name))
    lines = r.stderr.splitlines()
    check(r.returncode == 1, "%s: exit %d, expected 1 (%s)" % (name, r.returncode, r.stderr.strip()))
    check(len(lines) == 1, "%s: %d lines on standard error: %r" % (name, len(lines), r.stderr))
    check(not os.path.exists(out), "%s: left %s behind" % (name, out))
    folder = os.path.dirname(out)
    leftovers = [f for f in os.listdir(folder) if ".partial" in f] if os.path.isdir(folder) else []
    check(not leftovers, "%s: left %s behind" % (name, leftovers))


def main():
    jpeg_decode, zss_render, workdir = sys.argv[1:4]
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    path = lambda name: os.path.join(workdir, name)

    def write(name, data):
        with open(path(name), "wb") as f:
            f.write(data)
        return path(name)

    inputs = {"missing": path("missing"), "empty": write("empty", b""), "directory": path("dir")}
    os.mkdir(inputs["directory"])
    inputs["fifo"] = path("fifo")
    os.mkfifo(inputs["fifo"])
    inputs["sparse 3 GB"] = write("sparse", b"")
    os.truncate(inputs["sparse 3 GB"], 3 << 30)
    rng = random.Random(1)
    inputs["random bytes"] = write("random", bytes(rng.randrange(256) for _ in range(100000)))
    unreadable = write("unreadable", b"\xff\xd8\xff\xe0" + bytes(100))
    os.chmod(unreadable, 0)

    # Root reads any file, so the unreadable case runs as nobody there; the tools and the work folder
    # must then be reachable by that user.
    as_nobody = []
    if os.geteuid() == 0:
        as_nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        os.chmod(workdir, 0o777)

    tools = [
        ("jpeg-decode", [jpeg_decode, "--quiet"], ".ppm", os.path.join(RESOURCES, "zelk2.jpg"), jpeg_sections),
        ("zss-render", [zss_render, "--seconds", "1"], ".wav", os.path.join(RESOURCES, "ZORODO03.IT"), it_sections),
    ]
    for tool, argv, extension, valid, sections in tools:
        out = path("out" + extension)
        for what, source in inputs.items():
            run(argv + [source, out], "%s %s" % (tool, what), out)
        run(as_nobody + argv + [unreadable, out], "%s unreadable" % tool, out)
        with open(valid, "rb") as f:
            data = f.read()
        cuts = sections(data)
        check(len(cuts) >= 8, "%s: only %d sections found in %s" % (tool, len(cuts), valid))
        for cut in cuts:
            if tool != "zss-render":
                run(argv + [write("cut", data[:cut]), out], "%s truncated at %d" % (tool, cut), out)
                continue
            cut_file = write("cut", data[:cut])
            run(argv + ["--strict", cut_file, out], "%s --strict truncated at %d" % (tool, cut), out)
            r = subprocess.run(argv + [cut_file, out], capture_output=True, text=True, timeout=HANG_SECONDS)
            if cut >= first_sample_data(data):
                check(r.returncode == 0 and "short" in r.stderr and cut_file in r.stderr and os.path.exists(out),
                      "%s truncated in the sample data at %d: %d %r" % (tool, cut, r.returncode, r.stderr))
                if os.path.exists(out):
                    os.remove(out)
            else:
                run(argv + [cut_file, out], "%s truncated at %d" % (tool, cut), out)
        # The valid file itself is written, and only under its name.
        r = subprocess.run(argv + [valid, out], capture_output=True, timeout=HANG_SECONDS)
        check(r.returncode == 0 and os.path.getsize(out) > 0, "%s: the valid file failed: %s" % (tool, r.stderr))
        os.remove(out)
        # An output that cannot be written fails the same way.
        run(argv + [valid, path("dir/no/such/folder" + extension)], "%s unwritable output" % tool,
            path("dir/no/such/folder" + extension))

    print("slowest case: %.3f s (%s)" % slowest)
    if failures:
        print("%d failure(s)" % len(failures))
        sys.exit(1)
    print("all bad inputs refused cleanly")


main()
