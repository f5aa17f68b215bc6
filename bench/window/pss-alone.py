#!/usr/bin/env python3
"""The proportional set size (Pss) a process would have if it shared memory only with the given
peers (the X server and the window manager of its desktop).

The kernel's Pss splits each page among every process of the machine that maps it: another
program using the same Qt, libcurl, TLS or C++ libraries (a test, a stand-in server) lowers it. Here
each resident page of PID counts 1/n, where n is the number of processes among PID and its peers
that map the same physical page. Reading page frame numbers needs root.

  pss-alone.py PID [PEER...]      prints the Pss alone in KiB
"""
import collections
import struct
import sys

PAGE_KIB = 4
PRESENT = 1 << 63
FRAME = (1 << 55) - 1


def frames(pid):
    """The physical frames of a process's resident pages."""
    found = set()
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        for line in maps:
            fields = line.split()
            if fields[-1] == "[vsyscall]":
                continue
            start, end = (int(value, 16) for value in fields[0].split("-"))
            pagemap.seek(start // 4096 * 8)
            for (entry,) in struct.iter_unpack("<Q", pagemap.read((end - start) // 4096 * 8)):
                if entry & PRESENT:
                    found.add(entry & FRAME)
    if found == {0}:
        sys.exit("pss-alone.py: page frame numbers are hidden (needs root)")
    return found


own = frames(sys.argv[1])
sharers = collections.Counter(own)
for peer in sys.argv[2:]:
    sharers.update(frames(peer) & own)
print(round(sum(PAGE_KIB / sharers[frame] for frame in own)))
