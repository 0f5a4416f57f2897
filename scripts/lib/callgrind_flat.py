"""Reads a flat `callgrind_annotate --inclusive=no` listing: the totals and one row a function,
each a dict of the listing's events (Ir, ILmr, DLmr, DLmw ...), the function's name without its
binary and source file. Shared by the scripts that count what a cold block touches."""
import re


def read_flat(path):
    rows, totals, events = [], None, None
    for line in open(path):
        if line.startswith("Events shown:"):
            events = line.split(":", 1)[1].split()
            continue
        tokens = re.sub(r"\(\s*[\d.]+%\)", " ", line).split()
        if events is None or len(tokens) <= len(events) or not all(re.fullmatch(r"[\d,]+|\.", x) for x in tokens[: len(events)]):
            continue
        values = dict(zip(events, (0 if x == "." else int(x.replace(",", "")) for x in tokens[: len(events)])))
        name = " ".join(tokens[len(events):])
        if "PROGRAM TOTALS" in line:
            totals = values
        else:
            name = re.sub(r"\s*\[[^\]]*\]$", "", name)                       # the binary
            name = re.sub(r"^[^ ]*?:(?=[A-Za-z_(])", "", name, count=1)         # the source file
            rows.append((values, name[:100]))
    return totals, rows


def lines(v):
    """Cache lines fetched from memory: code, data read, data written."""
    return v["ILmr"] + v["DLmr"] + v["DLmw"]
