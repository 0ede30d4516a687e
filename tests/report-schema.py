#!/usr/bin/python3
"""The JSON Schema of each report format, checked with an independent
validator (Debian's python3-jsonschema) against kovel's own reader.

  report-schema.py SCHEMA_DIR KOVEL FIXTURES_DIR
      Every fixture is valid against its format's schema; reports broken in
      the ways the schema can tell (a wrong type, a missing field, a value out
      of its range, a field no report or not its format has, another
      format's schema named) are refused by the schema and by kovel alike.
  report-schema.py SCHEMA_DIR --report FILE
      One report, as calibrate wrote it, is valid against its format's schema.

Exits 77 (skipped) where Debian's python3-jsonschema is not installed.
"""
import copy
import glob
import json
import os
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("report-schema: Debian's python3-jsonschema is not installed: skipped")
    sys.exit(77)


def validator(schema_dir, version):
    with open(os.path.join(schema_dir, f"report-{version}.json"), encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def errors(schema_dir, report):
    version = report.get("version")
    if not isinstance(version, int) or not os.path.exists(os.path.join(schema_dir, f"report-{version}.json")):
        return ["no schema for version " + repr(version)]
    return [e.message for e in validator(schema_dir, version).iter_errors(report)]


def kovel_refuses(kovel, report):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(report, f)
    try:
        return subprocess.run([kovel, "show", f.name], capture_output=True).returncode == 1
    finally:
        os.unlink(f.name)


def broken(good):
    """Each way of breaking a report that the schema can tell, by name."""
    def changed(change):
        report = copy.deepcopy(good)
        change(report)
        return report
    return {
        "a wrong type": changed(lambda r: r["runs"][0].update(msecs="20000")),
        "null where a value must be": changed(lambda r: r["summary"].update(median=None)),
        "a missing field": changed(lambda r: r["runs"][0].pop("cpus")),
        "a missing section": changed(lambda r: r.pop("work")),
        "a value below its range": changed(lambda r: r["runs"][0].update(msecs=0)),
        "a share above its range": changed(lambda r: r["runs"][1].update(others_busy=1.5)),
        "a clock beyond any CPU's": changed(lambda r: r["runs"][0].update(mhz=20000)),
        "an unknown field of a run": changed(lambda r: r["runs"][0].update(extra=1)),
        "an unknown field of the report": changed(lambda r: r.update(extra=1)),
        "a field of a newer format": changed(lambda r: r.update(version=4, build=dict(r["build"], kovel_version="1.1.0"))),
        "another format's schema": changed(
            lambda r: r.update({"$schema": r["$schema"].replace(f"report-{r['version']}", "report-4")})),
        "no runs": changed(lambda r: r.update(runs=[])),
        "six limits": changed(lambda r: r["limits"].pop()),
        "a work other than the benchmark's": changed(lambda r: r["work"].update(result="win")),
        "a huge page mode of no kernel": changed(lambda r: r["machine"].update(transparent_hugepages="sometimes")),
        "a time that is not UTC": changed(lambda r: r.update(started="2026-12-15 09:32:30")),
        "a warning code that is not one": changed(lambda r: r.update(warnings=[{"code": "Stable", "message": ""}])),
        "a CPU listed twice": changed(lambda r: r["runs"][0].update(cpus=[1, 1])),
    }


def main():
    schema_dir = sys.argv[1]
    if sys.argv[2] == "--report":
        with open(sys.argv[3], encoding="utf-8") as f:
            report = json.load(f)
        problems = errors(schema_dir, report)
        for p in problems:
            print(f"report-schema: {sys.argv[3]}: {p}", file=sys.stderr)
        sys.exit(1 if problems else 0)

    kovel, fixtures = sys.argv[2], sys.argv[3]
    failed = 0
    # The run record's schemas are schemas too (kovel_run_test holds records
    # to them).
    for path in sorted(glob.glob(os.path.join(schema_dir, "run-*.json"))):
        with open(path, encoding="utf-8") as f:
            try:
                jsonschema.Draft202012Validator.check_schema(json.load(f))
            except jsonschema.SchemaError as e:
                print(f"report-schema: {os.path.basename(path)}: {e.message}", file=sys.stderr)
                failed += 1
    for path in sorted(glob.glob(os.path.join(fixtures, "*.json"))):
        with open(path, encoding="utf-8") as f:
            report = json.load(f)
        for p in errors(schema_dir, report):
            print(f"report-schema: {os.path.basename(path)}: {p}", file=sys.stderr)
            failed += 1
    with open(os.path.join(fixtures, "node-a.json"), encoding="utf-8") as f:
        good = json.load(f)
    if not kovel_refuses(kovel, good) and not errors(schema_dir, good):
        for name, report in broken(good).items():
            schema_refuses, kovel_refused = bool(errors(schema_dir, report)), kovel_refuses(kovel, report)
            if not schema_refuses or not kovel_refused:
                print(f"report-schema: {name}: the schema {'refuses' if schema_refuses else 'accepts'} it, kovel "
                      f"{'refuses' if kovel_refused else 'reads'} it", file=sys.stderr)
                failed += 1
    else:
        print("report-schema: node-a.json is not a good report", file=sys.stderr)
        failed += 1
    if failed:
        sys.exit(1)
    print("report-schema: every fixture is valid against its format's schema, and the schema and kovel refuse the "
          "broken ones alike")


main()
