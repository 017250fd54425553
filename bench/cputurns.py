#!/usr/bin/env python3
"""CPU time of converters and of `wc -l` on one input, run in turn.

    cputurns.py RUNS INPUT PROGRAM...

Each PROGRAM is a gliffen binary, run as `PROGRAM -- INPUT OUT` with OUT a
file beside INPUT that is removed before each run, or the word `wc` for
`wc -l INPUT`. Every round runs each program once, in the order given, so
that the load of a shared machine falls on all of them alike. Prints, for
each program, the tenth percentile and the median of its CPU time (user +
system, from wait4's rusage) and its minor page faults, and with `wc` among
them the ratios to `wc -l`'s. The programs are started with posix_spawn:
a forked copy of this interpreter would charge its own teardown to each.
"""
import os
import statistics
import sys


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__.strip().split("\n\n")[1])
    runs, source, programs = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    out = source + ".cputurns.psf"
    cpu = {p: [] for p in programs}
    faults = {p: [] for p in programs}
    quiet = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    try:
        for _ in range(runs):
            for program in programs:
                if os.path.exists(out):
                    os.unlink(out)
                argv = ["wc", "-l", source] if program == "wc" else [program, "--", source, out]
                pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=quiet)
                _, status, usage = os.wait4(pid, 0)
                if status != 0:
                    sys.exit("cputurns: %s ended with status %d" % (" ".join(argv), status))
                cpu[program].append((usage.ru_utime + usage.ru_stime) * 1000)
                faults[program].append(usage.ru_minflt)
    finally:
        if os.path.exists(out):
            os.unlink(out)

    tenth = lambda values: sorted(values)[(len(values) - 1) // 10]
    wc = cpu.get("wc")
    for program in programs:
        values = cpu[program]
        line = "%-40s CPU ms p10 %6.2f median %6.2f  faults %d" % (
            program[-40:], tenth(values), statistics.median(values), statistics.median(faults[program]))
        if wc and program != "wc":
            line += "  / wc -l: p10 %.2f median %.2f" % (
                tenth(values) / tenth(wc), statistics.median(values) / statistics.median(wc))
        print(line)


if __name__ == "__main__":
    main()
