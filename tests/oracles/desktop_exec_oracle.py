#!/usr/bin/python3
"""Independent golden values: the Exec line of the sign-in desktop entry.

Written from the Desktop Entry rules, not from the program's output. Each
argument is quoted whole: inside the double quotes a double quote, a grave
accent, a dollar sign and a backslash get a backslash in front; a percent
sign is doubled because field codes are expanded after unquoting; then the
string-value escape doubles every backslash, so a literal backslash ends up
as four. The oracle also undoes the escapes the way a reader of the entry
does and checks that it gets the arguments back.

  desktop_exec_oracle.py --write DIR   writes DIR/desktop_exec_lines.json
  desktop_exec_oracle.py --check DIR   fails when the committed file differs
"""
import json
import sys
from pathlib import Path

PATHS = [
    "/usr/bin/marlovent",
    "/opt/My Apps/marlovent",
    "/home/u/bin/$HOME`id`/marlovent",
    "/home/u/100%/marlovent",
    "/home/u/back\\slash/marlovent",
    "/home/u/semi;colon&amp|pipe/marlovent",
    "/home/u/quote'single/marlovent",
    "/home/ü/日本語/marlovent",
]


def quote_argument(argument):
    inner = ""
    for c in argument:
        if c in '"`$\\':
            inner += "\\" + c
        elif c == "%":
            inner += "%%"
        else:
            inner += c
    quoted = '"' + inner + '"'
    return quoted.replace("\\", "\\\\")


def exec_line(arguments):
    return " ".join(quote_argument(a) for a in arguments)


def read_back(value):
    """Undoes the string escapes, then splits and unquotes as a launcher does."""
    unescaped, i = "", 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            unescaped += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1], "\\" + value[i + 1])
            i += 2
        else:
            unescaped += value[i]
            i += 1
    arguments, i = [], 0
    while i < len(unescaped):
        assert unescaped[i] == '"', unescaped
        i += 1
        argument = ""
        while unescaped[i] != '"':
            if unescaped[i] == "\\":
                i += 1
            argument += unescaped[i]
            i += 1
        arguments.append(argument.replace("%%", "%"))
        i += 1
        if i < len(unescaped):
            assert unescaped[i] == " "
            i += 1
    return arguments


def golden():
    rows = []
    for path in PATHS:
        arguments = [path, "--autostart"]
        line = exec_line(arguments)
        assert read_back(line) == arguments, path
        assert "\n" not in line
        rows.append({"path": path, "exec": line})
    return rows


def main(argv):
    if len(argv) != 3 or argv[1] not in ("--write", "--check"):
        print(__doc__)
        return 2
    target = Path(argv[2]) / "desktop_exec_lines.json"
    text = json.dumps(golden(), ensure_ascii=False, indent=1) + "\n"
    if argv[1] == "--write":
        target.write_text(text, encoding="utf-8")
        return 0
    if target.read_text(encoding="utf-8") != text:
        print(f"{target} differs from the independently computed values")
        return 1
    print("desktop exec oracle: committed values match")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
