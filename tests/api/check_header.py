#!/usr/bin/env python3
"""The public header as strangers include it: it compiles on its own as
strict C99 and as C++ (C++98 where the compiler has it, C++11 else), and
every name it declares, macro, type, tag or function, begins with torvane_
or TORVANE_, so that it can sit beside any other library's header.

usage: check_header.py HEADER CC CXX [FLAG]...
"""

import os
import re
import subprocess
import sys
import tempfile

STRICT = ["-pedantic", "-Wall", "-Wextra", "-Werror"]


def compile_alone(compiler, language, standard, include_dir, extra):
    source = '#include <torvane/torvane.h>\nint main(void) { return (int)torvane_version_number(); }\n'
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "alone." + ("c" if language == "c" else "cc"))
        with open(path, "w") as file:
            file.write(source)
        run = subprocess.run([compiler, "-std=" + standard, *STRICT, *extra, "-I", include_dir,
                              "-fsyntax-only", path], capture_output=True, text=True)
        return run.returncode == 0, run.stderr


def declared_macros(compiler, header, include_dir):
    """Macros that the header adds to those of the headers it includes."""

    def macros(source):
        run = subprocess.run([compiler, "-std=c99", "-E", "-dM", "-I", include_dir, "-x", "c", "-"],
                             input=source, capture_output=True, text=True, check=True)
        return {line.split()[1].split("(")[0] for line in run.stdout.splitlines()}

    base = macros("#include <stddef.h>\n#include <stdint.h>\n")
    return macros('#include "%s"\n' % header) - base


def declared_names(compiler, header, include_dir):
    """Tags, typedefs and functions, from the header's lines preprocessed."""
    run = subprocess.run([compiler, "-std=c99", "-E", "-I", include_dir, header],
                         capture_output=True, text=True, check=True)
    own, text = False, []
    for line in run.stdout.splitlines():
        marker = re.match(r'# \d+ "([^"]*)"', line)
        if marker:
            own = os.path.samefile(marker.group(1), header) if os.path.exists(
                marker.group(1)) else False
        elif own:
            text.append(line)
    code = " ".join(text)
    code = re.sub(r"__attribute__\s*\(\(.*?\)\)", " ", code)
    # Members are no names of the header's own: empty every body.
    while True:
        emptied = re.sub(r"\{[^{}]*\}", "", code)
        if emptied == code:
            break
        code = emptied
    names = set(re.findall(r"\b(?:struct|union|enum)\s+(\w+)", code))
    for statement in code.split(";"):
        statement = statement.strip()
        if not statement or statement.startswith('extern "C"'):
            statement = statement.replace('extern "C"', "").strip()
        if not statement:
            continue
        pointer = re.search(r"\(\s*\*\s*(\w+)\s*\)", statement)
        if statement.startswith("typedef"):
            names.add(pointer.group(1) if pointer else re.findall(r"\w+", statement)[-1])
        elif "(" in statement:
            names.add(re.match(r"[^(]*?(\w+)\s*\(", statement).group(1))
        else:
            words = re.findall(r"\w+", statement)
            if words and words[0] not in ("struct", "union", "enum"):
                names.add(words[-1])
    return names


def main(argv):
    header, cc, cxx = argv[1:4]
    extra = argv[4:]
    header = os.path.abspath(header)
    include_dir = os.path.dirname(os.path.dirname(header))
    failed = False

    for compiler, language, standards in ((cc, "c", ["c99"]), (cxx, "c++", ["c++98", "c++11"])):
        for standard in standards:
            ok, errors = compile_alone(compiler, language, standard, include_dir, extra)
            if ok:
                break
            print("%s -std=%s: %s" % (language, standard, errors))
            # C++98 is wished for; C++11 is the least the header must take.
            if standard == standards[-1] or language == "c":
                failed = True

    macros = declared_macros(cc, header, include_dir)
    names = declared_names(cc, header, include_dir)
    # The parsing must have found the header's calls, or it checked nothing.
    for expected in ("torvane_open_memory", "torvane_read_at", "torvane_info", "torvane_picture",
                     "TORVANE_OK"):
        if expected not in names | macros:
            print("the check did not find %s in the header: it parses wrongly" % expected)
            failed = True
    for name in sorted(names | macros):
        if not re.match(r"(torvane_|TORVANE_)", name):
            print("%s declares %s, without the prefix torvane_ or TORVANE_" % (header, name))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
