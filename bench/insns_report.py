#!/usr/bin/env python3
"""bench/insns' table: the instruction counts of the plugin's output files, per steady tick.

insns_report.py TARGET BUILD FIRST TICKS DAEMON_COUNTS FLOOR_COUNTS START_COUNTS PRELOAD_COST
"""
import bisect
import os
import re
import statistics
import subprocess
import sys

target, build, first, ticks, daemon_file, floor_file, start_file, preload_cost = sys.argv[1:9]
preload_cost = int(preload_cost)
first, ticks = int(first), int(ticks)


def read_counts(path):
    waits, opens, blocks = [], [], []
    with open(path) as f:
        for line in f:
            part = line.split()
            if part[0] == "wait":
                waits.append((int(part[2]), int(part[3])))
            elif part[0] == "open":
                opens.append((part[1], int(part[2]), int(part[3])))
            elif part[0] == "tb":
                blocks.append((part[1], int(part[2], 16), int(part[3]), int(part[4])))
    return waits, opens, blocks


def per_tick(waits):
    """(program, simulator) medians, and the program's min..max, over the steady ticks."""
    prog, sim = [], []
    for k in range(first, first + 2 * ticks, 2):
        prog.append(waits[k + 2][0] - waits[k][0])
        sim.append(waits[k + 2][1] - waits[k][1])
    return int(statistics.median(prog)), int(statistics.median(sim)), min(prog), max(prog)


symbol_cache = {}


def symbols(obj):
    """Sorted (address, end, name) of obj's functions and its LOAD segments (offset, vaddr, size)."""
    if obj in symbol_cache:
        return symbol_cache[obj]
    segments = []
    out = subprocess.run(["mips-linux-gnu-readelf", "-lW", obj], capture_output=True, text=True).stdout
    for line in out.splitlines():
        f = line.split()
        if f and f[0] == "LOAD":
            segments.append((int(f[1], 16), int(f[2], 16), int(f[4], 16)))
    table = {}
    for flags in (["--defined-only"], ["-D", "--defined-only"]):
        out = subprocess.run(["mips-linux-gnu-nm", "-S", "-C", *flags, obj], capture_output=True, text=True).stdout
        for line in out.splitlines():
            m = re.match(r"([0-9a-f]+) ([0-9a-f]+) [tTwWiI] (.*)", line)
            if m:
                address = int(m.group(1), 16)
                table.setdefault(address, (address + int(m.group(2), 16), m.group(3)))
    entries = sorted((a, e, n) for a, (e, n) in table.items())
    symbol_cache[obj] = (segments, entries, [a for a, _, _ in entries])
    return symbol_cache[obj]


def name_of(obj, offset):
    short = os.path.basename(obj)
    if not os.path.exists(obj):
        return short, "?"
    segments, entries, starts = symbols(obj)
    vaddr = offset
    for seg_offset, seg_vaddr, size in segments:
        if seg_offset <= offset < seg_offset + size:
            vaddr = offset - seg_offset + seg_vaddr
    i = bisect.bisect_right(starts, vaddr) - 1
    if i >= 0 and vaddr < entries[i][1]:
        name = entries[i][2]
        return short, name if len(name) <= 60 else name[:57] + "..."
    return short, "(no symbol)"


def group(n):
    return f"{n:,}"


daemon_waits, daemon_opens, daemon_blocks = read_counts(daemon_file)
floor_waits, _, _ = read_counts(floor_file)
d_prog, d_sim, d_min, d_max = per_tick(daemon_waits)
f_prog, f_sim, _, _ = per_tick(floor_waits)
ready = [o for o in daemon_opens if o[0].endswith("/proc/POE_READY")]

accesses = 0
floor_log = floor_file.replace(".counts", ".log")
with open(floor_log) as f:
    m = re.search(r"register accesses per tick: (\d+)", f.read())
    if m:
        accesses = int(m.group(1))

libc = "glibc" if target == "mips" else "musl"
print(f"\n== {libc} ({os.path.basename(build)}), instructions per steady poll tick (poll pass + reload checks), median of {ticks}")
spread = "" if d_min == d_max else f" [{group(d_min)}..{group(d_max)}]"
print(f"  lanpowerd, own:                 {group(d_prog):>12}{spread}")
print(f"  tick_floor, own:                {group(f_prog):>12}")
print(f"  lanpowerd / floor:              {d_prog / f_prog:12.2f}")
print(f"  simulator, in lanpowerd:        {group(d_sim):>12}")
print(f"  simulator, in tick_floor:       {group(f_sim):>12}")
if accesses:
    print(f"  register accesses per tick:     {accesses:>12}")
    print(f"  simulator per register access:  {group(f_sim // accesses):>12} (tick_floor), "
          f"{group(d_sim // accesses)} (lanpowerd, its other file hooks included)")
if ready:
    own, sim = ready[0][1] - preload_cost, ready[0][2] + preload_cost
    print(f"  start-up to /proc/POE_READY:    {group(own):>12} own, {group(sim)} simulator "
          f"({group(preload_cost)} of it the dynamic linker's loading of the preload library)")

functions = {}
sim_functions = {}
for obj, offset, prog, sim in daemon_blocks:
    key = name_of(obj, offset)
    functions[key] = functions.get(key, 0) + prog
    sim_functions[key] = sim_functions.get(key, 0) + sim
print(f"  top functions of lanpowerd's own instructions, per tick:")
for (obj, name), n in sorted(functions.items(), key=lambda kv: -kv[1])[:15]:
    if n == 0:
        break
    print(f"    {group(n // ticks):>9}  {n / ticks / d_prog * 100:5.1f} %  {obj:<18} {name}")
print(f"  top functions of the simulator's instructions in lanpowerd, per tick:")
for (obj, name), n in sorted(sim_functions.items(), key=lambda kv: -kv[1])[:6]:
    if n == 0:
        break
    print(f"    {group(n // ticks):>9}  {n / ticks / max(d_sim, 1) * 100:5.1f} %  {obj:<18} {name}")

_, _, start_blocks = read_counts(start_file)
start_functions = {}
for obj, offset, prog, sim in start_blocks:
    key = name_of(obj, offset)
    start_functions[key] = start_functions.get(key, 0) + prog
start_total = sum(start_functions.values())
by_object = {}
for (obj, _), n in start_functions.items():
    by_object[obj] = by_object.get(obj, 0) + n
print(f"  start-up's own instructions by object: " +
      ", ".join(f"{obj} {group(n)}" for obj, n in sorted(by_object.items(), key=lambda kv: -kv[1]) if n))
print(f"  top functions of lanpowerd's start-up:")
for (obj, name), n in sorted(start_functions.items(), key=lambda kv: -kv[1])[:10]:
    if n == 0:
        break
    print(f"    {group(n):>9}  {n / max(start_total, 1) * 100:5.1f} %  {obj:<18} {name}")
