#!/usr/bin/python3
"""zelk-capture end to end, on short captures at small sizes.

Usage: capture_test.py ZELK_CAPTURE ZSS_RENDER JPEG_DECODE WORKDIR

Checks a folder capture (frame count and size, the sound's length to the frame), that two runs give
the same bytes, that the sound is zss-render's of the module up to the first beep and that the first
beep starts in the block where the first character is typed, that the frame at 4.2 s shows the first
message on the teletype, a video file through ffmpeg (frames, sound length, and the lossless sound of
a .mkv equal to the folder's WAV), and the bad options, an unwritable place, a missing ffmpeg or Xvfb,
a full disk and an interruption: one line (and ffmpeg's own), status 2 or 1 or the signal's, and nothing
left under the output's name.
"""
import hashlib
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import time
import wave

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "app", "e2e"))
import typed_text_check as typed  # noqa: E402

CAPTURE, RENDER, DECODE, WORK = sys.argv[1:5]
MODULE = os.path.join(ROOT, "resources", "ZORODO03.IT")
FONT = os.path.join(ROOT, "resources", "SystemFont.jpg")
FPS, RATE, SECONDS = 30, 44100, 5
FIRST_MESSAGE = "zelk zelk zelk.\n\n"
LONGEST_BLOCK = (2 * RATE + RATE // 2) // 32  # frames of one tick at the lowest tempo, 32

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(args, env=None, timeout=300):
    return subprocess.run([CAPTURE] + args, capture_output=True, text=True, env=env, timeout=timeout)


def sound(path):
    with wave.open(path) as w:
        check(w.getframerate() == RATE and w.getnchannels() == 2 and w.getsampwidth() == 2,
              f"{path}: {w.getframerate()} Hz, {w.getnchannels()} channels, {8 * w.getsampwidth()} bits")
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, 2)


def digest(folder):
    return {name: hashlib.sha256(open(os.path.join(folder, name), "rb").read()).hexdigest()
            for name in sorted(os.listdir(folder))}


def leftovers(name):
    """What a failed run left beside its output: the output itself or a partial one."""
    folder, base = os.path.split(name.rstrip("/"))
    return [n for n in os.listdir(folder or ".") if n == base or n.startswith(base + ".partial-")]


def folder_capture():
    a, b = os.path.join(WORK, "a"), os.path.join(WORK, "b")
    for out in (a, b):
        result = run(["--quiet", "--seconds", str(SECONDS), "--fps", str(FPS), "--size", "256x256", out + "/"])
        check(result.returncode == 0, f"folder capture: status {result.returncode}: {result.stderr}")
        check(result.stderr == "", f"--quiet still wrote: {result.stderr!r}")
    frames = sorted(n for n in os.listdir(a) if n.endswith(".png"))
    check(frames == [f"frame-{k:06d}.png" for k in range(SECONDS * FPS)], f"frames {frames[:2]}..{frames[-1:]}")
    check(sorted(os.listdir(a)) == frames + ["sound.wav"], f"the folder holds {os.listdir(a)[:5]}...")
    check(Image.open(os.path.join(a, frames[0])).size == (256, 256), "frame size")
    mixed = sound(os.path.join(a, "sound.wav"))
    check(len(mixed) == SECONDS * RATE, f"{len(mixed)} sound frames, not {SECONDS * RATE}")
    check(digest(a) == digest(b), "two runs with the same options differ")
    return a, mixed


def sound_against_render(mixed):
    reference = os.path.join(WORK, "render.wav")
    # The show's profile, as the capture plays it.
    done = subprocess.run([RENDER, "--strict", "--seconds", str(SECONDS), MODULE, reference], capture_output=True,
                          timeout=300)
    check(done.returncode == 0, f"zss-render: {done.stderr}")
    alone = sound(reference)
    check(len(alone) == len(mixed), f"zss-render gave {len(alone)} frames, the capture {len(mixed)}")
    differ = np.nonzero(np.any(alone != mixed[:len(alone)], axis=1))[0]
    check(len(differ) > 0, "no beep is heard")
    if not len(differ):
        return
    # The first character (2 s + one 0.125 s step) is typed in the first frame at or after 2.125 s;
    # its beep starts with the first block of the mixer at or after that frame's first sound frame.
    frame = -(-2125 * FPS // 1000)
    earliest = frame * RATE // FPS
    check(earliest <= differ[0] < earliest + LONGEST_BLOCK,
          f"the first difference is at sound frame {differ[0]}, the first beep's frame starts at {earliest}")
    print(f"sound: zss-render's up to sound frame {differ[0]} ({differ[0] / RATE:.3f} s), the first beep")


def typed_text(folder):
    font = os.path.join(WORK, "font.ppm")
    subprocess.run([DECODE, "--quiet", FONT, font], check=True, stdout=subprocess.DEVNULL, timeout=60)
    cells = typed.load_font(font)
    shot = np.asarray(Image.open(os.path.join(folder, f"frame-{int(4.2 * FPS):06d}.png")).convert("RGB"),
                      dtype=np.float64)
    ink = typed.red_ink(shot)

    def fits(text, cursor):
        least, most, covered = typed.bounds(typed.screen_for(text, cursor), cells)
        return bool(np.all(shot >= least) and np.all(shot <= most) and not np.any(ink & ~covered))

    check(any(fits(FIRST_MESSAGE, c) for c in (True, False)), "the frame at 4.2 s does not show the first message")
    check(not any(fits(FIRST_MESSAGE[:-3], c) for c in (True, False)), "the frame at 4.2 s fits a shorter text too")


def video_files(mixed):
    mp4 = os.path.join(WORK, "short.mp4")
    result = run(["--quiet", "--seconds", "2", "--fps", str(FPS), "--size", "160x120", mp4])
    check(result.returncode == 0, f".mp4: status {result.returncode}: {result.stderr}")
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                            "stream=codec_name,nb_read_frames,duration,width,height", "-of", "json", mp4],
                           capture_output=True, text=True, timeout=60)
    streams = {s["codec_name"]: s for s in json.loads(probe.stdout or "{}").get("streams", [])}
    video, audio = streams.get("h264", {}), streams.get("aac", {})
    check(video.get("nb_read_frames") == str(2 * FPS) and (video.get("width"), video.get("height")) == (160, 120),
          f".mp4 video: {video}")
    check(abs(float(audio.get("duration", 0)) - 2.0) < 0.03, f".mp4 sound: {audio}")

    mkv = os.path.join(WORK, "short.mkv")
    result = run(["--quiet", "--seconds", str(SECONDS), "--fps", str(FPS), "--size", "64x48", mkv])
    check(result.returncode == 0, f".mkv: status {result.returncode}: {result.stderr}")
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", mkv, "-map", "0:a", "-f", "s16le", "-"],
                             capture_output=True, timeout=60).stdout
    check(decoded == mixed.tobytes(), "the .mkv's lossless sound is not the folder capture's WAV")


def bad_runs():
    place = os.path.join(WORK, "bad")
    os.makedirs(place, exist_ok=True)
    full = os.path.join(place, "full")
    os.makedirs(full, exist_ok=True)
    open(os.path.join(full, "keep.txt"), "w").write("mine\n")
    no_ffmpeg = dict(os.environ, PATH=os.path.join(place, "empty"))  # no ffmpeg, no Xvfb
    cases = [
        (["--fps", "0", os.path.join(place, "x.mp4")], None, 2, "--fps"),
        (["--size", "0x0", os.path.join(place, "x.mp4")], None, 2, "--size"),
        (["--size", "161x120", os.path.join(place, "x.mp4")], None, 2, "even"),
        (["--seconds", "0.001", os.path.join(place, "x")], None, 2, "one frame"),
        ([os.path.join(place, "x.avi")], None, 2, "x.avi"),
        (["--seconds", "1", "/proc/zelk/x.mp4"], None, 1, "/proc/zelk/x.mp4"),
        (["--seconds", "1", os.path.join(place, "x.mp4")], no_ffmpeg, 1, "ffmpeg"),
        (["--seconds", "1", os.path.join(place, "nox") + "/"], no_ffmpeg, 1, "Xvfb"),
        (["--seconds", "1", full + "/"], None, 1, "not empty"),
    ]
    for args, env, status, said in cases:
        result = run(args, env)
        lines = result.stderr.splitlines()
        check(result.returncode == status and len(lines) == 1 and said in result.stderr,
              f"{args}: status {result.returncode}, said {result.stderr!r}")
        out = args[-1]
        if not out.startswith("/proc"):
            left = [n for n in leftovers(out) if n != "full"]
            check(left == [], f"{args} left {left}")
    check(os.listdir(full) == ["keep.txt"], "a folder that was not empty was touched")

    # A device node as OUT (a private null device) is refused and kept; a link is followed to its target.
    node = os.path.join(place, "device.mp4")
    try:
        os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    except PermissionError:
        print("device node: skipped, nodes cannot be made here")
    else:
        result = run(["--quiet", "--seconds", "0.5", "--size", "64x48", node])
        check(result.returncode == 1 and "not a regular file" in result.stderr and stat.S_ISCHR(os.lstat(node).st_mode),
              f"a device as OUT: status {result.returncode}, said {result.stderr!r}")
    link = os.path.join(place, "link.mp4")
    os.symlink("linked.mp4", link)
    result = run(["--quiet", "--seconds", "0.5", "--size", "64x48", link])
    check(result.returncode == 0 and os.path.islink(link) and os.path.getsize(os.path.join(place, "linked.mp4")) > 0,
          f"a link as OUT: status {result.returncode}, said {result.stderr!r}")

    # Interrupted half-way: nothing under the name, not even the partial file.
    out = os.path.join(place, "cut.mp4")
    p = subprocess.Popen([CAPTURE, "--quiet", "--seconds", "60", "--size", "160x120", out], stderr=subprocess.PIPE,
                         text=True)
    deadline = time.time() + 60
    while time.time() < deadline and not any(n.startswith("cut.mp4.partial-") for n in os.listdir(place)):
        time.sleep(0.05)
    time.sleep(1.0)
    p.send_signal(signal.SIGTERM)
    err = p.communicate(timeout=60)[1]
    check(p.returncode == -signal.SIGTERM and "interrupted" in err, f"interrupted: status {p.returncode}, said {err!r}")
    check(leftovers(out) == [], f"an interrupted capture left {leftovers(out)}")


def full_disk():
    """A video file on a file system that fills up: ffmpeg gives up, and so must the capture, at once,
    saying ffmpeg's reason; it used to wait for ever on the pipe ffmpeg no longer read."""
    if os.geteuid() != 0:
        print("full_disk: skipped, mounting a small tmpfs needs root")
        return
    disk = os.path.join(WORK, "small-disk")
    os.makedirs(disk, exist_ok=True)
    # 200 KiB holds a few frames of 320x240: ffmpeg's writes fail a second in, with most of the capture
    # still to come.
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=200k", "tmpfs", disk], check=True)
    try:
        out = os.path.join(disk, "full.mp4")
        try:
            result = run(["--quiet", "--seconds", "30", "--size", "320x240", out], timeout=120)
            check(result.returncode == 1 and "No space left on device" in result.stderr,
                  f"a full disk: status {result.returncode}, said {result.stderr!r}")
        except subprocess.TimeoutExpired:
            check(False, "a full disk: the capture still ran after 120 s")
        check(os.listdir(disk) == [], f"a full disk left {os.listdir(disk)}")
    finally:
        subprocess.run(["umount", "-l", disk])


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    folder, mixed = folder_capture()
    sound_against_render(mixed)
    typed_text(folder)
    video_files(mixed)
    bad_runs()
    full_disk()
    if failures:
        sys.exit(f"{len(failures)} failures")
    print("zelk-capture: all checks passed")


main()
