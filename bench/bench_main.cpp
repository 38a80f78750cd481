#include "bench/bench_main.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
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
                        "over the repetitions\n");
        std::fprintf(f, kHeading, "program", "case", "ours / peer", "min", "median", "max", "runs");
    }
    for (const Row& r : rows)
        std::fprintf(f, kLine, r.program.c_str(), r.caseName.c_str(), (shown(r.ours) + " / " + shown(r.peer)).c_str(),
                     r.low, r.median, r.high, r.runs);
}

// Hears every run, keeps the CPU times, and passes the runs on to the console reporter (colour only on
// a terminal), or the JSON one with --benchmark_format=json.
class Reporter : public benchmark::BenchmarkReporter {
public:
    Reporter(std::vector<Comparison> comparisons, const std::string& format, bool aggregatesOnly)
        : comparisons_(std::move(comparisons)), aggregatesOnly_(aggregatesOnly)
    {
        if (format == "json")
            shown_ = std::make_unique<benchmark::JSONReporter>();
        else
            shown_ = std::make_unique<benchmark::ConsoleReporter>(isatty(STDOUT_FILENO)
                                                                      ? benchmark::ConsoleReporter::OO_Defaults
                                                                      : benchmark::ConsoleReporter::OO_Tabular);
    }

    bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }
    void Finalize() override { shown_->Finalize(); }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const Run& r : runs)
            if (!aggregatesOnly_ || r.run_type == Run::RT_Aggregate || r.repetitions <= 1) shown.push_back(r);
        if (!shown.empty()) shown_->ReportRuns(shown);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration || r.iterations <= 0) continue;
            const auto [subject, caseName] = subjectAndCase(r);
            const int64_t repetition = std::max<int64_t>(r.repetition_index, 0);
            seconds_[{subject, caseName}][repetition] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
        }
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
                    for (const auto& [repetition, ours] : oursTimes) {
                        const auto theirs = peerTimes->second.find(repetition);
                        if (theirs != peerTimes->second.end() && ours > 0) ratios.push_back(theirs->second / ours);
                    }
                    if (ratios.empty()) continue;
                    std::sort(ratios.begin(), ratios.end());
                    const size_t n = ratios.size();
                    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
                    const auto named = c.caseNames.find(key.second);
                    const std::string caseName = named != c.caseNames.end() ? named->second
                                                 : key.second.empty()       ? "-"
                                                                            : key.second;
                    out.push_back({program, caseName, c.ours, peer, ratios.front(), median, ratios.back(), n});
                }
            }
        }
        return out;
    }

private:
    std::vector<Comparison> comparisons_;
    bool aggregatesOnly_;
    std::unique_ptr<benchmark::BenchmarkReporter> shown_;
    // CPU seconds per iteration by (subject, case) and repetition.
    std::map<std::pair<std::string, std::string>, std::map<int64_t, double>> seconds_;
};

}  // namespace

int runBenchmarks(int argc, char** argv, const std::vector<Comparison>& comparisons)
{
    // Our own flag comes out before the library sees the arguments, and so do the output format and
    // the library's two "aggregates only" flags: the ratios need every repetition, so the reporter
    // hears all runs and shows them in that format, only the aggregates when asked.
    std::string ratiosFile, format = "console";
    bool aggregatesOnly = false;
    const char kFlag[] = "--ratios_file=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(kFlag, 0) == 0)
            ratiosFile = arg.substr(sizeof kFlag - 1);
        else if (arg.rfind("--benchmark_format=", 0) == 0)
            format = arg.substr(sizeof "--benchmark_format=" - 1);
        else if (arg.rfind("--benchmark_report_aggregates_only", 0) == 0 ||
                 arg.rfind("--benchmark_display_aggregates_only", 0) == 0)
            aggregatesOnly = arg.find("=false") == std::string::npos && arg.find("=0") == std::string::npos;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Reporter reporter(comparisons, format, aggregatesOnly);
    benchmark::RunSpecifiedBenchmarks(&reporter);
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
