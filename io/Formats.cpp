/*
 * Matches a path's extension against the constant table kFormats, loosely for opening and strictly
 * for saving. Opening tries every spelling of every row with ASCII case ignored, while saving goes
 * through SavedFormat, which looks only at the first spelling of the rows marked as saved. The
 * extension lists are built from the same table and feed the dialog filters and the refusal texts,
 * so a new row appears in them without further changes. FileNameFromBytes stands apart: it guards
 * the step from raw name bytes to text before such a path is used.
 */
#include "Formats.h"

#include <QFile>

#include "PictureIO.h"

namespace {

// Beside each type's own extension, the spellings its MIME types commonly
// carry (cameras, phones, scanners).
constexpr PictureFormat kFormats[] = {
    {PicBmp, "BMP", "bmp", true, {".bmp"}, {"image/bmp"}},
    {PicJpg, "JPEG", "jpeg", true, {".jpg", ".jpeg", ".jpe", ".jfif"}, {"image/jpeg"}},
    {PicTif, "TIFF", "tiff", true, {".tif", ".tiff"}, {"image/tiff"}},
    {PicGif, "GIF", "gif", true, {".gif"}, {"image/gif"}},
    {PicPng, "PNG", "png", true, {".png"}, {"image/png"}},
    {PicWebp, "WebP", "webp", false, {".webp"}, {"image/webp"}},
    {PicAvif, "AVIF", "avif", false, {".avif"}, {"image/avif"}},
    {PicHeic, "HEIC", "heic", false, {".heic", ".heif", ".hif"}, {"image/heic", "image/heif"}},
    {PicJxl, "JPEG XL", "jxl", false, {".jxl"}, {"image/jxl"}},
};

// ASCII only: no locale or Unicode folding may turn another letter into one of ours.
QChar AsciiLower(QChar c)
{
    // 'P' (80) becomes 'p' (112). The Kelvin sign U+212A, which Unicode folding would turn into k,
    // stays as it is.
    return (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + (u'a' - u'A')) : c;
}

// Only ext is folded, so ours must already be lower case. The length test keeps ".jpe" from
// matching ".jpeg" and the index inside both strings.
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

// The saved type whose extension the name has, letter case as given.
const PictureFormat* SavedFormat(const QString& path, bool ignoreCase)
{
    const QString ext = ExtractFileExt(path);
    for (const PictureFormat& f : kFormats)
        if (f.saved && SameExt(ext, f.extensions[0], ignoreCase)) return &f;
    return nullptr;
}

// ".tif" and ".tiff" joined with a space give "*.tif *.tiff".
QString Patterns(const QStringList& extensions, const QString& separator)
{
    QStringList p;
    for (const QString& e : extensions) p << QLatin1Char('*') + e;
    return p.join(separator);
}

} // namespace

std::span<const PictureFormat> PictureFormats() { return kFormats; }

const PictureFormat* PictureFormatOf(int type)
{
    for (const PictureFormat& f : kFormats)
        if (f.type == type) return &f;
    // PicNone and unknown codes end here, so the caller has to expect null.
    return nullptr;
}

QString ExtractFileExt(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder: "/a.b/c" has its dot at 2 and its slash at
    // 4, so it has no extension. "x.tar.gz" gives ".gz", and a name that is just ".png" counts
    // wholly as extension.
    if (dot < 0 || dot < slash) return {};
    return path.mid(dot);
}

int OpenPictureType(const QString& path)
{
    // A path without an extension gives an empty text, which equals no entry, so the result is
    // PicNone. Null entries in a row are skipped before the comparison.
    const QString ext = ExtractFileExt(path);
    for (const PictureFormat& f : kFormats)
        for (const char* e : f.extensions)
            if (e && SameExt(ext, e, true)) return f.type;
    return PicNone;
}

int SavePictureType(const QString& path)
{
    // "photo.jpeg" is refused here although it opens, because the JPEG row saves only as ".jpg".
    const PictureFormat* f = SavedFormat(path, false);
    return f ? f->type : PicNone;
}

QString SaveExtensionInOtherCase(const QString& path)
{
    // A name that can be saved as it stands needs no advice. "out.JPEG" also gets an empty result,
    // from the second lookup, since ".jpeg" is not a saved spelling in any case.
    if (SavedFormat(path, false)) return {};
    const PictureFormat* f = SavedFormat(path, true);
    return f ? QString::fromLatin1(f->extensions[0]) : QString();
}

QStringList OpenExtensions()
{
    QStringList list;
    for (const PictureFormat& f : kFormats)
        for (const char* e : f.extensions)
            if (e) list << QLatin1StringView(e);
    return list;
}

QStringList SaveExtensions()
{
    QStringList list;
    for (const PictureFormat& f : kFormats)
        if (f.saved) list << QLatin1StringView(f.extensions[0]);
    return list;
}

QStringList OpenMimeTypes()
{
    QStringList list;
    for (const PictureFormat& f : kFormats)
        for (const char* m : f.mimeTypes)
            if (m) list << QLatin1StringView(m);
    return list;
}

QStringList OpenDialogFilters()
{
    QStringList filters{QStringLiteral("開ける画像すべて (%1)").arg(Patterns(OpenExtensions(), QStringLiteral(" ")))};
    for (const PictureFormat& f : kFormats) {
        QStringList own;
        for (const char* e : f.extensions)
            if (e) own << QLatin1StringView(e);
        // The TIFF row, for example, gets the pattern "*.tif *.tiff".
        filters << QStringLiteral("%1 画像 (%2)").arg(QLatin1StringView(f.name), Patterns(own, QStringLiteral(" ")));
    }
    return filters;
}

QString SaveDialogFilter()
{
    return QStringLiteral("画像ファイル (%1)").arg(Patterns(SaveExtensions(), QStringLiteral(" ")));
}

QString FileNameFromBytes(const QByteArray& name)
{
    const QString text = QFile::decodeName(name);
    // The round trip is the test: bytes that are not valid text decode to something that encodes
    // differently.
    if (QFile::encodeName(text) == name) return text;
    QString shown;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        // ASCII bytes are shown as they are and the others in hex, so 'a' followed by 0xFF reads
        // "a\xFF". From 0x80 up the number has two digits without padding. Valid non-ASCII letters
        // in the same name are shown in hex too.
        shown += b < 0x80 ? QString(QLatin1Char(c)) : QStringLiteral("\\x%1").arg(QString::number(b, 16).toUpper());
    }
    throw PictureError(QStringLiteral("ファイル名が UTF-8 の文字列ではないため扱えません。\n%1").arg(shown).toStdString());
}

QString OpenRefusedMessage(const QString& file)
{
    // One arg call fills both places, so a percent sequence inside the file name is left as it is.
    return QStringLiteral("入力画像が開ける種類 (%1) ではありません。\n%2").arg(OpenExtensions().join(u' '), file);
}

QString SaveRefusedMessage(const QString& file)
{
    // The letter case is checked first: "out.PNG" is told to use ".png", while "out.webp" gets the
    // list of saved types.
    const QString lower = SaveExtensionInOtherCase(file);
    if (!lower.isEmpty())
        return QStringLiteral("保存画像の拡張子は小文字で %1 と書いてください。\n%2").arg(lower, file);
    return QStringLiteral("保存画像が保存できる種類 (%1) ではありません。\n%2").arg(SaveExtensions().join(u' '), file);
}
