// What the tools ask of the operating system, in one place: the kind of a path, opening, renaming and
// removing files, standard input and output, the interrupt signals, and child processes. The tools'
// own code stays portable above this; tool_system_posix.cpp implements it for Linux, and a Windows
// twin implements the same declarations.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zelk {

enum class PathKind {
    kMissing,  // nothing of that name (yet)
    kRegular,
    kFolder,
    kSpecial,  // a device, a FIFO, a socket: written in place, never replaced
};

// What path names once the links on its way to a file are followed: *target is path itself, or the
// file the last link points at (which may not exist yet), and *kind the kind of that. 0 with *error
// set to the reason when it cannot be told (a loop of links, a folder that cannot be searched).
int resolvePath(const std::string& path, std::string* target, PathKind* kind, std::string* error);

// A new regular file for writing; an old file of that very name (a run killed before it could tidy
// up) is removed first, a link of that name is removed rather than followed. Null with *error set.
std::FILE* createNewFile(const std::string& path, std::string* error);
// An existing file written where it is: not created, not truncated. Null with *error set.
std::FILE* openInPlace(const std::string& path, std::string* error);
// Standard output, in binary.
std::FILE* binaryStandardOutput();

// Renames from onto to, replacing it in one step. 0 with *error set.
int replaceFile(const std::string& from, const std::string& to, std::string* error);
void removeFile(const std::string& path);
int processId();

// All of a regular file, or of standard input, refused past maxBytes. 0 with *error set to the reason
// alone (the caller names the file).
int readRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error);
int readStandardInput(uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error);

// From now on an interrupt (Ctrl-C, a terminate request, the terminal hanging up) removes the files
// being written under a temporary name (see watchPartialFile) and then ends the process as that
// signal does, so a shell sees the signal's status.
void removePartialFilesOnInterrupt();
// Names a file for removal on an interrupt, until forgetPartialFile(slot); the text must stay put till
// then. -1 when every slot is taken (the file is then only removed by its owner).
int watchPartialFile(const char* path);
void forgetPartialFile(int slot);

// A descriptor the child starts with: its number there, and ours that it copies (-1: the null device).
struct ChildDescriptor {
    int child;
    int ours;
};

// Starts program (looked up on PATH) with argv (argv[0] its name) and the given descriptors, set in
// order; the child has no signal blocked, a process group of its own (so an interrupt typed at the
// terminal reaches the tool alone, which then ends the child and removes what was written) and is
// ended when the tool ends, so nothing is left behind holding a display or a file. Its process id, or
// -1 with *error set. The caller waits for it.
int startChild(const std::vector<std::string>& argv, const std::vector<ChildDescriptor>& descriptors,
               std::string* error);

}  // namespace zelk
