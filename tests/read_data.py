#!/usr/bin/env python3
"""Reads Mervale's data documents with the programs people read them with,
and compares what they read with what was submitted.

  read_data.py json DOCUMENT EXPECTED   jq over every line of DOCUMENT
  read_data.py csv DOCUMENT EXPECTED    Python's csv module, then Miller
  read_data.py calc DOCUMENT EXPECTED   LibreOffice, headless

EXPECTED is a JSON file: for json, one [form, [[name, value], ...]] per
line of the document; for csv and calc, the rows, header first. Exit status
0 when every reader read exactly that (Miller and LibreOffice may turn a
line break inside a cell into LF), 1 with the difference otherwise, 77 when
a reader is not installed.
"""
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile


def fail(what, got, expected):
    print("%s read:\n  %r\nsubmitted:\n  %r" % (what, got, expected))
    sys.exit(1)


def need(program):
    if shutil.which(program) is None:
        print("%s is not installed" % program)
        sys.exit(77)


def one_line_breaks(rows):
    return [[cell.replace("\r\n", "\n").replace("\r", "\n") for cell in row]
            for row in rows]


def read_json(document, expected):
    need("jq")
    with open(document, "rb") as f:
        data = f.read()
    data.decode("utf-8")  # must be UTF-8 throughout
    lines = data.split(b"\n")
    if lines[-1] != b"":
        fail("the document's last line", lines[-1], "a line terminator")
    got = []
    for line in lines[:-1]:
        out = subprocess.run(
            ["jq", "-c", "[.form, [.fields[] | [.name, .value]]]"],
            input=line, capture_output=True)
        if out.returncode != 0:
            fail("jq", out.stderr.decode(errors="replace"), line)
        got.append(json.loads(out.stdout))
    if got != expected:
        fail("jq", got, expected)


def read_csv(document, expected):
    with open(document, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    if rows != expected:
        fail("Python's csv module", rows, expected)
    need("mlr")
    out = subprocess.run(["mlr", "--icsv", "--ojson", "-S", "cat", document],
                         capture_output=True)
    if out.returncode != 0:
        fail("mlr", out.stderr.decode(errors="replace"), expected)
    records = json.loads(out.stdout)
    got = [[str(v) for v in record.values()] for record in records]
    if one_line_breaks(got) != one_line_breaks(expected[1:]):
        fail("mlr", got, expected[1:])


def read_calc(document, expected):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if soffice is None:
        print("LibreOffice (soffice) is not installed")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as scratch:
        # Read as UTF-8 CSV (filter options: comma, double quote, UTF-8,
        # first line 1; every column as text), and saved again as CSV.
        columns = "/".join("%d/2" % (i + 1) for i in range(len(expected[0])))
        subprocess.run(
            [soffice, "-env:UserInstallation=file://" + scratch + "/profile",
             "--headless",
             "--infilter=CSV:44,34,76,1," + columns,
             "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1",
             "--outdir", scratch + "/out", document],
            capture_output=True, timeout=300)
        name = os.path.splitext(os.path.basename(document))[0] + ".csv"
        path = os.path.join(scratch, "out", name)
        if not os.path.exists(path):
            fail("LibreOffice", "no converted document", expected)
        with open(path, newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
    if one_line_breaks(rows) != one_line_breaks(expected):
        fail("LibreOffice", rows, expected)


def main():
    mode, document, expected_file = sys.argv[1:4]
    with open(expected_file, encoding="utf-8") as f:
        expected = json.load(f)
    {"json": read_json, "csv": read_csv, "calc": read_calc}[mode](
        document, expected)


main()
