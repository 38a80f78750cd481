#!/usr/bin/python3
"""The manual pages against the programs: man_pages_test.py PAGE PROGRAM [PAGE PROGRAM ...]
[--no-options PAGE ...].

Each PROGRAM's --help and its PAGE's OPTIONS section must name the same options, and where the help
gives an option's argument (HZ in "  --rate HZ  ..."), the page must give the same one. A page given
with --no-options is a program that reads no arguments: it must have no OPTIONS section. Every page
must also format without a warning from man.
"""
import re
import shutil
import subprocess
import sys

OPTION = re.compile(r"--[a-z][a-z0-9-]*")
# An entry of the help's option list: indented, the option first, then its argument in capitals.
HELP_ENTRY = re.compile(r"^\s+(--[a-z][a-z0-9-]*)(?:[ =]([A-Z][A-Za-z0-9.]*))?(?:\s|$)")


def help_options(program):
    """Option -> its argument (None without one), from PROGRAM --help."""
    run = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        sys.exit("%s --help: status %d\n%s" % (program, run.returncode, run.stderr))
    options = {name: None for name in OPTION.findall(run.stdout)}
    for line in run.stdout.splitlines():
        entry = HELP_ENTRY.match(line)
        if entry:
            options[entry.group(1)] = entry.group(2)
    # Answering --help is its own proof that the program takes it, listed or not.
    options.setdefault("--help", None)
    return options


def page_sections(page):
    sections, current = {}, None
    for line in open(page, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith(".SH "):
            current = line[4:].strip('"')
            sections[current] = []
        elif current:
            sections[current].append(line)
    return sections


def page_options(lines):
    """Option -> its argument, from the .TP entries of an OPTIONS section (".BI \\-\\-rate \" HZ\"")."""
    options = {}
    for tag, entry in zip(lines, lines[1:]):
        if tag != ".TP":
            continue
        words = re.findall(r'"[^"]*"|\S+', entry.replace("\\-", "-"))
        if len(words) < 2 or words[0] not in (".B", ".BI") or not OPTION.fullmatch(words[1]):
            sys.exit("unexpected option entry: %s" % entry)
        argument = words[2].strip('" ') if len(words) > 2 else None
        options[words[1]] = argument or None
    return options


def format_warnings(page):
    if not shutil.which("man"):
        return "man is not installed (Debian package man-db)"
    run = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page], capture_output=True,
                         text=True, env={"LC_ALL": "C.UTF-8", "MANWIDTH": "80", "PATH": "/usr/bin:/bin"})
    return run.stderr.strip() if run.returncode or run.stderr.strip() else None


def main(args):
    pairs, bare = [], []
    if "--no-options" in args:
        cut = args.index("--no-options")
        args, bare = args[:cut], args[cut + 1:]
    if len(args) % 2 or not args and not bare:
        sys.exit(__doc__)
    pairs = list(zip(args[::2], args[1::2]))
    failures = []
    for page, program in pairs:
        sections = page_sections(page)
        if "OPTIONS" not in sections:
            failures.append("%s: no OPTIONS section" % page)
            continue
        listed, documented = help_options(program), page_options(sections["OPTIONS"])
        for name in sorted(set(listed) - set(documented)):
            failures.append("%s: %s is in --help but not on the page" % (page, name))
        for name in sorted(set(documented) - set(listed)):
            failures.append("%s: %s is on the page but not in --help" % (page, name))
        for name in sorted(set(listed) & set(documented)):
            if listed[name] and listed[name] != documented[name]:
                failures.append("%s: %s takes %s in --help, %s on the page" % (page, name, listed[name],
                                                                              documented[name]))
        print("%s: %s" % (page, " ".join(sorted(documented))))
    for page in bare:
        if "OPTIONS" in page_sections(page):
            failures.append("%s: an OPTIONS section for a program that reads no arguments" % page)
    for page, _ in pairs + [(p, None) for p in bare]:
        warnings = format_warnings(page)
        if warnings:
            failures.append("%s: man --warnings: %s" % (page, warnings))
    for failure in failures:
        print("FAIL: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main(sys.argv[1:])
