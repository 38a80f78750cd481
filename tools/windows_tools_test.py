#!/usr/bin/python3
"""The Windows builds of jpeg-decode and zss-render, under Wine, against the native builds.

Usage: windows_tools_test.py NATIVE_TOOLS_DIR JPEG_DECODE_EXE ZSS_RENDER_EXE WORKDIR

NATIVE_TOOLS_DIR is a native build's tools/ folder (make test-windows builds build/debug's). Each case
runs both builds with the same arguments, each in a folder of its own holding the same inputs, and wants
the same exit status, the same messages (Windows ends their lines with CR LF) and the same output files
byte for byte (standard output too, unaltered, where it is the output): decodes of our own pictures
(4:2:0, 4:2:2, 4:4:4, off the MCU grid, restart intervals), renders of the soundtrack, standard input and
output as files, and the tools' refusals (bad options, a missing or invalid input).
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.join(HERE, "..", "resources")
WINE_RUN = os.path.join(HERE, "..", "scripts", "wine-run.sh")


def ppm(width, height):
    """Gradients and a little pseudo-random noise, so that every coefficient band is used."""
    data, noise = bytearray(), 12345
    for y in range(height):
        for x in range(width):
            noise = (noise * 1664525 + 1013904223) & 0xFFFFFFFF
            n = (noise >> 24) % 17 - 8
            for c in (x * 255 // width, y * 255 // height, (x ^ y) & 255):
                data.append(min(255, max(0, c + n)))
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(data)


def inputs(folder):
    os.makedirs(folder)
    shutil.copy(os.path.join(RESOURCES, "zelk2.jpg"), folder)
    shutil.copy(os.path.join(RESOURCES, "ZORODO03.IT"), folder)
    picture = ppm(203, 157)
    for name, args in (("s420.jpg", ["-sample", "2x2,1x1,1x1"]), ("s422.jpg", ["-sample", "2x1,1x1,1x1"]),
                       ("s444.jpg", ["-sample", "1x1,1x1,1x1", "-restart", "2B"])):
        jpeg = subprocess.run(["cjpeg", "-baseline", "-quality", "90"] + args, input=picture,
                              capture_output=True, check=True).stdout
        with open(os.path.join(folder, name), "wb") as f:
            f.write(jpeg)
    with open(os.path.join(folder, "broken.jpg"), "wb") as f:
        f.write(picture[:100])


# (name, tool, arguments, output file, "-" for standard output, or None[, standard input's file])
CASES = [("decode zelk2", "jpeg-decode", ["zelk2.jpg", "zelk2.ppm"], "zelk2.ppm"),
         ("decode to standard output", "jpeg-decode", ["s420.jpg", "-"], "-"),
         ("decode from standard input", "jpeg-decode", ["-", "stdin.ppm"], "stdin.ppm", "s444.jpg"),
         ("decode 4:2:0", "jpeg-decode", ["s420.jpg", "s420.ppm"], "s420.ppm"),
         ("decode 4:2:2 quiet", "jpeg-decode", ["--quiet", "s422.jpg", "s422.ppm"], "s422.ppm"),
         ("decode 4:4:4 restarts", "jpeg-decode", ["s444.jpg", "s444.ppm"], "s444.ppm"),
         ("decode invalid", "jpeg-decode", ["broken.jpg", "broken.ppm"], None),
         ("decode missing", "jpeg-decode", ["nothing.jpg", "nothing.ppm"], None),
         ("decode bad option", "jpeg-decode", ["--loud", "zelk2.jpg", "x.ppm"], None),
         ("decode help", "jpeg-decode", ["--help"], None),
         ("render soundtrack", "zss-render", ["--seconds", "30", "ZORODO03.IT", "song.wav"], "song.wav"),
         ("render 8-bit mono", "zss-render", ["--seconds", "5", "--format", "0", "--rate", "22050",
                                              "ZORODO03.IT", "mono.wav"], "mono.wav"),
         ("render to standard output", "zss-render", ["--seconds", "3", "ZORODO03.IT", "-"], "-"),
         ("render version", "zss-render", ["--version"], None),
         ("render not a module", "zss-render", ["zelk2.jpg", "x.wav"], None),
         ("render bad value", "zss-render", ["--rate", "10", "ZORODO03.IT", "x.wav"], None),
         ("render help", "zss-render", ["--help"], None)]


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    native_dir, jpeg_exe, render_exe, work = (os.path.abspath(a) for a in sys.argv[1:])
    native = {"jpeg-decode": os.path.join(native_dir, "jpeg-decode", "jpeg-decode"),
              "zss-render": os.path.join(native_dir, "zss-render", "zss-render")}
    windows = {"jpeg-decode": jpeg_exe, "zss-render": render_exe}
    for path in list(native.values()) + list(windows.values()):
        if not os.path.exists(path):
            sys.exit("windows_tools_test: no %s (make test-windows builds the native tools)" % path)
    shutil.rmtree(work, ignore_errors=True)
    sides = {"native": os.path.join(work, "native"), "windows": os.path.join(work, "windows")}
    inputs(sides["native"])
    shutil.copytree(sides["native"], sides["windows"])
    failures = []
    for name, tool, args, output, *stdin in CASES:
        results = {}
        for side, folder in sides.items():
            command = [native[tool]] if side == "native" else [WINE_RUN, windows[tool]]
            source = open(os.path.join(folder, stdin[0]), "rb") if stdin else subprocess.DEVNULL
            r = subprocess.run(command + args, cwd=folder, stdin=source, capture_output=True, timeout=300)
            if stdin:
                source.close()
            made = None
            if output == "-":
                made, r.stdout = r.stdout, b""
            elif output and os.path.exists(os.path.join(folder, output)):
                with open(os.path.join(folder, output), "rb") as f:
                    made = f.read()
            results[side] = (r.returncode, r.stdout.replace(b"\r\n", b"\n"), r.stderr.replace(b"\r\n", b"\n"), made)
        a, b = results["native"], results["windows"]
        problems = [what for what, x, y in (("exit status", a[0], b[0]), ("standard output", a[1], b[1]),
                                            ("standard error", a[2], b[2]), ("output file", a[3], b[3])) if x != y]
        if output and not a[3]:
            problems.append("no output natively")
        print("%s: %s (status %d)" % ("FAIL" if problems else "ok", name, a[0]) +
              ("; differs in " + ", ".join(problems) if problems else ""))
        for what in problems:
            if what in ("standard output", "standard error"):
                i = 1 if what == "standard output" else 2
                print("  native:  %r\n  windows: %r" % (a[i][:300], b[i][:300]))
        if problems:
            failures.append(name)
    if failures:
        sys.exit("windows_tools_test: %d of %d cases differ" % (len(failures), len(CASES)))
    print("all %d cases alike" % len(CASES))


if __name__ == "__main__":
    main()
