// Every text that lists the picture types says what the types' table says:
// both programs' --help, both manual pages, the desktop entry and the
// AppStream metadata.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include "Formats.h"

namespace {

QString ReadText(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

QString Help(const char* program)
{
    QProcess p;
    p.start(QString::fromUtf8(program), {QStringLiteral("--help")});
    EXPECT_TRUE(p.waitForFinished(60000)) << program;
    EXPECT_EQ(p.exitCode(), 0) << program;
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString Source(const char* path) { return QStringLiteral(PELMORA_SOURCE_DIR "/") + QLatin1StringView(path); }

// Every line naming two or more extensions names the open list or the save
// list, whole and in the table's order; the open list is named at least once.
void ExpectListsOfTable(const QString& text, const std::string& where)
{
    static const QRegularExpression ext(QStringLiteral("(?:^|(?<=[\\s(]))\\.[A-Za-z]{3,5}\\b"));
    const QStringList open = OpenExtensions(), save = SaveExtensions();
    int openLists = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QStringList named;
        for (auto it = ext.globalMatch(line); it.hasNext();) named << it.next().captured();
        if (named.size() < 2) continue;
        EXPECT_TRUE(named == open || named == save) << where << ": " << line.toStdString();
        if (named == open) ++openLists;
    }
    EXPECT_GE(openLists, 1) << where << " never names every type opened";
}

} // namespace

TEST(TypeLists, HelpAndManualPages)
{
    const struct {
        std::string where;
        QString text;
    } texts[] = {
        {"pelmora-amber --help", Help(PELMORA_AMBER)},
        {"pelmora-render --help", Help(PELMORA_RENDER)},
        {"pelmora-amber.1", ReadText(Source("data/man/pelmora-amber.1"))},
        {"pelmora-render.1", ReadText(Source("data/man/pelmora-render.1"))},
    };
    for (const auto& t : texts) ExpectListsOfTable(t.text, t.where);
    EXPECT_EQ(texts[0].text.count(QStringLiteral("Keys in the window:")), 1);
    EXPECT_TRUE(texts[2].text.contains(QStringLiteral(".RI [ FILE ]")));
}

TEST(TypeLists, DesktopEntryAndMetadata)
{
    const QStringList mime = OpenMimeTypes();
    const QString desktop = ReadText(Source("data/io.github.pelmora.PelmoraAmber.desktop"));
    const QRegularExpressionMatch line = QRegularExpression(QStringLiteral("^MimeType=(.*)$"),
                                                            QRegularExpression::MultilineOption)
                                             .match(desktop);
    ASSERT_TRUE(line.hasMatch());
    EXPECT_EQ(line.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts), mime);

    const QString metainfo = ReadText(Source("data/io.github.pelmora.PelmoraAmber.metainfo.xml"));
    QStringList provided;
    static const QRegularExpression mediatype(QStringLiteral("<mediatype>([^<]*)</mediatype>"));
    for (auto it = mediatype.globalMatch(metainfo); it.hasNext();) provided << it.next().captured(1);
    EXPECT_EQ(provided, mime);

    // The descriptions name every type by its name.
    for (const PictureFormat& f : PictureFormats()) {
        EXPECT_TRUE(desktop.contains(QLatin1StringView(f.name))) << f.name;
        EXPECT_TRUE(metainfo.contains(QLatin1StringView(f.name))) << f.name;
    }
}
