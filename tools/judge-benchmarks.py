#!/usr/bin/env python3
"""Judges the figures of a benchmark run against tools/benchmark-targets.txt.

Prints one line per rule: "name: figure, target, met|missed", then a summary. Figures are
noisy, so a miss never fails the run; a rule whose benchmark did not run is said to be so.

Rule lines (blank lines and "#" comments are skipped):
    <benchmark> <measure> < <bound>
    <benchmark> <measure> > <bound>
    <benchmark> unjudged
<benchmark> is a name as Google Benchmark reports it, without its "/iterations:", "/real_time",
"/manual_time" and "/min_time:" suffixes. <measure> is "time" (the Time column, wall clock) or
the name of one of the benchmark's counters. <bound> is a figure with a time unit (ns, us, ms,
s) for time, a plain number for a counter, "<factor> x <benchmark>[:<measure>]" for a same-run
baseline (the other benchmark's figure times the factor) or "<figure> + <benchmark>[:<measure>]"
for a same-run baseline with a margin; bounds joined by "or" are met when any of them is (the
larger bound holds). An "unjudged" line names figures that have no rule on purpose (its comment
says why); its <benchmark> may hold "*" wildcards.
"""
import fnmatch
import json
import re
import sys

UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def plain_name(name):
    return re.sub(r"/(iterations:\d+|real_time|manual_time|min_time:[0-9.]+s?|threads:\d+)", "",
                  name)


def load(files):
    figures = {}
    for path in files:
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError):
            continue
        for run in data.get("benchmarks", []):
            if run.get("run_type", "iteration") != "iteration" or run.get("error_occurred"):
                continue
            name = plain_name(run["name"])
            unit = UNITS.get(run.get("time_unit", "ns"), 1e-9)
            entry = {"time": run["real_time"] * unit}
            for key, value in run.items():
                if isinstance(value, (int, float)) and key not in entry:
                    entry[key] = value
            figures[name] = entry
    return figures


def show(value, measure):
    if measure != "time":
        return f"{value:.4g}"
    for unit in ("s", "ms", "us", "ns"):
        if value >= UNITS[unit] or unit == "ns":
            return f"{value / UNITS[unit]:.3g} {unit}"


def parse_figure(text):
    match = re.fullmatch(r"([0-9.]+)\s*(ns|us|ms|s)?", text)
    if not match:
        raise ValueError(text)
    number = float(match.group(1))
    return number * UNITS[match.group(2)] if match.group(2) else number


def resolve(bound, measure, figures, judged):
    """The limit a bound sets, how to show it and the baseline a ratio is shown against (the
    limit is None when its baseline did not run)."""
    baseline = re.fullmatch(r"([0-9.]+)\s*x\s*(\S+?)(?::(\S+))?", bound)
    margin = re.fullmatch(r"([0-9.]+\s*(?:ns|us|ms|s)?)\s*\+\s*(\S+?)(?::(\S+))?", bound)
    if not baseline and not margin:
        return parse_figure(bound), bound, None
    amount, other, other_measure = (baseline or margin).groups()
    other_measure = other_measure or measure
    judged.add(other)
    base = figures.get(other, {}).get(other_measure)
    if base is None:
        return None, f"baseline {other} not run", None
    shown = f"{other} ({show(base, other_measure)})"
    if baseline:
        return float(amount) * base, f"{amount} x {shown}", base or None
    return parse_figure(amount) + base, f"{amount} + {shown}", None


def judge(rules_path, figures):
    met = missed = absent = 0
    judged = set()
    unjudged_on_purpose = []
    with open(rules_path) as f:
        lines = [line.split("#", 1)[0].strip() for line in f]
    for line in lines:
        if not line:
            continue
        skipped = re.fullmatch(r"(\S+)\s+unjudged", line)
        if skipped:
            unjudged_on_purpose.append(skipped.group(1))
            continue
        match = re.fullmatch(r"(\S+)\s+(\S+)\s+([<>])\s+(.+)", line)
        if not match:
            print(f"(rule not understood: {line})")
            continue
        name, measure, sign, bound = match.groups()
        judged.add(name)
        figure = figures.get(name, {}).get(measure)
        if figure is None:
            print(f"{name}: not run, target {measure} {sign} {bound}")
            absent += 1
            continue
        limits = [resolve(part.strip(), measure, figures, judged)
                  for part in re.split(r"\s+or\s+", bound)]
        known = [limit for limit, _, _ in limits if limit is not None]
        if not known:
            print(f"{name}: {show(figure, measure)}, {limits[0][1]}")
            absent += 1
            continue
        limit = max(known) if sign == "<" else min(known)
        target = f"target {sign} " + " or ".join(text for _, text, _ in limits)
        if len(limits) == 1 and limits[0][2]:
            target += f", ratio {figure / limits[0][2]:.3g}"
        ok = figure < limit if sign == "<" else figure > limit
        label = "" if measure == "time" else f" {measure}"
        print(f"{name}:{label} {show(figure, measure)}, {target}, {'met' if ok else 'missed'}")
        met += ok
        missed += not ok

    def on_purpose(name):
        return any(fnmatch.fnmatchcase(name, pattern) for pattern in unjudged_on_purpose)

    unjudged = sorted(n for n in figures if n not in judged and not on_purpose(n))
    explained = sum(1 for n in figures if n not in judged and on_purpose(n))
    print(f"Summary: {met + missed} judged, {met} met, {missed} missed, {absent} not run; "
          f"{explained} unjudged on purpose, {len(unjudged)} figures without a target, a "
          f"baseline or a reason")
    if unjudged:
        print("  without a target: " + ", ".join(unjudged))


if __name__ == "__main__":
    judge(sys.argv[1], load(sys.argv[2:]))
