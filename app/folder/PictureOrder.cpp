#include "PictureOrder.h"

#include <QFile>
#include <algorithm>

#include "Formats.h"

bool IsWalkedPictureName(const QByteArray& name)
{
    if (name.isEmpty() || name.startsWith('.')) return false;
    return OpenPictureType(QFile::decodeName(name)) != PicNone;
}

namespace {
// Qt's collator compares code points in the C locale, whatever its settings;
// a C or POSIX session still gets the natural order, from the common rules
// of every language (English tailors none of them).
QLocale CollationLocale(const QLocale& locale)
{
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}
} // namespace

PictureOrder::PictureOrder(const QLocale& locale) : collator_(CollationLocale(locale))
{
    collator_.setNumericMode(true);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    // Punctuation and spaces count, as they do in a file manager's list.
    collator_.setIgnorePunctuation(false);
}

PictureOrder::Entry PictureOrder::MakeEntry(const QByteArray& name) const
{
    return Entry{name, collator_.sortKey(QFile::decodeName(name))};
}

bool PictureOrder::Less(const Entry& a, const Entry& b) const
{
    const int c = a.key.compare(b.key);
    return c != 0 ? c < 0 : a.name < b.name;
}

void PictureOrder::Sort(std::vector<QByteArray>& names) const
{
    std::vector<Entry> entries;
    entries.reserve(names.size());
    for (const QByteArray& n : names) entries.push_back(MakeEntry(n));
    std::sort(entries.begin(), entries.end(), [this](const Entry& a, const Entry& b) { return Less(a, b); });
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::move(entries[i].name);
}
