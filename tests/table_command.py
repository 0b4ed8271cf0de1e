#!/usr/bin/env python3
"""fab-cfg table against its fixtures and against fab-set's own outputs.

  table_command.py FAB_CFG FAB_SET

Each folder of tests/table holds settings files (*.txt) and the exact table
of them in each format. Then random sets of variant files: each file's
column of the JSON table must hold, tag by tag and in order, the records of
the CFG files fab-set writes for that file."""
import json
import pathlib
import random
import subprocess
import sys
import tempfile

fab_cfg, fab_set = sys.argv[1], sys.argv[2]
here = pathlib.Path(__file__).resolve().parent
failures = []

# The fixtures: each format, as the folder's files give them.
commands = {
    "table.text": [],
    "table.md": ["--format", "markdown", "--lines"],
    "table-differing.csv": ["--format", "csv", "--differing"],
    "table.json": ["--format", "json"],
}
for folder in sorted((here / "table").iterdir()):
    files = sorted(path.name for path in folder.glob("*.txt"))
    for expected, options in commands.items():
        run = subprocess.run([fab_cfg, "table", *options, *files], cwd=folder,
                             capture_output=True)
        want = (folder / expected).read_bytes()
        if run.returncode != 0 or run.stdout != want:
            failures.append("%s/%s: status %d\n--- got\n%s--- wanted\n%s" % (
                folder.name, expected, run.returncode, run.stdout.decode(errors="replace"),
                want.decode(errors="replace")))

# The README's worked example is the variants' table as it stands.
readme = (here.parent / "README.md").read_text()
marker = "<!-- table: variants -->\n"
if marker in readme:
    block = readme.split(marker, 1)[1].split("\n\n", 1)[0] + "\n"
    shown = "".join(line[4:] + "\n" for line in block.splitlines())
    if shown != (here / "table" / "variants" / "table.text").read_text():
        failures.append("the README's table of the variants is not the one fab-cfg prints")
else:
    failures.append("the README has no table of the variants")

# A file that cannot be read: 66, and why.
run = subprocess.run([fab_cfg, "table", str(here / "table" / "no-such-file.txt")],
                     capture_output=True, text=True)
if run.returncode != 66 or "no-such-file.txt" not in run.stderr:
    failures.append("a missing file: status %d, %r" % (run.returncode, run.stderr))

# Random variants, held to fab-set's own CFG files.
r = random.Random(40)
NAMES = ["speed", "mask", "gain", "delay", "Speed", "", "12", "mode"]


def value():
    kind = r.randrange(6)
    if kind == 0:
        return str(r.randrange(-5000, 100000))
    if kind == 1:
        return "0x%X" % r.randrange(1 << 28)
    if kind == 2:
        return "%d.%d" % (r.randrange(1000), r.randrange(100))
    if kind == 3:
        return "%d  # note" % r.randrange(300)
    if kind == 4:
        return "&H%X" % r.randrange(4096)
    return str(r.randrange(256))


def settings():
    lines = ["# a variant"]
    modules = [1 + r.randrange(6) for _ in range(1 + r.randrange(5))]
    for module in modules:  # a module may come back: its file is written anew
        lines.append("[FAB%04d]" % module)
        for _ in range(r.randrange(12)):
            lines.append("%s:%d:%s=%s" % (r.choice(["", "\t", "  "]), r.randrange(12),
                                          r.choice(NAMES), value()))
            if r.randrange(10) == 0:
                lines.append("")
    return "\r\n".join(lines) + "\r\n"


def signed24(record):
    number = record[0] | record[1] << 8 | record[2] << 16
    return number - (1 << 24) if number & 0x800000 else number


for round_ in range(40):
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        count = 2 + r.randrange(3)
        names = ["v%d.txt" % i for i in range(count)]
        for name in names:
            (work / name).write_text(settings(), newline="")
        run = subprocess.run([fab_cfg, "table", "--format", "json", *names], cwd=work,
                             capture_output=True, text=True)
        if run.returncode != 0:
            failures.append("round %d: status %d: %s" % (round_, run.returncode, run.stderr))
            continue
        table = json.loads(run.stdout)
        for column, name in enumerate(names):
            out = work / ("out-" + name)
            out.mkdir()
            subprocess.run([fab_set, str(work / name)], cwd=out, check=True)
            # What fab-set wrote, by module and tag, in order.
            wrote = {}
            for cfg in out.glob("FAB*.CFG"):
                data = cfg.read_bytes()
                for at in range(0, len(data), 4):
                    record = data[at:at + 4]
                    wrote.setdefault(cfg.stem, {}).setdefault(record[3], []).append(
                        signed24(record))
            told = {}
            for row in table["rows"]:
                cell = row["values"][column]
                if cell is not None:
                    told.setdefault(row["module"], {})[row["tag"]] = [
                        entry["stored"] for entry in cell["records"]]
            if told != wrote:
                failures.append("round %d, %s: the table says %r, fab-set wrote %r\n%s" % (
                    round_, name, told, wrote, (work / name).read_text()))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("the tables match their fixtures and fab-set's own files")
