// The reason shown under a message, from a library's or the system's own
// words: messages are Japanese only, so an English detail becomes the
// Japanese reason of its kind, and one of no known kind is left out.
#pragma once
#include <QString>

class QFileDevice;

// Japanese text (no English word in it) as it is; an English detail as the
// reason of its kind; an empty string when the kind is not known.
QString ReasonForUser(const QString& detail);

// Appends the reason on a line of its own, or nothing when there is none.
QString WithReason(const QString& text, const QString& detail);

// The viewer's own words for a system error code (errno), the same in every
// locale; empty for a code of no known kind. A system error is known by its
// code, never by its text, which comes in the locale's language.
QString ReasonForErrno(int code);

// For a file that failed: by the errno taken right after the failure when
// there is one, otherwise by the file's kind of error.
QString ReasonForFile(const QFileDevice& file, int savedErrno);
