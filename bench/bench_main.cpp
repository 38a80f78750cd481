#include "bench/bench_main.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

namespace zelk::bench {
namespace {

// Subject and case of a run: its name split at the first '/'.
std::pair<std::string, std::string> subjectAndCase(const benchmark::BenchmarkReporter::Run& run)
{
    std::string name = run.run_name.function_name;
    if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
    const size_t slash = name.find('/');
    if (slash == std::string::npos) return {name, ""};
    return {name.substr(0, slash), name.substr(slash + 1)};
}

std::string shown(const std::string& subject)
{
    return subject.rfind("BM_", 0) == 0 ? subject.substr(3) : subject;
}

struct Row {
    std::string program, caseName, ours, peer;
    double low, median, high;
    size_t runs;
};

const char kHeading[] = "%-16s %-28s %-38s %7s %7s %7s %5s\n";
const char kLine[] = "%-16s %-28s %-38s %7.2f %7.2f %7.2f %5zu\n";

void printRows(std::FILE* f, const std::vector<Row>& rows, bool heading)
{
    if (heading) {
        std::fprintf(f, "Speed of ours over the peer's: the peer's CPU time per iteration / ours, "
                        "each round's pair of runs side by side\n");
        std::fprintf(f, kHeading, "program", "case", "ours / peer", "min", "median", "max", "runs");
    }
    for (const Row& r : rows)
        std::fprintf(f, kLine, r.program.c_str(), r.caseName.c_str(), (shown(r.ours) + " / " + shown(r.peer)).c_str(),
                     r.low, r.median, r.high, r.runs);
}

// What the list of a benchmark's name says beside its subject and case (set by the program for the
// benchmark, the same for ours and a peer doing the same work): left out when the runs of one case
// are grouped.
bool isDecoration(const std::string& part)
{
    for (const char* key : {"min_time:", "min_warmup_time:", "iterations:", "repeats:", "threads:"})
        if (part.rfind(key, 0) == 0) return true;
    return part == "real_time" || part == "manual_time";
}

// Subject and case of a listed name, as subjectAndCase() gives them for its runs.
std::pair<std::string, std::string> listedSubjectAndCase(const std::string& name)
{
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        const size_t slash = name.find('/', from);
        parts.push_back(name.substr(from, slash - from));
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    std::string caseName;
    for (size_t i = 1; i < parts.size(); ++i) {
        if (isDecoration(parts[i])) continue;
        caseName += (caseName.empty() ? "" : "/") + parts[i];
    }
    return {parts[0], caseName};
}

// A regular expression that matches the name alone.
std::string exactly(const std::string& name)
{
    std::string out = "^";
    for (char c : name) {
        if (std::strchr(".[]{}()\\*+?^$|", c)) out += '\\';
        out += c;
    }
    return out + "$";
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double statisticOf(const std::string& statistic, const std::vector<double>& v)
{
    if (statistic == "min") return *std::min_element(v.begin(), v.end());
    if (statistic == "max") return *std::max_element(v.begin(), v.end());
    return medianOf(v);
}

// The median, minimum and maximum of a benchmark's rounds, as aggregate runs: time per iteration and
// every counter, each taken over the rounds on its own.
std::vector<benchmark::BenchmarkReporter::Run> summary(const std::vector<benchmark::BenchmarkReporter::Run>& runs)
{
    using Run = benchmark::BenchmarkReporter::Run;
    auto perIteration = [](const Run& r, double seconds) { return seconds / static_cast<double>(r.iterations); };
    std::vector<Run> out;
    for (const char* statistic : {"median", "min", "max"}) {
        auto of = [&](const std::vector<double>& v) { return statisticOf(statistic, v); };
        std::vector<double> real, cpu;
        for (const Run& r : runs) {
            real.push_back(perIteration(r, r.real_accumulated_time));
            cpu.push_back(perIteration(r, r.cpu_accumulated_time));
        }
        Run a = runs.front();
        a.run_type = Run::RT_Aggregate;
        a.aggregate_name = statistic;
        a.aggregate_unit = benchmark::kTime;
        a.repetition_index = Run::no_repetition_index;
        a.repetitions = static_cast<int64_t>(runs.size());
        // The table shows an aggregate's iterations as the number of rounds; the times are per iteration.
        a.iterations = static_cast<benchmark::IterationCount>(runs.size());
        a.real_accumulated_time = of(real) * static_cast<double>(runs.size());
        a.cpu_accumulated_time = of(cpu) * static_cast<double>(runs.size());
        for (auto& [name, counter] : a.counters) {
            std::vector<double> values;
            for (const Run& r : runs) {
                const auto c = r.counters.find(name);
                if (c != r.counters.end()) values.push_back(c->second.value);
            }
            counter.value = of(values);
        }
        out.push_back(a);
    }
    return out;
}

// Hears every run, keeps the CPU times by round, and passes the runs on to the console reporter
// (colour only on a terminal), or the JSON one with --benchmark_format=json: each run as it comes,
// or with the aggregates only asked for, each benchmark's summary at the end.
class Reporter : public benchmark::BenchmarkReporter {
public:
    Reporter(std::vector<Comparison> comparisons, const std::string& format, bool aggregatesOnly, int rounds)
        : comparisons_(std::move(comparisons)), aggregatesOnly_(aggregatesOnly && rounds > 1), rounds_(rounds)
    {
        if (format == "json")
            shown_ = std::make_unique<benchmark::JSONReporter>();
        else
            shown_ = std::make_unique<benchmark::ConsoleReporter>(isatty(STDOUT_FILENO)
                                                                      ? benchmark::ConsoleReporter::OO_Defaults
                                                                      : benchmark::ConsoleReporter::OO_Tabular);
    }

    // Each benchmark of each round is run on its own; the context is shown once, with the name column
    // as wide as the longest name of all and its summary's suffix.
    bool ReportContext(const Context& context) override
    {
        if (contextShown_) return true;
        contextShown_ = true;
        Context wide = context;
        wide.name_field_width = std::max(context.name_field_width, nameWidth_);
        return shown_->ReportContext(wide);
    }
    void setNames(const std::vector<std::string>& listed)
    {
        for (const std::string& name : listed)
            nameWidth_ = std::max(nameWidth_, name.size() + (aggregatesOnly_ ? sizeof "_median" - 1 : 0));
    }
    void Finalize() override {}

    void startRound(int round) { round_ = round; }
    bool failed(const std::string& listedName) const { return failed_.count(listedName) != 0; }
    void setListedName(const std::string& listedName) { listedName_ = listedName; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> kept;
        for (Run r : runs) {
            r.repetition_index = round_;
            r.repetitions = rounds_;
            if (r.error_occurred) failed_.insert(listedName_);
            kept.push_back(r);
        }
        if (!aggregatesOnly_) shown_->ReportRuns(kept);
        for (const Run& r : kept) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration || r.iterations <= 0) {
                if (aggregatesOnly_ && r.error_occurred) shown_->ReportRuns({r});
                continue;
            }
            const auto [subject, caseName] = subjectAndCase(r);
            seconds_[{subject, caseName}][round_] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
            runs_[listedName_].push_back(r);
        }
    }

    // The summaries (when asked for), in the order of the list, and the end of the output.
    void finish(const std::vector<std::string>& listed)
    {
        if (aggregatesOnly_)
            for (const std::string& name : listed)
                if (const auto r = runs_.find(name); r != runs_.end()) shown_->ReportRuns(summary(r->second));
        shown_->Finalize();
    }

    // One row per case that ours and a peer both ran, in the order of the comparisons and the cases.
    std::vector<Row> rows(const std::string& program) const
    {
        std::vector<Row> out;
        for (const Comparison& c : comparisons_) {
            for (const auto& [key, oursTimes] : seconds_) {
                if (key.first != c.ours) continue;
                for (const std::string& peer : c.peers) {
                    const auto peerTimes = seconds_.find({peer, key.second});
                    if (peerTimes == seconds_.end()) continue;
                    std::vector<double> ratios;
                    for (const auto& [round, ours] : oursTimes) {
                        const auto theirs = peerTimes->second.find(round);
                        if (theirs != peerTimes->second.end() && ours > 0) ratios.push_back(theirs->second / ours);
                    }
                    if (ratios.empty()) continue;
                    std::sort(ratios.begin(), ratios.end());
                    const auto named = c.caseNames.find(key.second);
                    const std::string caseName = named != c.caseNames.end() ? named->second
                                                 : key.second.empty()       ? "-"
                                                                            : key.second;
                    out.push_back({program, caseName, c.ours, peer, ratios.front(), medianOf(ratios), ratios.back(),
                                   ratios.size()});
                }
            }
        }
        return out;
    }

private:
    std::vector<Comparison> comparisons_;
    bool aggregatesOnly_;
    int rounds_;
    int round_ = 0;
    bool contextShown_ = false;
    size_t nameWidth_ = 10;
    std::string listedName_;
    std::set<std::string> failed_;
    std::unique_ptr<benchmark::BenchmarkReporter> shown_;
    // CPU seconds per iteration by (subject, case) and round.
    std::map<std::pair<std::string, std::string>, std::map<int64_t, double>> seconds_;
    // The runs without errors by listed name, for the summaries.
    std::map<std::string, std::vector<Run>> runs_;
};

// Sets the library's flags as if given on a command line of their own (the library keeps the flags
// it was given before).
void setFlags(const char* program, std::vector<std::string> flags)
{
    std::vector<char*> argv{const_cast<char*>(program)};
    for (std::string& f : flags) argv.push_back(f.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(argv.size()) - 1;
    benchmark::Initialize(&argc, argv.data());
}

// The names of the benchmarks the filter selects, in the order they were registered.
std::vector<std::string> listedBenchmarks(const char* program)
{
    setFlags(program, {"--benchmark_list_tests=true"});
    benchmark::ConsoleReporter lister;
    std::ostringstream names, errors;
    lister.SetOutputStream(&names);
    lister.SetErrorStream(&errors);
    benchmark::RunSpecifiedBenchmarks(&lister);
    setFlags(program, {"--benchmark_list_tests=false"});
    std::fputs(errors.str().c_str(), stderr);
    std::vector<std::string> out;
    std::istringstream lines(names.str());
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// The listed benchmarks in groups that run back to back: the benchmarks of one case of a comparison
// make one group, ours first and then the peers in the comparison's order; every other benchmark
// makes one of its own.
std::vector<std::vector<std::string>> groups(const std::vector<std::string>& listed,
                                             const std::vector<Comparison>& comparisons)
{
    std::vector<std::vector<std::pair<size_t, std::string>>> ranked;  // (rank in its comparison, name)
    std::map<std::pair<size_t, std::string>, size_t> groupOf;         // (comparison, case) -> group
    for (const std::string& name : listed) {
        const auto [subject, caseName] = listedSubjectAndCase(name);
        bool placed = false;
        for (size_t c = 0; c < comparisons.size() && !placed; ++c) {
            std::vector<std::string> members{comparisons[c].ours};
            members.insert(members.end(), comparisons[c].peers.begin(), comparisons[c].peers.end());
            const auto at = std::find(members.begin(), members.end(), subject);
            if (at == members.end()) continue;
            const auto [group, fresh] = groupOf.try_emplace({c, caseName}, ranked.size());
            if (fresh) ranked.emplace_back();
            ranked[group->second].emplace_back(static_cast<size_t>(at - members.begin()), name);
            placed = true;
        }
        if (!placed) ranked.push_back({{0, name}});
    }
    std::vector<std::vector<std::string>> out;
    for (auto& group : ranked) {
        std::stable_sort(group.begin(), group.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out.emplace_back();
        for (const auto& member : group) out.back().push_back(member.second);
    }
    return out;
}

}  // namespace

int runBenchmarks(int argc, char** argv, const std::vector<Comparison>& comparisons)
{
    // Our own flag comes out before the library sees the arguments, and so do the output format, the
    // library's two "aggregates only" flags and the repetitions: the rounds are run here, each
    // benchmark once per round, and the reporter shows them in that format, only the summaries when
    // asked.
    std::string ratiosFile, format = "console";
    bool aggregatesOnly = false, listOnly = false;
    int rounds = 1;
    const char kFlag[] = "--ratios_file=";
    const char kRepetitions[] = "--benchmark_repetitions=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(kFlag, 0) == 0) {
            ratiosFile = arg.substr(sizeof kFlag - 1);
        } else if (arg.rfind("--benchmark_format=", 0) == 0) {
            format = arg.substr(sizeof "--benchmark_format=" - 1);
        } else if (arg.rfind("--benchmark_report_aggregates_only", 0) == 0 ||
                   arg.rfind("--benchmark_display_aggregates_only", 0) == 0) {
            aggregatesOnly = arg.find("=false") == std::string::npos && arg.find("=0") == std::string::npos;
        } else if (arg.rfind(kRepetitions, 0) == 0) {
            rounds = std::atoi(arg.c_str() + sizeof kRepetitions - 1);
            if (rounds < 1) {
                std::fprintf(stderr, "%s: %s needs a count of at least 1\n", argv[0], kRepetitions);
                return 1;
            }
        } else if (arg.rfind("--benchmark_enable_random_interleaving", 0) == 0) {
            // The rounds interleave already.
        } else {
            listOnly = listOnly || (arg.rfind("--benchmark_list_tests", 0) == 0 && arg.find("=false") == std::string::npos);
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (listOnly) {
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    }

    const std::vector<std::string> listed = listedBenchmarks(argv[0]);
    const std::vector<std::vector<std::string>> order = groups(listed, comparisons);
    Reporter reporter(comparisons, format, aggregatesOnly, rounds);
    reporter.setNames(listed);
    for (int round = 0; round < rounds; ++round) {
        reporter.startRound(round);
        for (size_t g = 0; g < order.size(); ++g) {
            std::vector<std::string> members = order[g];
            if ((round + g) % 2) std::reverse(members.begin(), members.end());
            for (const std::string& name : members) {
                // A benchmark that failed once (a missing file, a refused module) is not run again.
                if (reporter.failed(name)) continue;
                reporter.setListedName(name);
                benchmark::RunSpecifiedBenchmarks(&reporter, exactly(name));
            }
        }
    }
    reporter.finish(listed);
    benchmark::Shutdown();

    std::string program = argv[0];
    program = program.substr(program.find_last_of('/') + 1);
    const std::vector<Row> rows = reporter.rows(program);
    if (rows.empty()) return 0;
    // With JSON on standard output the table goes to standard error, so the output stays JSON.
    std::FILE* table = format == "json" ? stderr : stdout;
    std::fprintf(table, "\n");
    printRows(table, rows, true);
    if (!ratiosFile.empty()) {
        std::FILE* f = std::fopen(ratiosFile.c_str(), "a");
        if (!f) {
            std::fprintf(stderr, "%s: cannot append to %s\n", program.c_str(), ratiosFile.c_str());
            return 1;
        }
        std::fseek(f, 0, SEEK_END);
        printRows(f, rows, std::ftell(f) == 0);
        std::fclose(f);
    }
    return 0;
}

}  // namespace zelk::bench
