// System errors in the viewer's own words, whatever the locale: run under a
// Japanese locale with the C library's and Qt's translations loaded, and
// under the C locale.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTranslator>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "Formats.h"
#include "PictureIO.h"
#include "TestPictures.h"

namespace {

constexpr int kSkip = 77;

// The body's text: empty when it passed, "skip: ..." when it could not run.
int InChild(const std::function<std::string()>& body, std::string& text)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string t = body();
        const int code = t.rfind("skip:", 0) == 0 ? kSkip : t.empty() ? 0 : 1;
        if (!t.empty() && write(fds[1], t.data(), t.size()) < 0) _exit(2);
        _exit(code);
    }
    close(fds[1]);
    text = ReadToEnd(fds[0]);
    return WaitForChild(pid);
}

std::string Refusal(const std::function<void()>& action)
{
    try {
        action();
    } catch (const PictureError& e) {
        return e.what();
    }
    return "(no refusal)";
}

// The message ends in the viewer's reason, on a line of its own.
std::string ExpectReason(const std::string& message, const char* reason)
{
    const std::string tail = std::string("\n") + reason;
    if (message.size() >= tail.size() && message.compare(message.size() - tail.size(), tail.size(), tail) == 0)
        return {};
    return "expected the reason " + std::string(reason) + " in: " + message;
}

} // namespace

TEST(SystemReasons, MissingFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string m = Refusal([&] { CnvToBmp(dir.filePath("missing.png"), PicPng); });
    EXPECT_EQ(ExpectReason(m, "ファイルがありません。"), "");
    EXPECT_EQ(m.find(std::strerror(ENOENT)), std::string::npos) << m;
}

// Root passes permission bits: the child becomes nobody first.
TEST(SystemReasons, NoPermission)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString locked = dir.filePath("locked.png");
    const QString folder = dir.filePath("folder");
    SavePicture(Pattern(8, 8), locked, PicPng);
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(locked).constData(), 0);
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    std::string text;
    const int status = InChild(
        [&]() -> std::string {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return "skip: cannot drop root";
            const char* reason = "アクセスが許可されていません。";
            std::string e = ExpectReason(Refusal([&] { CnvToBmp(locked, PicPng); }), reason);
            if (e.empty())
                e = ExpectReason(Refusal([&] { SavePicture(Pattern(8, 8), folder + "/new.png", PicPng); }), reason);
            return e;
        },
        text);
    if (status == kSkip) GTEST_SKIP() << text;
    EXPECT_EQ(status, 0) << text;
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv); // takes the locale from the environment
    QTranslator qtbase;
    if (qtbase.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtbase);
    const QByteArray lang = qgetenv("LANG");
    if (lang.startsWith("ja") && std::strcmp(std::strerror(ENOENT), "No such file or directory") == 0) {
        std::fprintf(stderr, "the locale %s or its translations are missing: generate it (locales)\n", lang.constData());
        return kSkip;
    }
    return RUN_ALL_TESTS();
}
