// Command-line options as the tools read them: "--name value" or "--name=value", numbers checked
// whole and in range.
#pragma once
#include <string>

namespace zelk {

// The option at argv[*i] split into *name and *value; a value not given after "=" is the next argument,
// and *i moves past it. false when there is none.
bool optionValue(int argc, char** argv, int* i, std::string* name, std::string* value);

// The line "--version" prints on standard output: the tool's name and the tools' version.
void printVersion(const char* tool);

// A whole decimal number in low..high and nothing else.
bool parseInt(const std::string& text, int low, int high, int* value);

// A number above 0 and at most `most`, and nothing else.
bool parsePositive(const std::string& text, double most, double* value);

}  // namespace zelk
