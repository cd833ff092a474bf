#include "Reason.h"

#include <QByteArray>
#include <QFileDevice>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace {

// A word of two or more Latin letters: numbers, sizes (640x480) and file
// names aside, what is left of a library's English.
bool HasEnglishWord(const QString& s)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    return word.match(s).hasMatch();
}

struct Errno {
    int code;
    const char* reason;
};

constexpr Errno kKnownErrors[] = {
    {ENOENT, "ファイルがありません。"},
    {EACCES, "アクセスが許可されていません。"},
    {EPERM, "アクセスが許可されていません。"},
    {ENOSPC, "ディスクの空きが足りません。"},
    {EDQUOT, "ディスクの使用量の上限を超えます。"},
    {EROFS, "読み取り専用の場所です。"},
    {EISDIR, "フォルダーです。"},
    {ENOTDIR, "パスの途中にフォルダーでないものがあります。"},
    {ENAMETOOLONG, "ファイル名が長すぎます。"},
    {ELOOP, "シンボリックリンクが多すぎます。"},
    {EIO, "入出力エラーが起きました。"},
    {EFBIG, "ファイルが大きすぎます。"},
    {EMFILE, "開いているファイルが多すぎます。"},
    {ENFILE, "開いているファイルが多すぎます。"},
    {ENOMEM, "メモリが足りません。"},
    {EBUSY, "ほかのプログラムが使用中です。"},
    {ETXTBSY, "ほかのプログラムが使用中です。"},
};

// A library's message may carry the system's words for a code, in the
// locale's language; there the words are all there is to go by.
QString FromErrno(const QString& detail)
{
    for (const Errno& e : kKnownErrors) {
        const QString text = QString::fromLocal8Bit(std::strerror(e.code));
        if (!text.isEmpty() && detail.contains(text, Qt::CaseInsensitive)) return QString::fromUtf8(e.reason);
    }
    return QString();
}

struct Kind {
    std::initializer_list<const char*> words; // lower case
    const char* reason;
};

// First match wins: "Not a JPEG file" is the wrong kind of file, not a
// damaged one, and "insufficient memory" is memory before anything else.
QString FromWords(const QString& detail)
{
    static const Kind kinds[] = {
        {{"not a ", "bad magic", "signature", "not in gif format", "unknown image format", "unknown file format"},
         "ファイルの中身がこの形式の画像ではありません。"},
        {{"memory", "alloc"}, "メモリが足りません。"},
        {{"premature end", "unexpected end", "end of file", "eof", "truncat", "read error", "not enough image data",
          "short read", "too short", "ran out of data"},
         "画像のデータが途中で切れています。"},
        {{"unsupported", "not supported", "not configured", "not implemented", "cannot handle", "can't handle",
          "sorry"},
         "この種類の画像には対応していません。"},
        {{"crc", "checksum"}, "画像のデータが壊れています (チェックサムが合いません)。"},
        {{"too large", "too big", "dimension", "exceeds"}, "画像が大きすぎます。"},
        {{"not writable", "write", "written"}, "書き込めませんでした。"},
        {{"corrupt", "invalid", "bogus", "bad ", "wrong", "illegal", "damaged", "out of range", "incorrect",
          "decompression", "inflate", "unable to read", "cannot read", "can not read", "error"},
         "画像のデータが壊れています。"},
    };
    const QString lower = detail.toLower();
    for (const Kind& k : kinds)
        for (const char* w : k.words)
            if (lower.contains(QLatin1String(w))) return QString::fromUtf8(k.reason);
    return QString();
}

} // namespace

QString ReasonForUser(const QString& detail)
{
    QString d = detail.trimmed();
    // Library messages may end in a newline of their own.
    d.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString fromErrno = FromErrno(d);
    if (!fromErrno.isEmpty()) return fromErrno;
    return HasEnglishWord(d) ? FromWords(d) : d;
}

QString ReasonForErrno(int code)
{
    for (const Errno& e : kKnownErrors)
        if (e.code == code) return QString::fromUtf8(e.reason);
    return QString();
}

QString ReasonForFile(const QFileDevice& file, int savedErrno)
{
    const QString known = ReasonForErrno(savedErrno);
    if (!known.isEmpty()) return known;
    switch (file.error()) {
    case QFileDevice::PermissionsError: return QString::fromUtf8("アクセスが許可されていません。");
    case QFileDevice::ReadError: return QString::fromUtf8("読み込めませんでした。");
    case QFileDevice::WriteError: return QString::fromUtf8("書き込めませんでした。");
    default: return QString();
    }
}

QString WithReason(const QString& text, const QString& detail)
{
    const QString reason = ReasonForUser(detail);
    return reason.isEmpty() ? text : text + QStringLiteral("\n") + reason;
}
