// Which names of a folder are pictures to walk through, and their order: the
// order a file manager shows, so that the walk meets them as the user sees them.
#pragma once
#include <QByteArray>
#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <vector>

// A name (the bytes of the file system, no folder) that the walk includes
// when it is a regular file: not hidden (no leading dot) and with an
// extension the open action accepts.
bool IsWalkedPictureName(const QByteArray& name);

// Natural, locale-aware order: digits by their value, letter case ignored
// (p2 < P3 < p10); names the collation finds equal go by their bytes, so
// that the order is total and the same on every run. Names that are not
// UTF-8 are collated as their text with replacement characters.
class PictureOrder {
public:
    explicit PictureOrder(const QLocale& locale = QLocale());

    struct Entry {
        QByteArray name;
        QCollatorSortKey key;
    };
    Entry MakeEntry(const QByteArray& name) const;
    bool Less(const Entry& a, const Entry& b) const;

    // Sorts names in place.
    void Sort(std::vector<QByteArray>& names) const;

private:
    QCollator collator_;
};
