#!/usr/bin/env python3
"""Checks the installed manual pages (compressed): each renders without a warning under
groff (-man -ww -z) and mandoc (-T lint), and the commands of its EXAMPLES
section run as written.

Usage: man_pages.py lint STAGE_DIR
       man_pages.py examples STAGE_DIR WORK_DIR

The commands of a page are the lines of each .EX/.EE block under .SH EXAMPLES,
with the roff escapes turned back into the characters a reader sees. Each
page's blocks run in order as one bash script (set -e) in a directory of its
own, with the staged programs first on PATH and the staged library found by
pkg-config and the dynamic loader. A page whose examples read a file of the
system that is not there (a console font package, say) is skipped with a
note."""
import gzip
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path


def pages(stage):
    """The pages themselves; the links to a page (one for each library
    function) are checked to lead to one."""
    found = sorted(Path(stage, "share", "man").glob("man*/*.[1-9].gz"))
    for link in (p for p in found if p.is_symlink()):
        if not link.resolve().is_file():
            raise SystemExit(f"FAIL: {link} leads nowhere")
    return [p for p in found if not p.is_symlink()]


def page_text(page):
    return gzip.decompress(page.read_bytes()).decode("utf-8")


def page_name(page):
    return page.name.removesuffix(".gz")


def lint(stage):
    failures = 0
    found = pages(stage)
    if not found:
        print("FAIL: no manual pages under", stage)
        return 1
    for page in found:
        text = page_text(page)
        for command in (["groff", "-man", "-ww", "-z"], ["mandoc", "-T", "lint"]):
            run = subprocess.run(command, input=text, capture_output=True, text=True)
            report = (run.stdout + run.stderr).strip()
            if run.returncode != 0 or report:
                print(f"FAIL: {' '.join(command)} {page_name(page)}: status {run.returncode}\n{report}")
                failures += 1
        print(f"{page_name(page)}: renders without warning")
    return failures


ESCAPES = [(r"\-", "-"), (r"\(aq", "'"), (r"\(dq", '"'), (r"\(ga", "`"),
           (r"\(ti", "~"), (r"\(ha", "^"), (r"\&", ""), (r"\e", "\\")]


def unescape(line):
    line = re.sub(r"\\\[u([0-9A-Fa-f]{4,6})\]", lambda m: chr(int(m.group(1), 16)), line)
    out, i = [], 0
    while i < len(line):
        for escape, text in ESCAPES:
            if line.startswith(escape, i):
                out.append(text)
                i += len(escape)
                break
        else:
            if line[i] == "\\":
                raise ValueError(f"roff escape the example reader does not know: {line[i:]}")
            out.append(line[i])
            i += 1
    return "".join(out)


def example_script(page):
    lines, in_examples, in_block = [], False, False
    for line in page_text(page).splitlines():
        if line.startswith(".SH"):
            in_examples = line.split(None, 1)[1:] == ["EXAMPLES"]
        elif in_examples and line.startswith(".EX"):
            in_block = True
        elif in_examples and line.startswith(".EE"):
            in_block = False
        elif in_block:
            lines.append(unescape(line))
    return "\n".join(lines) + "\n" if lines else ""


def examples(stage, work):
    stage = os.path.abspath(stage)
    libdirs = [str(p.parent) for p in Path(stage).rglob("libgliffenpsf.so")]
    env = dict(os.environ)
    env["PATH"] = os.path.join(stage, "bin") + os.pathsep + env.get("PATH", "/usr/bin:/bin")
    env["LD_LIBRARY_PATH"] = os.pathsep.join(libdirs)
    env["PKG_CONFIG_PATH"] = os.pathsep.join(os.path.join(d, "pkgconfig") for d in libdirs)
    failures = 0
    shutil.rmtree(work, ignore_errors=True)
    for page in pages(stage):
        script = example_script(page)
        if not script:
            print(f"FAIL: {page_name(page)} has no EXAMPLES commands")
            failures += 1
            continue
        missing = [p for p in re.findall(r"(/usr/share/\S+?)(?=[\s\"')]|$)", script)
                   if not os.path.exists(p)]
        if missing:
            print(f"{page_name(page)}: examples skipped, not on this machine: {' '.join(missing)}")
            continue
        directory = Path(work, page_name(page))
        shutil.rmtree(directory, ignore_errors=True)
        directory.mkdir(parents=True)
        run = subprocess.run(["bash", "-e", "-c", script], cwd=directory, env=env,
                             capture_output=True, text=True)
        if run.returncode != 0:
            print(f"FAIL: examples of {page_name(page)}: status {run.returncode}\n--- script\n{script}"
                  f"--- stdout\n{run.stdout}--- stderr\n{run.stderr}")
            failures += 1
        else:
            print(f"{page_name(page)}: examples run")
    return failures


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "lint":
        failures = lint(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "examples":
        failures = examples(sys.argv[2], sys.argv[3])
    else:
        print(__doc__)
        return 2
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
