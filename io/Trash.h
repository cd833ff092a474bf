// Moving a file to the user's trash and back, and deleting one for good.
// The trash is the desktop's shared one: the home trash when the file lives
// on the same file system, else the trash at the top of the file system the
// file lives on. Paths are the bytes the file system knows them by.
//
// QFile::moveToTrash (Qt 6.4.2, seen with strace) is not used: it writes the
// info file's contents only after the file has moved (a crash in between
// leaves a trashed file nobody can put back), writes Path without
// percent-encoding, writes an absolute Path in a top-directory trash (wrong
// once the disk is mounted elsewhere), and takes names as QString, so a name
// that is not UTF-8 cannot be given.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "RegularFile.h"

// A file in a trash, with what is needed to put it back.
struct TrashedFile {
    std::string originalPath; // absolute
    std::string trashedPath;  // .../files/NAME
    std::string infoPath;     // .../info/NAME.trashinfo
};

struct TrashOutcome {
    enum Status {
        Moved,
        NoTrash,  // no trash can take the file (no usable trash, read-only place)
        Changed,  // the file is not the one the caller saw (changed, replaced or gone)
        Failed,
    };
    Status status = Failed;
    TrashedFile file;   // when Moved
    std::string detail; // the system's words, when not Moved
};

// Moves the file (or link) at path to a trash. With `expected`, the file is
// moved only while it still looks so. Nothing changes unless Moved.
TrashOutcome MoveToTrash(const std::string& path, const std::optional<FileStamp>& expected = std::nullopt);

// The trash directory MoveToTrash would use for path ("" when none), for
// tests and messages.
std::string TrashDirectoryFor(const std::string& path);

struct RestoreOutcome {
    enum Status {
        Restored,
        NameTaken, // something has the name now: nothing was touched
        Gone,      // the file is no longer in the trash
        Failed,
    };
    Status status = Failed;
    std::string restoredPath;
    std::string detail;
};

// Puts a trashed file back under its own name, or under `as` when given;
// never over an existing file. The file keeps its bytes and times (it is
// renamed, not copied). The info file goes once the file is back.
RestoreOutcome RestoreFromTrash(const TrashedFile& file, const std::string& as = {});

// A name beside path that nothing has yet: "stem (2).ext", "stem (3).ext" ...
std::string FreeNameBeside(const std::string& path);

// Deletes the file at path for good; with `expected`, only while it still
// looks so. Empty on success, else the reason.
std::string DeleteForGood(const std::string& path, const std::optional<FileStamp>& expected = std::nullopt);
