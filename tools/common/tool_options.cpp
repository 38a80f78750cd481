/*
 * Walks the command line once, left to right, matching arguments that start with "--" against the
 * caller's table and collecting the rest as names. The walk stops at the first help, version or
 * error, so options before it have already taken effect. The number parsers write their result
 * only on success.
 */
#include "tools/common/tool_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace zelk {

// One version for every tool, the project's: they are released together, with the show.
void printVersion(const char* tool)
{
    std::printf("%s %s (Zelk tools)\n", tool, ZELK_VERSION);
}

bool optionValue(int argc, char** argv, int* i, std::string* name, std::string* value)
{
    *name = argv[*i];
    // The first "=" splits, so "--name=a=b" gives the value "a=b".
    const size_t eq = name->find('=');
    if (eq != std::string::npos) {
        *value = name->substr(eq + 1);
        name->resize(eq);
        return true;
    }
    if (*i + 1 >= argc) return false;
    *value = argv[++*i];
    return true;
}

OptionsRead readOptions(int argc, char** argv, const std::vector<ToolOption>& options,
                        std::vector<std::string>* names, std::string* error)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return OptionsRead::kHelp;
        if (arg == "--version") return OptionsRead::kVersion;
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            names->push_back(arg);
            continue;
        }
        const ToolOption* option = nullptr;
        const std::string name = arg.substr(0, arg.find('='));
        for (const ToolOption& o : options)
            if (name == o.name) option = &o;
        if (!option) {
            *error = "unknown option " + name;
            return OptionsRead::kBad;
        }
        if (option->flag && name == arg) {
            *option->flag = true;
            continue;
        }
        // Reached only by a switch written with "=", such as "--name=1", where name and arg
        // differ.
        if (option->flag) {
            *error = name + " takes no value";
            return OptionsRead::kBad;
        }
        std::string value;
        // Cuts arg down to the bare name for the messages below and leaves i on the value, which
        // the loop then steps past.
        if (!optionValue(argc, argv, &i, &arg, &value)) {
            *error = arg + " needs a value";
            return OptionsRead::kBad;
        }
        if (!option->read(value)) {
            *error = "bad value for " + arg + ": " + value + (option->range ? std::string(" (") + option->range + ")" : "");
            return OptionsRead::kBad;
        }
    }
    return OptionsRead::kRun;
}

bool parseInt(const std::string& text, int low, int high, int* value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // "12x" stops at the x and empty text leaves end at the start; the range is checked as a long,
    // before the cast could truncate.
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < low || v > high) return false;
    *value = static_cast<int>(v);
    return true;
}

bool parsePositive(const std::string& text, double most, double* value)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // !(v > 0) also turns away NaN, which v <= 0 would let through.
    if (errno != 0 || end == text.c_str() || *end != '\0' || !(v > 0) || v > most) return false;
    *value = v;
    return true;
}

}  // namespace zelk
