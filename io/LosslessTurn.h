// Quarter turns of a JPEG file without decoding it again: the coefficients
// are moved (no recompression) and every marker is kept, EXIF with its
// orientation set to 1 and without its thumbnail. A picture whose size does
// not allow a perfect turn gets the turn in its EXIF orientation instead.
// Files are replaced safely: a new file beside the old one, flushed, owner
// and mode kept, renamed over it; the old bytes are handed back for an undo.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Trash.h"

using JpegBytes = std::vector<unsigned char>;

// The EXIF orientation (1..8) after the shown picture is turned `quarters`
// quarters clockwise (negative: anticlockwise); 1 for an orientation outside
// 1..8, as a reader takes it.
int TurnedOrientation(int orientation, int quarters);

struct TurnedJpeg {
    enum Kind {
        Transformed,    // the coefficients moved, orientation 1
        OrientationSet, // the size allows no perfect turn: EXIF orientation changed
    };
    Kind kind = Transformed;
    JpegBytes bytes;
};

// The bytes of `jpeg` turned; throws std::runtime_error when they are not a
// JPEG the library can read.
TurnedJpeg TurnJpeg(const JpegBytes& jpeg, int quarters);

// The EXIF orientation the bytes hold (1 when none).
int JpegOrientation(const JpegBytes& jpeg);

struct TurnOutcome {
    enum Status {
        Written,
        Changed, // the file is not the one the caller saw: nothing written
        NotJpeg, // another kind of picture: nothing written
        Failed,  // nothing written (detail says why)
    };
    Status status = Failed;
    TurnedJpeg::Kind kind = TurnedJpeg::Transformed;
    JpegBytes original; // the bytes before, for an undo
    FileStamp before;   // the file as it was
    FileStamp after;    // the file as written
    std::string detail;
};

// Turns the JPEG file at path (a link: its target); with a stamp (links
// followed), only while the file still looks so. The original stays whole whatever fails.
TurnOutcome TurnJpegFile(const std::string& path, int quarters, const std::optional<FileStamp>& expected);

// Writes bytes over the file at path the same safe way, only while the file
// still looks like `expected`; with `mtimeNs` >= 0 the new file gets that
// time. Empty on success, "changed" when the file was not as expected, else
// the reason.
std::string ReplaceFileBytes(const std::string& path, const JpegBytes& bytes, const FileStamp& expected,
                             std::int64_t mtimeNs = -1, FileStamp* written = nullptr);

// Called after the new file is written and flushed and before it is renamed
// over the old one; for tests of a process that dies there.
extern std::function<void()> BeforeReplaceHook;
