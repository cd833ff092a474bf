#include "Formats.h"

#include <QFile>

#include "PictureIO.h"

#include <iterator>

const char* const OpenRefusedMessage = "入力画像がbmp,jpg,tif,gif,pngではありません。";
const char* const SaveRefusedMessage = "保存画像がbmp,jpg,tif,gif,pngではありません。";

namespace {

struct ExtEntry {
    const char* ext;
    int type;
    bool saved;
};

// One table for both rules; they differ in how letter case is compared and
// in the types that are only read.
constexpr ExtEntry kExtensions[] = {
    {".bmp", PicBmp, true},    {".jpg", PicJpg, true},   {".tif", PicTif, true},
    {".gif", PicGif, true},    {".png", PicPng, true},   {".webp", PicWebp, false},
    {".avif", PicAvif, false}, {".heic", PicHeic, false}, {".heif", PicHeic, false},
    {".jxl", PicJxl, false},
};

// ASCII only: no locale or Unicode folding may turn another letter into one of ours.
QChar AsciiLower(QChar c)
{
    return (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + (u'a' - u'A')) : c;
}

bool SameExt(const QString& ext, const char* ours, bool ignoreCase)
{
    const QLatin1StringView o(ours);
    if (ext.size() != o.size()) return false;
    for (qsizetype i = 0; i < ext.size(); ++i) {
        const QChar c = ignoreCase ? AsciiLower(ext[i]) : ext[i];
        if (c != QChar(o[i])) return false;
    }
    return true;
}

int Lookup(const QString& path, bool save)
{
    const QString ext = ExtractFileExt(path);
    for (const ExtEntry& e : kExtensions)
        if ((!save || e.saved) && SameExt(ext, e.ext, !save)) return e.type;
    return PicNone;
}

QStringList Extensions(bool openOnly)
{
    QStringList list;
    for (const ExtEntry& e : kExtensions)
        if (!openOnly || !e.saved) list << QLatin1StringView(e.ext);
    return list;
}

} // namespace

QString ExtractFileExt(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || dot < slash) return {};
    return path.mid(dot);
}

int OpenPictureType(const QString& path) { return Lookup(path, false); }

int SavePictureType(const QString& path) { return Lookup(path, true); }

QStringList OpenExtensions() { return Extensions(false); }

QStringList OpenOnlyExtensions() { return Extensions(true); }

QString FileNameFromBytes(const QByteArray& name)
{
    const QString text = QFile::decodeName(name);
    if (QFile::encodeName(text) == name) return text;
    QString shown;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        shown += b < 0x80 ? QString(QLatin1Char(c)) : QStringLiteral("\\x%1").arg(QString::number(b, 16).toUpper());
    }
    throw PictureError(QStringLiteral("ファイル名が UTF-8 の文字列ではないため扱えません。\n%1").arg(shown).toStdString());
}
