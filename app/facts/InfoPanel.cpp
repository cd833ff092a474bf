/*
 * Shows facts about the picture as a table in a label laid over the view, and keeps them in step
 * as the picture changes. Follow records the new picture and marks the lines stale, and Read then
 * makes them anew, at once if the panel is visible and otherwise when Toggle shows it. A picture
 * without a path gets its lines directly, while a file is read on a worker thread whose result
 * returns as a queued call and ends in Put. The worker uses copies of the path, type and
 * generation, so the members are touched on the GUI thread only.
 */
#include "InfoPanel.h"

#include <QFileInfo>
#include <QPalette>
#include <cstring>
#include <new>

#include "Metadata.h"
#include "PictureIO.h"

namespace {
constexpr int kMargin = 8;

QString Row(const QString& label, const QString& value)
{
    // Texts from the file are shown as text, never as markup.
    return QStringLiteral("<tr><td style='padding-right:12px'>%1</td><td>%2</td></tr>")
        .arg(label.toHtmlEscaped(), value.toHtmlEscaped());
}

QString Unit(const char* key, const std::string& value)
{
    const QString v = QString::fromStdString(value);
    if (std::strcmp(key, "bytes") == 0) return v + QStringLiteral(" バイト");
    if (std::strcmp(key, "depth") == 0) return v + QStringLiteral(" ビット");
    return v;
}
} // namespace

InfoPanel::InfoPanel(QWidget* view) : QLabel(view)
{
    setTextFormat(Qt::RichText);
    setAttribute(Qt::WA_TransparentForMouseEvents); // drags and wheel go to the view
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0, 0, 0, 170));
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);
    setContentsMargins(8, 6, 8, 6);
    move(kMargin, kMargin);
    hide();
}

// A std::thread destroyed while still joinable ends the program, and the worker posts its result
// to this object, so the destructor waits for a read that is out.
InfoPanel::~InfoPanel()
{
    if (worker_.joinable()) worker_.join();
}

void InfoPanel::Toggle()
{
    if (isVisible()) {
        hide();
        return;
    }
    if (stale_) Read();
    show();
    raise();
}

bool InfoPanel::HideIfShown()
{
    if (!isVisible()) return false;
    hide();
    return true;
}

void InfoPanel::Follow(const QByteArray& nativePath, int type, int width, int height)
{
    path_ = nativePath;
    type_ = type;
    width_ = width;
    height_ = height;
    ++generation_;
    stale_ = true;
    // A hidden panel reads when it is shown: a walk costs nothing extra.
    if (!isVisible()) return;
    if (!path_.isEmpty()) {
        Read();
        return;
    }
    // A picture without a file, unless an open names its file right after.
    QMetaObject::invokeMethod(
        this,
        [this, generation = generation_] {
            // A later Follow has raised the generation, and a Toggle in between may already have
            // read the lines; either way this call has nothing left to do.
            if (generation == generation_ && stale_) Read();
        },
        Qt::QueuedConnection);
}

void InfoPanel::Read()
{
    stale_ = false;
    if (path_.isEmpty()) {
        PictureFacts f;
        f.width = width_;
        f.height = height_;
        QStringList lines{QStringLiteral("形式: クリップボード")};
        for (const FactLine& l : FactLines(f))
            lines << QString::fromUtf8(l.label) + QStringLiteral(": ") + QString::fromStdString(l.value);
        Put(lines);
        return;
    }
    if (reading_) return; // the read out now starts the next one when it comes back
    // The last result has arrived, so this waits at most for the thread's final moments; assigning
    // to a joinable std::thread would end the program.
    if (worker_.joinable()) worker_.join();
    reading_ = true;
    const int generation = generation_;
    worker_ = std::thread([this, path = path_, type = type_, generation] {
        QStringList lines;
        try {
            for (const FactLine& l : FactLines(ReadPictureFacts(path, type)))
                lines << QString::fromUtf8(l.label) + QStringLiteral(": ") + Unit(l.key, l.value);
        } catch (const PictureError& e) {
            // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name.
            const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
            lines = QStringList{QStringLiteral("ファイル名: ") + QString::fromStdString(CleanText({name.constData(), std::size_t(name.size())})),
                                QStringLiteral("状態: ") + QString::fromUtf8(e.what()).section(u'\n', 0, 0)};
        } catch (const std::bad_alloc&) {
            lines = QStringList{QStringLiteral("メモリが足りません。")};
        }
        QMetaObject::invokeMethod(
            this,
            [this, lines, generation] {
                // Cleared before Read, which would otherwise return at its reading_ check. If
                // generation 3 was read and Follow has since made it 4, these lines are dropped
                // and the current picture is read.
                reading_ = false;
                if (generation != generation_) {
                    Read(); // the walk went on meanwhile
                    return;
                }
                Put(lines);
            },
            Qt::QueuedConnection);
    });
}

void InfoPanel::Put(const QStringList& lines)
{
    lines_ = lines;
    QString html = QStringLiteral("<table cellspacing='0'>");
    // Only the first ": " separates label from value: "a: b: c" gives "a" and "b: c".
    for (const QString& line : lines) html += Row(line.section(QStringLiteral(": "), 0, 0), line.section(QStringLiteral(": "), 1, -1));
    setText(html + QStringLiteral("</table>"));
    adjustSize();
}
