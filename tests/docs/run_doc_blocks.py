#!/usr/bin/env python3
"""Runs the shell and Python blocks of a documentation page as printed.

    run_doc_blocks.py --source SRC --build BUILD --python PYTHON PAGE

Every fenced block of the page whose language is sh, bash, shell or python
must have a marker on the line just before its fence:

    <!-- run -->                        run as printed
    <!-- run: "OLD" -> "NEW"; ... -->   run with each OLD replaced by NEW
                                        (sizes made small, a step the test
                                        environment already did left out);
                                        every OLD must occur in the block
    <!-- not run: REASON -->            not run, for the reason given
    <!-- run as main -->                (C++ only) the block is the body of
                                        main(): its #include lines (and
                                        <cstdio>, <string>, <vector>,
                                        qreg/qreg.hpp) go above main, the
                                        rest inside it

A C++ block (```cpp) marked to run is compiled with the build's compiler
against the sources and the build's library (--cxx, --link), then run.

A ```text block marked <!-- output --> right after a block marked
<!-- run --> is what that block prints (standard output and error): the
test compares the two exactly.

The runnable blocks run in the page's order in one scratch directory (the
files one block makes are there for the next), each from that directory:
shell blocks under bash -e -o pipefail, Python blocks as scripts of the
interpreter PYTHON. The scratch directory holds copies of the sources'
data/, examples/, tools/ and tests/data/, and build/, a directory of links to everything
at the top of the build tree BUILD (so build/stateconv runs the built
converter, and what a block writes into build/ stays in the scratch
directory). HOME is a folder of the scratch directory; PATH starts with
python3 and python for PYTHON, then BUILD (stateconv, qreg-ensemble, ...);
PYTHONPATH is BUILD/python, the package qreg of the build tree; MPLBACKEND
is Agg; mpirun may run as root and oversubscribe. A failure names the page
and the line of the block's fence. docs/testing.md describes the markers.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

LANGUAGES = {"sh": "sh", "bash": "sh", "shell": "sh", "python": "python", "cpp": "cpp", "c++": "cpp"}
MARKER = re.compile(r"^<!--\s*(run as main|run|not run)\s*(?::\s*(.*?))?\s*-->\s*$")
OUTPUT_MARKER = re.compile(r"^<!--\s*output\s*-->\s*$")
SUBSTITUTION = re.compile(r'"((?:[^"\\]|\\.)*)"\s*->\s*"((?:[^"\\]|\\.)*)"')
FENCE = re.compile(r"^(```+|~~~+)\s*([A-Za-z0-9_+-]*)\s*$")
BLOCK_TIMEOUT = 600


class Block:
    def __init__(self, line, language, text, marker):
        self.line = line          # of the opening fence, counted from 1
        self.language = language  # "sh" or "python"
        self.text = text
        self.marker = marker      # the marker line, or None
        self.output = None        # what it must print, from an <!-- output --> block


class PageError(Exception):
    pass


def read_blocks(path, name):
    """The shell and Python blocks of the page, with the line before each."""
    lines = open(path, encoding="utf-8").read().split("\n")
    blocks = []
    i = 0
    while i < len(lines):
        opened = FENCE.match(lines[i])
        if not opened:
            i += 1
            continue
        fence, language = opened.group(1), opened.group(2).lower()
        end = i + 1
        while end < len(lines) and not lines[end].startswith(fence[0] * len(fence)):
            end += 1
        if end == len(lines):
            raise PageError("%s:%d: the block opened here is never closed" % (name, i + 1))
        before = lines[i - 1].strip() if i > 0 else ""
        text = "\n".join(lines[i + 1:end]) + "\n"
        if language in LANGUAGES:
            blocks.append(Block(i + 1, LANGUAGES[language], text,
                                before if MARKER.match(before) else None))
        elif OUTPUT_MARKER.match(before):
            attach_output(blocks, text, name, i + 1)
        i = end + 1
    return blocks


def attach_output(blocks, text, name, line):
    """The expected output of the last block, which must run as printed."""
    if not blocks or blocks[-1].marker is None or not re.match(r"^<!--\s*run( as main)?\s*-->$",
                                                             blocks[-1].marker):
        raise PageError("%s:%d: an <!-- output --> block must follow a block marked <!-- run -->"
                        % (name, line))
    blocks[-1].output = text


def substituted(block, name, rules):
    text = block.text
    found = SUBSTITUTION.findall(rules)
    if not found or SUBSTITUTION.sub("", rules).strip(" ;,") != "":
        raise PageError('%s:%d: cannot read the substitutions <%s>: write "OLD" -> "NEW"; ...'
                        % (name, block.line, rules))
    for old, new in found:
        old, new = json.loads('"%s"' % old), json.loads('"%s"' % new)
        if old not in text:
            raise PageError('%s:%d: the substitution of "%s" finds nothing in the block'
                            % (name, block.line, old))
        text = text.replace(old, new)  # every occurrence
    return text


def plan(blocks, name):
    """(block, text to run) of every runnable block; raises PageError for a
    block without a marker or a marker that cannot be read."""
    unmarked = [b for b in blocks if b.marker is None]
    if unmarked:
        raise PageError("\n".join(
            "%s:%d: a ```%s block without a marker: put <!-- run --> or "
            "<!-- not run: REASON --> on the line before its fence (docs/testing.md)"
            % (name, b.line, b.language) for b in unmarked))
    runs = []
    for block in blocks:
        kind, rules = MARKER.match(block.marker).groups()
        if kind == "not run":
            if not rules:
                raise PageError("%s:%d: <!-- not run --> needs a reason: <!-- not run: REASON -->"
                                % (name, block.line))
            continue
        if kind == "run as main":
            if block.language != "cpp":
                raise PageError("%s:%d: <!-- run as main --> is for ```cpp blocks"
                                % (name, block.line))
            runs.append((block, as_main(block.text)))
            continue
        runs.append((block, substituted(block, name, rules) if rules else block.text))
    return runs


def as_main(text):
    """A C++ fragment as a program: the standard headers it is likely to use,
    qreg/qreg.hpp and its own #include lines first, the rest the body of
    main()."""
    lines = text.split("\n")
    includes = ["#include <cstdio>", "#include <string>", "#include <vector>",
                '#include "qreg/qreg.hpp"']
    includes += [line for line in lines if line.startswith("#include")]
    body = [line for line in lines if not line.startswith("#include")]
    return "\n".join(includes + ["", "int main() {"] + body + ["}", ""])


def scratch_tree(source, build, python):
    root = tempfile.mkdtemp(prefix="qreg-docs-")
    for folder in ("data", "examples", "tools", os.path.join("tests", "data")):
        shutil.copytree(os.path.join(source, folder), os.path.join(root, folder), symlinks=True)
    os.mkdir(os.path.join(root, "build"))
    for entry in os.listdir(build):
        os.symlink(os.path.join(build, entry), os.path.join(root, "build", entry))
    interpreters = os.path.join(root, ".bin")
    os.mkdir(interpreters)
    for name in ("python3", "python"):
        os.symlink(python, os.path.join(interpreters, name))
    os.mkdir(os.path.join(root, "home"))
    env = dict(os.environ)
    env.update({
        "HOME": os.path.join(root, "home"),
        "PATH": os.pathsep.join([interpreters, build, env.get("PATH", "/usr/bin:/bin")]),
        "PYTHONPATH": os.path.join(build, "python"),
        "PYTHONDONTWRITEBYTECODE": "1",
        "MPLBACKEND": "Agg",
        "OMP_WAIT_POLICY": "PASSIVE",
        "OMPI_ALLOW_RUN_AS_ROOT": "1",
        "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM": "1",
        "OMPI_MCA_rmaps_base_oversubscribe": "1",
    })
    env.pop("DISPLAY", None)
    return root, env


class Tools:
    """What runs a block: the interpreter, and the compiler with the include
    root and the link line of the library."""

    def __init__(self, arguments, source):
        self.python = arguments.python
        self.cxx = arguments.cxx
        self.source = source
        self.link = [item for item in arguments.link.split("|") if item]


def compiled(block, text, root, env, tools, name, number):
    """The program of a C++ block, compiled in the scratch directory."""
    if not tools.cxx:
        raise PageError("%s:%d: a ```cpp block to run, and no --cxx" % (name, block.line))
    program = os.path.join(root, ".block_%d" % number)
    with open(program + ".cpp", "w", encoding="utf-8") as out:
        out.write(text)
    done = subprocess.run([tools.cxx, "-std=c++17", "-O1", "-ffp-contract=off", "-I", tools.source,
                           program + ".cpp", "-o", program] + tools.link,
                          cwd=root, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=BLOCK_TIMEOUT)
    if done.returncode != 0:
        raise PageError("%s:%d: the ```cpp block does not compile:\n%s\n%s"
                        % (name, block.line, text, done.stdout.decode("utf-8", "replace")))
    return [program]


def run_block(block, text, root, env, tools, name, number):
    if block.language == "python":
        script = os.path.join(root, ".block_%d.py" % number)
        with open(script, "w", encoding="utf-8") as out:
            out.write(text)
        command = [tools.python, script]
    elif block.language == "cpp":
        command = compiled(block, text, root, env, tools, name, number)
    else:
        command = ["bash", "-e", "-o", "pipefail", "-c", text]
    print("--- %s:%d (%s)" % (name, block.line, block.language), flush=True)
    try:
        done = subprocess.run(command, cwd=root, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=BLOCK_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise PageError("%s:%d: the ```%s block ran past %d s" % (name, block.line,
                                                                  block.language, BLOCK_TIMEOUT))
    output = done.stdout.decode("utf-8", "replace")
    sys.stdout.write(output)
    if done.returncode != 0:
        raise PageError("%s:%d: the ```%s block failed with exit status %d:\n%s"
                        % (name, block.line, block.language, done.returncode, text))
    if block.output is not None and output != block.output:
        raise PageError("%s:%d: the ```%s block printed\n%s\nwhere the page shows\n%s"
                        % (name, block.line, block.language, output, block.output))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--python", required=True)
    parser.add_argument("--cxx", default="")
    parser.add_argument("--link", default="", help="the library and its link options, |-separated")
    parser.add_argument("page")
    arguments = parser.parse_args()
    source = os.path.realpath(arguments.source)
    name = os.path.relpath(os.path.realpath(arguments.page), source)
    try:
        runs = plan(read_blocks(arguments.page, name), name)
        if not runs:
            print("%s: no runnable block" % name)
            return 0
        root, env = scratch_tree(source, os.path.realpath(arguments.build), arguments.python)
        try:
            for number, (block, text) in enumerate(runs):
                run_block(block, text, root, env, Tools(arguments, source), name, number)
        finally:
            shutil.rmtree(root, ignore_errors=True)
    except PageError as error:
        print("FAILED: %s" % error, file=sys.stderr)
        return 1
    print("%s: %d blocks ran as printed" % (name, len(runs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
