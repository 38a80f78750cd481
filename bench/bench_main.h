// The one way every benchmark program runs and reports. The console table as usual, then our speed
// over each peer's, case by case, with the same rules everywhere:
// - A benchmark is named "Subject/case" (or "Subject" alone): ours and a peer's with the same case do
//   the same work per iteration, so the ratio of their speeds is the peer's CPU time per iteration
//   over ours (above 1: ours is faster).
// - --benchmark_repetitions=N runs everything in N rounds. In each round the benchmarks of one case
//   (ours and its peers) run one right after the other, in turn first to last and last to first,
//   so that a change of the machine's load falls on both sides of a pair alike and neither side
//   always runs first. Round i of ours is set against round i of each peer, and the table gives
//   the minimum, the median and the maximum of those ratios (one round: all three alike).
//   --benchmark_enable_random_interleaving is accepted and changes nothing: the rounds already
//   interleave.
// - With the aggregates only asked for, each benchmark is shown as its median, minimum and maximum
//   over the rounds.
// - --ratios_file=PATH appends the table's rows to PATH (with the heading when the file is new), so
//   that `make bench` ends with one table for all programs.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zelk::bench {

// Our subject and the peers it is compared with, by the part of the names before the first '/', and
// what the table calls a case (by the part after it) where its name says too little.
struct Comparison {
    std::string ours;
    std::vector<std::string> peers;
    std::map<std::string, std::string> caseNames = {};
};

// Runs the benchmarks selected on the command line and reports them; the exit status for main.
int runBenchmarks(int argc, char** argv, const std::vector<Comparison>& comparisons = {});

}  // namespace zelk::bench
