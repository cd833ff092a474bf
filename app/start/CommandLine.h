// The command line of pelmora-amber: [FILE], --help, --version.
#pragma once
#include <string>
#include <vector>

struct CommandLine {
    enum Action { Run, Help, Version, Usage };
    Action action = Run;
    // The file to open at start, as the bytes the system passed (not every
    // file name is UTF-8); empty when none was given.
    std::string file;
    // --timing: the open's times on stderr once the picture is whole.
    bool timing = false;
    // For Usage: what was wrong.
    std::string error;
};

// Reads the arguments after the program name. Options come before "--";
// after it every argument is a file name. Of several files the first counts.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Texts for stdout (help, version) and stderr (usage), each ending in a newline.
std::string HelpText();
std::string VersionText();
std::string UsageText(const std::string& error);

// Handles help, version and wrong usage before any window exists: prints and
// returns the exit status (0 or 2). Returns -1 when the program should run.
int AnswerCommandLine(const CommandLine& cl);
