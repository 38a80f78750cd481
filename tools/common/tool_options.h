// Command-line options as the tools read them: "--name value" or "--name=value", numbers checked
// whole and in range.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace zelk {

// The option at argv[*i] split into *name and *value; a value not given after "=" is the next argument,
// and *i moves past it. false when there is none.
bool optionValue(int argc, char** argv, int* i, std::string* name, std::string* value);

// One option of a tool: a switch sets *flag; an option with a value hands it to read, which answers
// false for a bad one (then range, when given, is said after it: "1..240").
struct ToolOption {
    const char* name;  // "--rate"
    bool* flag = nullptr;
    std::function<bool(const std::string&)> read;
    const char* range = nullptr;
};

enum class OptionsRead { kRun, kHelp, kVersion, kBad };

// The command line as every tool reads it: --help (or -h) and --version answer at once; each option of
// the table; everything else ("--" itself, anything not starting with "--") goes to *names in order.
// kBad with *error set to the one line that says what is wrong (the tool adds its usage and status 2).
OptionsRead readOptions(int argc, char** argv, const std::vector<ToolOption>& options,
                        std::vector<std::string>* names, std::string* error);

// The line "--version" prints on standard output: the tool's name and the tools' version.
void printVersion(const char* tool);

// A whole decimal number in low..high and nothing else.
bool parseInt(const std::string& text, int low, int high, int* value);

// A number above 0 and at most `most`, and nothing else.
bool parsePositive(const std::string& text, double most, double* value);

}  // namespace zelk
