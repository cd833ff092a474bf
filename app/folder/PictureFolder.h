// The folder of the picture opened last and the walk through its pictures.
// The list follows the folder: before each step it is read again when the
// folder has changed since, so pictures added, renamed or deleted meanwhile
// are seen. The position is a name, not an index: it survives the list
// changing around it, and a current picture that was deleted still has
// neighbours (the names around the place it had).
#pragma once
#include <QByteArray>
#include <QLocale>
#include <cstdint>
#include <ctime>
#include <optional>
#include <sys/types.h>
#include <vector>

#include "PictureOrder.h"

class PictureFolder {
public:
    enum class Step { Next, Previous, First, Last };

    explicit PictureFolder(const QLocale& locale = QLocale());

    // The walk follows the folder of this file (bytes of the file system),
    // with the position on it, whether or not it could be opened.
    void Follow(const QByteArray& nativePath);
    // No folder: the steps do nothing until the next Follow (a picture that
    // came from elsewhere, such as the clipboard).
    void Leave();
    bool Active() const { return active_; }

    // Where a step leads: the path of that picture, or nothing at an end
    // (and when the folder holds no other picture). The position stays.
    std::optional<QByteArray> Target(Step step);
    // The pictures next to the position, the next one first: the ones worth
    // having ready.
    std::vector<QByteArray> Neighbours();

    // Why the folder could not be listed at the last reading (errno), 0 when
    // it could. Such a folder has no pictures to step to.
    int ListError() const { return listError_; }
    // True once for a folder that cannot be listed: the first step there
    // says so, later ones say nothing.
    bool TellListError();
    QByteArray Folder() const { return folder_; }

    // The folder's pictures in order, and the path of the current one.
    std::vector<QByteArray> Names();
    QByteArray CurrentPath() const;

private:
    void Refresh();
    QByteArray PathOf(const QByteArray& name) const;
    // Index of the first name after the position.
    std::size_t UpperIndex() const;
    // Index of the position's name, or npos when it is not in the list.
    std::size_t CurrentIndex() const;

    PictureOrder order_;
    bool active_ = false;
    QByteArray folder_; // ends in '/'
    std::optional<PictureOrder::Entry> current_;
    std::vector<PictureOrder::Entry> list_;
    // What the folder looked like when it was read.
    bool listed_ = false;
    int listError_ = 0;
    bool listErrorTold_ = false;
    // Fixed widths: the same layout whatever the file-offset setting.
    std::uint64_t dev_ = 0;
    std::uint64_t ino_ = 0;
    timespec mtime_{};
    timespec listedAt_{};
};
