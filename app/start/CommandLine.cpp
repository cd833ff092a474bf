/*
 * Reads the arguments into a CommandLine in one pass, then answers help, version and wrong usage
 * with text and an exit status. The parser only records what was asked and prints nothing;
 * AnswerCommandLine does the output, and its -1 tells main to go on and start the window. An
 * unknown option ends the pass at once, while surplus file names are passed over in silence.
 */
#include "CommandLine.h"

#include <cstdio>

#include "Formats.h"
#include "Version.h"

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine cl;
    bool options = true;
    // Kept apart from cl.file being empty, because an empty argument also takes the place of the
    // first file: after "" a later a.png is ignored.
    bool haveFile = false;
    for (const std::string& a : args) {
        // Only the first "--" is a switch; a second one falls through to the file branch and is
        // taken as a name.
        if (options && a == "--") {
            options = false;
        } else if (options && (a == "--help" || a == "-h")) {
            // The first of help and version wins: "--version --help" stays Version. Neither ends
            // the loop, so "--help --bogus" still becomes Usage.
            if (cl.action == CommandLine::Run) cl.action = CommandLine::Help;
        } else if (options && a == "--timing") {
            cl.timing = true;
        } else if (options && a == "--version") {
            if (cl.action == CommandLine::Run) cl.action = CommandLine::Version;
        } else if (options && a.size() > 1 && a[0] == '-') {
            // Wrong usage wins over everything else on the line.
            cl.action = CommandLine::Usage;
            cl.error = "unknown option " + a;
            return cl;
        } else if (!haveFile) {
            // A lone "-" is a file name like any other.
            cl.file = a;
            haveFile = true;
        }
    }
    return cl;
}

// The extension lists come from the format tables at run time, so the text follows what the
// program can open and save.
std::string HelpText()
{
    const std::string opened = OpenExtensions().join(QLatin1Char(' ')).toStdString();
    const std::string saved = SaveExtensions().join(QLatin1Char(' ')).toStdString();
    return "Usage: pelmora-amber [FILE]\n"
           "Shows a picture at any ratio from 1 % to 10000 %. It opens\n"
           "  " + opened + "\n"
           "(letter case ignored) and saves the view as " + saved + " (lower case).\n"
           "FILE is opened at start as if chosen in the open dialog; of several files the first is opened.\n"
           "Every start is a window of its own.\n"
           "\n"
           "Options:\n"
           "  -h, --help     this text\n"
           "  --version      the version\n"
           "  --timing       when FILE is whole, print on stderr the milliseconds from the\n"
           "                 start to its first view on the screen and to the end of its decode\n"
           "  --             what follows is a file name, even when it begins with '-'\n"
           "\n"
           "Keys in the window:\n"
           "  Ctrl+O         open a picture\n"
           "  Ctrl+S         save the view as shown\n"
           "  PageDown, Space     the next picture of the folder of the picture opened last\n"
           "  PageUp, BackSpace   the previous one\n"
           "  Home, End      the first and the last picture of that folder; the mouse's back\n"
           "                 and forward buttons step back and forward. The folder's pictures\n"
           "                 are in the order a file manager shows (numbers by their value,\n"
           "                 letter case ignored); at the first and the last picture a key\n"
           "                 changes nothing\n"
           "  + and -        zoom one step; the mouse wheel zooms about the pointer\n"
           "  0              back to 100 %\n"
           "  F              fit: the largest step that shows the whole picture\n"
           "  arrows         move the view (with Shift by one pixel)\n"
           "  F11            full screen on and off; Esc leaves it\n";
}

std::string VersionText() { return std::string("PelmoraAmber ") + PELMORA_VERSION + "\n"; }

std::string UsageText(const std::string& error)
{
    return "pelmora-amber: " + error + "\nUsage: pelmora-amber [FILE] (see --help)\n";
}

int AnswerCommandLine(const CommandLine& cl)
{
    switch (cl.action) {
    case CommandLine::Help:
        std::fputs(HelpText().c_str(), stdout);
        // Output to a pipe or file is buffered, so a failed write, such as on a full disk, may
        // show only at the flush. The status is then 1, apart from the 2 of wrong usage.
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Version:
        std::fputs(VersionText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Usage:
        std::fputs(UsageText(cl.error).c_str(), stderr);
        return 2;
    case CommandLine::Run:
        break;
    }
    // Run is the one action that gets here; main tests for rc >= 0, so every real exit status must
    // stay non-negative.
    return -1;
}
