#!/usr/bin/env python3
"""fab-cfg check --format sarif and --format github, held to what their
formats define: every SARIF document (over every case of tests/check/) valid
under the SARIF 2.1.0 schema kept beside this file; columns in characters,
as the run declares them; each rule described from the catalogue; the notes
of a diagnostic as related locations. Skipped (77) without Python's
jsonschema.

  sarif_check.py FAB_CFG CHECK_CASES
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("skipped: Python's jsonschema is not installed (Debian: python3-jsonschema)")
    sys.exit(77)

here = os.path.dirname(os.path.abspath(__file__))
schema = json.load(open(os.path.join(here, "sarif", "sarif-schema-2.1.0.json")))
validator = jsonschema.Draft4Validator(schema)
tool, cases = sys.argv[1], sys.argv[2]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def run(args, cwd):
    return subprocess.run([tool, "check"] + args, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


work = tempfile.mkdtemp()
try:
    # Every case's settings: a valid document.
    checked = 0
    for case in sorted(os.listdir(cases)):
        source = os.path.join(cases, case, "input")
        if not os.path.isdir(source):
            continue
        scratch = os.path.join(work, case)
        shutil.copytree(source, scratch)
        files = [name for name in sorted(os.listdir(scratch))
                 if os.path.isfile(os.path.join(scratch, name))]
        if not files:
            continue
        done = run(["--format=sarif", "--"] + files, scratch)
        document = json.loads(done.stdout)
        errors = sorted(validator.iter_errors(document), key=lambda e: list(e.path))
        if errors:
            fail("%s: %s at %s" % (case, errors[0].message, list(errors[0].path)))
        checked += 1
    if checked < 20:
        fail("only %d cases checked" % checked)

    # Columns in characters: ":2:имя= 0x10" has its blank at character 8
    # (byte 11); a duplicate tag's first use is a related location.
    scratch = os.path.join(work, "columns")
    os.mkdir(scratch)
    with open(os.path.join(scratch, "S.txt"), "wb") as f:
        f.write(":2:имя=1\n[FAB0001]\n:2:имя= 0x10\n:1:a=1\n:1:b=2\n".encode("utf-8"))
    document = json.loads(run(["--format=sarif", "S.txt"], scratch).stdout)
    run_ = document["runs"][0]
    if run_.get("columnKind") != "unicodeCodePoints":
        fail("columnKind: %r" % run_.get("columnKind"))
    regions = {r["ruleId"]: r["locations"][0]["physicalLocation"].get("region")
               for r in run_["results"]}
    if regions.get("blank-before-0x") != {"startLine": 3, "startColumn": 8, "endColumn": 9}:
        fail("columns of the blank before 0x: %r" % regions.get("blank-before-0x"))
    duplicate = [r for r in run_["results"] if r["ruleId"] == "duplicate-tag"]
    related = duplicate[0].get("relatedLocations", []) if duplicate else []
    if [(r["physicalLocation"]["region"]["startLine"], r["message"]["text"]) for r in related] != \
            [(4, "tag 1 is first used here")]:
        fail("related locations of a duplicate tag: %r" % related)
    for rule in run_["tool"]["driver"]["rules"]:
        if not rule.get("shortDescription", {}).get("text") or \
                "fab-cfg explain " + rule["id"] not in rule.get("help", {}).get("text", ""):
            fail("rule %s: %r" % (rule["id"], rule))
    github = run(["--format=github", "S.txt"], scratch).stdout.decode("utf-8")
    if "line=3,col=8,endColumn=9,title=fab-cfg blank-before-0x" not in github:
        fail("GitHub's columns: %s" % github)
finally:
    shutil.rmtree(work)
print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
