#!/usr/bin/env python3
"""Writes the sixteen factory presets into resources/factory/.

Every preset is a whole State document: the chain order 1, 2, 0, 3 and one PARAM child per
parameter of the layout except the six engine-version parameters, in layout order. Values start
from the layout defaults (read from source/processor/ParameterTable.cpp and ParameterIds.h), then
take the settings common to all sixteen, then each preset's own row and tuning. The text is laid
out as juce::XmlElement::writeTo lays it out (header, CR LF, two-space indent).

Run by hand after changing the presets or the parameter layout; the build only compiles the
files this writes.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
IDS_FILE = ROOT / "source/processor/ParameterIds.h"
TABLE_FILE = ROOT / "source/processor/ParameterTable.cpp"
OUT_DIR = ROOT / "resources/factory"

ENGINE_IDS = {"eng_comp", "eng_sat", "eng_eq", "eng_de", "eng_wide", "eng_lim"}
CHAIN_ORDER = (1, 2, 0, 3)

COMMON = {
    "eq_power": 1, "comp_power": 1, "sat_power": 1, "de_power": 1, "wide_power": 1,
    "lim_power": 1, "master_power": 1, "dc_cut": 1, "in_gain": 0, "match_en": 0,
    "unity_render": 1, "mon_dim": 0, "mon_pol": 0, "mono_monitor": 0, "eq_listen": 0,
    "de_listen": 0, "gon_persist": 1, "gon_speed": 1, "gon_type": 0, "gon_zoom": 1,
    "wide_partial_add": 0,
}

ROW_KEYS = ("eq_model", "comp_mode", "comp_ratio", "comp_thresh", "sat_mode", "sat_drive",
            "de_mode", "de2_en", "wide_amt", "wide_ss_mode", "lim_mode", "lim_ceil",
            "lim_dither_en")

# name, the row of distinguishing values, then the tuning that gives each preset its voice
PRESETS = [
    ("01 Partial Origin", (11, 1, 1.5, -16, 8, 2.4, 5, 0, 0.25, 0, 1, -1, 1),
     {"eq_pamt1": 12, "eq_pamt3": 10, "comp_attack": 20, "comp_release": 150, "sat_mix": 0.25,
      "lim_release": 80}),
    ("02 Partial Instant Clarity", (11, 1, 1.4, -16, 0, 1, 5, 0, 0, 1, 1, -1, 0),
     {"eq_pamt2": 18, "eq_pamt3": 22, "eq_gain3": 1.5, "comp_attack": 15, "comp_release": 120}),
    ("03 Partial Air Sheen", (11, 5, 1.3, -17, 0, 1, 5, 0, 0.2, 0, 4, -1, 0),
     {"eq_pamt4": 25, "eq_gain4": 2, "de_freq": 9000, "de_thresh": -18, "lim_release": 100}),
    ("04 Partial De-Harsh", (12, 1, 1.5, -16, 0, 1, 5, 0, 0, 1, 4, -1, 0),
     {"eq_pamt2": -15, "eq_freq2": 2800, "eq_pamt3": -10, "de_freq": 6500, "de_thresh": -20}),
    ("05 Partial Warm Body", (11, 7, 1.6, -16, 1, 3.6, 5, 1, 0, 1, 2, -1, 0),
     {"eq_pamt1": 15, "eq_gain1": 1.5, "sat_mix": 0.3, "comp_attack": 30, "comp_release": 250}),
    ("06 Partial Tight Bass", (11, 4, 1.8, -15, 0, 1, 8, 0, 0, 0, 1, -1, 0),
     {"eq_pamt0": 20, "eq_gain0": 1, "comp_attack": 8, "comp_release": 80, "de_freq": 120,
      "de_thresh": -22}),
    ("07 Partial Sub Anchor", (11, 1, 1.4, -14, 0, 1, 8, 1, 0, 0, 2, -1, 0),
     {"eq_pamt0": 28, "eq_freq0": 50, "locut_en": 1, "locut_freq": 25, "de_freq": 90}),
    ("08 Partial Master Polish", (11, 1, 1.3, -19, 0, 1, 5, 0, 0.12, 0, 4, -1, 0),
     {"eq_pamt1": 6, "eq_pamt3": 8, "eq_pamt4": 10, "comp_attack": 25, "comp_release": 180,
      "lim_release": 120}),
    ("09 Clean Master", (0, 1, 1.5, -15, 0, 1, 0, 1, 0, 1, 4, -1, 0),
     {"comp_attack": 20, "comp_release": 160, "lim_release": 90}),
    ("10 Warm Tape", (2, 7, 1.6, -16, 0, 5.5, 5, 0, 0, 1, 2, -1, 0),
     {"eq_gain0": 1.5, "eq_gain4": -1.5, "sat_mix": 0.35, "sat_soft": 0.7, "comp_release": 300}),
    ("11 Bright Pop", (1, 0, 2, -16, 0, 1, 5, 1, 0.22, 0, 1, -1, 0),
     {"eq_gain3": 2, "eq_gain4": 2.5, "comp_attack": 5, "comp_release": 80, "de_thresh": -16}),
    ("12 Gentle Glue", (0, 7, 1.4, -19, 0, 1, 0, 1, 0, 1, 4, -1, 0),
     {"comp_attack": 30, "comp_release": 400, "comp_knee": 12, "lim_release": 150}),
    ("13 Deep and Wide", (0, 1, 1.5, -15, 0, 1, 0, 1, 0.55, 0, 1, -1, 0),
     {"eq_gain0": 2, "wide_locut": 250, "wide_band_en": 1, "lim_release": 100}),
    ("14 Vocal Focus", (0, 2, 1.8, -17, 0, 1, 5, 1, 0.15, 0, 3, -1, 0),
     {"eq_gain2": 1.5, "eq_freq2": 2500, "de_freq": 6000, "de_thresh": -20, "comp_release": 200}),
    ("15 Loud Club", (1, 6, 2.6, -15, 7, 3.4, 5, 0, 0.18, 0, 1, -0.9, 0),
     {"eq_gain0": 2.5, "comp_attack": 3, "comp_release": 60, "sat_mix": 0.3, "lim_release": 30,
      "lim_ingain": 4}),
    ("16 Voice Podcast", (0, 7, 2.6, -22, 0, 1, 5, 0, 0, 0, 4, -1.5, 0),
     {"locut_en": 1, "locut_freq": 80, "eq_gain2": 2, "eq_freq2": 3000, "de_thresh": -24,
      "comp_release": 250}),
]


def read_ids():
    """Maps each pid:: constant (and each element of an array constant) to its ID text."""
    ids = {}
    text = IDS_FILE.read_text()
    for name, value in re.findall(r'inline constexpr const char\* (\w+) = "([^"]+)";', text):
        ids.setdefault(name, value)
    for name, values in re.findall(r'inline constexpr const char\* (\w+)\[\d+\] = \{([^}]*)\};', text):
        for index, value in enumerate(re.findall(r'"([^"]+)"', values)):
            ids[f"{name}[{index}]"] = value
    return ids


def read_layout():
    """The layout in order: (id, kind, minimum, maximum, default)."""
    ids = read_ids()
    text = TABLE_FILE.read_text()
    body = text[text.index("const Definition table[] = {"):]
    layout = []
    for kind, args in re.findall(r'^\s*(floatParam|switchParam|choiceParam|intParam) \((.*)\),\s*$',
                                 body, re.MULTILINE):
        parts = [p.strip() for p in re.split(r',(?=(?:[^"]*"[^"]*")*[^"]*$)', args)]
        pid = ids[parts[0].removeprefix("pid::")]
        if kind == "floatParam":
            low, high, default = (float(parts[i].rstrip("f")) for i in (2, 3, 6))
        elif kind == "switchParam":
            low, high, default = 0.0, 1.0, 1.0 if parts[2] == "true" else 0.0
        elif kind == "choiceParam":
            count = len(re.search(r'constexpr const char\* ' + re.escape(parts[2]) + r'Texts\[\] = \{([^}]*)\}',
                                  text).group(1).split('",'))
            low, high, default = 0.0, float(count - 1), float(parts[3])
        else:
            low, high, default = float(parts[2]), float(parts[3]), float(parts[4])
        layout.append((pid, kind, low, high, default))
    if len(layout) != 199:
        sys.exit(f"expected 199 parameters in the layout, found {len(layout)}")
    return layout


def number(value):
    text = "%.7g" % value
    return "0" if text == "-0" else text


def document(layout, row, tuning):
    values = {pid: default for pid, _, _, _, default in layout}
    values.update(COMMON)
    values.update(dict(zip(ROW_KEYS, row)))
    values.update(tuning)

    known = {pid for pid, *_ in layout}
    for pid, value in values.items():
        if pid not in known:
            sys.exit(f"unknown parameter {pid}")
    for pid, _, low, high, _ in layout:
        if not low <= values[pid] <= high:
            sys.exit(f"{pid} = {values[pid]} lies outside {low}..{high}")

    order = " ".join(f'chainOrder{i}="{m}"' for i, m in enumerate(CHAIN_ORDER))
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", f"<State {order}>"]
    lines += [f'  <PARAM id="{pid}" value="{number(values[pid])}"/>'
              for pid, *_ in layout if pid not in ENGINE_IDS]
    lines += ["</State>", ""]
    return "\r\n".join(lines)


def main():
    layout = read_layout()
    OUT_DIR.mkdir(parents=True, exist_ok=True)
    for name, row, tuning in PRESETS:
        (OUT_DIR / f"{name}.sorbelpreset").write_bytes(document(layout, row, tuning).encode("utf-8"))
    print(f"wrote {len(PRESETS)} presets into {OUT_DIR}")


if __name__ == "__main__":
    main()
