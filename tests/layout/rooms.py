#!/usr/bin/env python3
"""Includes run one way, down the house: a file may include its own room and the rooms below
it, never one above. The front ends (app/) are the top floor; under app/ the toolkits and the
terminal are side by side, and only the toolkit-free line window is shared by them."""
import pathlib
import re
import sys

# Lowest first. Rooms on one floor may not include each other either, unless listed below.
FLOORS = [
    ["elements"],
    ["writer", "probe", "firmware"],
    ["link"],
    ["flow"],
    ["run"],
    ["line"],
    ["app/line_window"],
    ["app/cli", "app/qt", "app/win32"],
]
SOURCES = (".h", ".cpp", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def room_of(path, rooms):
    """The longest room name that the path starts with."""
    best = None
    for room in rooms:
        if path == room or path.startswith(room + "/"):
            if best is None or len(room) > len(best):
                best = room
    return best


def main(root):
    floor = {room: i for i, rooms in enumerate(FLOORS) for room in rooms}
    faults = []
    for path in sorted(root.rglob("*")):
        rel = path.relative_to(root).as_posix()
        if path.suffix not in SOURCES or not path.is_file():
            continue
        here = room_of(rel, floor)
        if here is None:
            continue  # outside the house: tests, benches, the simulator, build trees
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            there = room_of(target, floor)
            if there is None or there == here:
                continue
            if floor[there] > floor[here] or (floor[there] == floor[here]):
                faults.append(f"{rel} ({here}) includes {target} ({there})")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the house's direction", file=sys.stderr)
        return 1
    print("every include runs down")
    return 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(".")))
