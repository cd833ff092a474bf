// pelmora-render: opens a picture file, applies the view settings given on
// the command line, renders the view exactly as the viewer's display pass
// does and writes it as the save action would.
//
// No QCoreApplication on purpose: it would switch the C library to the
// user's locale, and the numbers printed here use the C locale.
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "Animation.h"
#include "DisplaySink.h"
#include "Formats.h"
#include "ImgDisp.h"
#include "Metadata.h"
#include "Methods.h"
#include "PictureIO.h"
#include "PictureMemory.h"
#include "RegularFile.h"
#include "Render.h"
#include "State.h"
#include "UserCoefFile.h"
#include "ViewMath.h"

namespace {

constexpr int kUsage = 2;
constexpr int kFailure = 1;

// The image control of the viewer, reduced to what the display pass needs.
class RenderSink : public DisplaySink {
public:
    // Run sets both sides before it points DisplayTarget at the sink.
    int width = 0;
    int height = 0;
    // Filled by SetImage or directly by EarlyView::Take; SavePicture writes whatever is here at
    // the end.
    Bitmap24 view;
    // Kept rather than printed: Run fails with the first one, so a display pass that complained
    // saves nothing.
    std::vector<std::string> messages;

    int ImageWidth() const override { return width; }
    int ImageHeight() const override { return height; }
    void SetImage(Bitmap24&& v) override { view = std::move(v); }
    void SetCoefLabels(const std::string&, const std::string&) override {}
    void SetTimeLabel(const std::string&) override {}
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

// The view rendered on a thread of its own as soon as the rows it reads are
// decoded, while the decoder goes on with the rest; the whole file is still
// read and checked before anything is written.
class EarlyView : public Progress {
public:
    // A negative viewW means that no size was given; RowsDone then works it out from the picture.
    EarlyView(const ViewSettings& settings, int viewW, int viewH) : settings_(settings), viewW_(viewW), viewH_(viewH) {}
    // Destroying a thread that is still joinable ends the process, so the join must also happen
    // when an exception unwinds Run.
    ~EarlyView() override { RowsEnd(); }

    bool Step(std::int64_t, std::int64_t) override { return true; }
    void RowsDone(const Bitmap24& picture, int rows) override
    {
        // One render at most: later calls return here.
        if (started_) return;
        // Done once, on the first call, because the picture's size is not known before that.
        if (need_ < 0) {
            if (viewW_ < 0) {
                // Must stay the same calculation as in Run, screen size included, or Take finds
                // different sizes and the early view is wasted.
                const Layout layout = ResizeLayout(picture.Width(), picture.Height(), settings_.ratio, {1920, 1080});
                viewW_ = layout.image.w;
                viewH_ = layout.image.h;
            }
            need_ = RowsForView(picture.Height(), viewH_, settings_);
        }
        // Too few rows so far; a later call with more rows tries again.
        if (rows < need_) return;
        // Set before the thread is created, so a failed creation is not tried again. Take then
        // returns false and Run renders in the ordinary way.
        started_ = true;
        try {
            // The picture is captured by reference: it must stay alive and in place until RowsEnd
            // has joined the thread.
            thread_ = std::thread([this, &picture] {
                try {
                    RenderView(picture, viewW_, viewH_, settings_, view_);
                    // Reached only when RenderView returned. Running out of memory leaves it
                    // false, and the exception is swallowed because one that leaves a thread
                    // function ends the process.
                    rendered_ = true;
                } catch (const std::bad_alloc&) {
                }
            });
        } catch (const std::system_error&) {
        }
    }
    void RowsEnd() override
    {
        // After a join the thread is no longer joinable, so the decoder, Take and the destructor
        // may each call this.
        if (thread_.joinable()) thread_.join();
    }
    // The view, when it was made for a picture of this view size.
    bool Take(int w, int h, Bitmap24& view)
    {
        // The thread owns view_ and rendered_ until it is joined; the join is what makes reading
        // them without a lock correct.
        RowsEnd();
        // On false, `view` is untouched and the caller has to render for itself.
        if (!rendered_ || w != viewW_ || h != viewH_) return false;
        view = std::move(view_);
        return true;
    }

private:
    ViewSettings settings_;
    // Both are -1 until the first RowsDone when no viewport was given.
    int viewW_, viewH_;
    // Rows that RenderView needs; negative while not yet worked out.
    int need_ = -1;
    bool started_ = false;
    bool rendered_ = false;
    std::thread thread_;
    Bitmap24 view_;
};

// The initial values are what a run without options uses; Parse overwrites them, and the last of a
// repeated option wins.
struct Options {
    int ratio = 100;
    int dx = 0;
    int dy = 0;
    // Without it, Run derives the viewport from the picture's size and the ratio.
    bool viewGiven = false;
    int viewW = 0;
    int viewH = 0;
    double brightness = 0.0;
    double edge = 1.0;
    std::string zoom = ZoomMethod;
    std::string smoothing = SmoothMethod;
    std::string edgeFilter = EdgeMethod;
    // Empty leaves UserCoefPath as it is.
    std::string userCoef;
    bool stats = false;
    bool info = false;
    // 0 means not given: one view and no timing line. From 1 up, the median is printed and
    // EarlyView is not used.
    int repeat = 0;
    int frame = -1; // -1: the picture as opened, without the frame reader
    std::string input;
    std::string output;
};

// Thrown to leave from any depth; main turns the code into the exit status. An empty text prints
// nothing, which --help uses with code 0.
struct Failure {
    int code;
    std::string text;
};

// One line: the messages of the codec layer may span several.
std::string OneLine(std::string text)
{
    // The full stop takes several bytes, so the end of `out` is compared as a string, after a
    // length check that keeps the subtraction from wrapping. "a。\nb" becomes "a。 b", while "a\nb"
    // becomes "a: b".
    static const std::string fullStop = "。";
    std::string out;
    for (char c : text) {
        if (c != '\n') out += c;
        else if (out.size() >= fullStop.size() && out.compare(out.size() - fullStop.size(), fullStop.size(), fullStop) == 0) out += ' ';
        else out += ": ";
    }
    return out;
}

// Being noreturn, it can end a function such as MethodOption that has no value left to return.
[[noreturn]] void Fail(int code, std::string text) { throw Failure{code, std::move(text)}; }

// Accepts the text only when all of it is one decimal integer from lo to hi; `out` is written on
// success alone.
bool WholeInt(std::string_view s, long long lo, long long hi, long long& out)
{
    // from_chars does not take a leading plus sign, so "+5" has it removed first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // "12px" is refused because parsing stops at the p, before the end. A number too long for long
    // long is refused through ec.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

// The cast at the end loses nothing as long as lo and hi fit an int, which the callers must see
// to.
int IntOption(const char* name, std::string_view s, long long lo, long long hi)
{
    long long v = 0;
    if (!WholeInt(s, lo, hi, v))
        Fail(kFailure, std::string(name) + ": " + std::string(s) + " is not an integer from " + std::to_string(lo) +
                           " to " + std::to_string(hi));
    return static_cast<int>(v);
}

// Full double precision, independent of the locale; the value is used as written.
double DoubleOption(const char* name, std::string_view s, double lo, double hi, const char* range)
{
    // The sign is dropped from a copy, so the message still shows the value as it was typed.
    std::string_view t = s;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Written as a negated range test so that NaN, which from_chars can read, is refused too:
    // every comparison with it is false. `range` is only text and has to be kept in step with lo
    // and hi.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !(v >= lo && v <= hi))
        Fail(kFailure, std::string(name) + ": " + std::string(s) + " is not a number from " + range);
    return v;
}

void PairOption(const char* name, std::string_view s, char sep, long long lo, long long hi, int& a, int& b)
{
    // Splits at the first separator: "640x480" gives "640" and "480". "1x2x3" leaves "2x3" for the
    // second half, which WholeInt refuses.
    const auto at = s.find(sep);
    long long x = 0, y = 0;
    if (at == std::string_view::npos || !WholeInt(s.substr(0, at), lo, hi, x) || !WholeInt(s.substr(at + 1), lo, hi, y))
        Fail(kFailure, std::string(name) + ": " + std::string(s) + " is not two integers " + (sep == 'x' ? "WxH" : "DX,DY") +
                           " from " + std::to_string(lo) + " to " + std::to_string(hi));
    // Assigned only after both halves passed, so a bad pair changes neither.
    a = static_cast<int>(x);
    b = static_cast<int>(y);
}

// Returns the table's full name even when the alias was typed, because Run compares the result
// with UserZoomMethod and stores it in the view settings.
std::string MethodOption(const char* name, const std::string& s, const std::vector<MethodEntry>& table)
{
    for (const MethodEntry& m : table)
        if (s == m.name || s == m.alias) return m.name;
    std::string names;
    for (const MethodEntry& m : table) names += std::string(names.empty() ? "" : ", ") + m.alias;
    Fail(kFailure, std::string(name) + ": unknown method " + s + " (one of " + names + " or their Japanese names)");
}

void PrintHelp()
{
    const std::string opened = OpenExtensions().join(QLatin1Char(' ')).toStdString();
    const std::string saved = SaveExtensions().join(QLatin1Char(' ')).toStdString();
    std::printf("Usage: pelmora-render [options] INPUT OUTPUT\n"
                "       pelmora-render --info INPUT\n"
                "Opens INPUT, renders it as the viewer shows it with the options below and saves\n"
                "the view to OUTPUT. INPUT is one of\n"
                "  %s\n"
                "(any letter case), OUTPUT one of %s (lower case exactly).\n"
                "Exit status: 0 done, 1 bad input or value, 2 wrong usage.\n",
                opened.c_str(), saved.c_str());
    std::printf(
        "\n"
        "  --ratio P          display ratio in percent, 1 to 10000 (100)\n"
        "  --offset DX,DY     display offset in source pixels (0,0)\n"
        "  --view WxH         viewport size (the viewer's window on a 1920x1080 screen)\n"
        "  --brightness C     brightness coefficient, -3 to 3 (0)\n"
        "  --edge E           edge coefficient, -3 to 20 (1)\n"
        "  --zoom NAME        zoom method\n"
        "  --smoothing NAME   smoothing filter\n"
        "  --edge-filter NAME edge filter\n"
        "  --user-coef FILE   weights of the user-defined zoom method\n"
        "  --frame N          frame N (from 0) of a picture that moves, as the viewer shows\n"
        "                     it; the brightness unit is that of frame 0. A still picture\n"
        "                     has frame 0 only; a frame past the last is refused (exit 1)\n"
        "  --stats            print the luma mean and standard deviation of the picture\n"
        "  --repeat N         render N times and print the median time of one render\n"
        "  --info             print what INPUT is, one \"key: value\" line each (UTF-8):\n"
        "                     file, format, size, bytes, depth, colour, taken, camera,\n"
        "                     lens, exposure, aperture, iso, focal, gps; lines the\n"
        "                     picture lacks are left out. Nothing is rendered or saved.\n"
        "  --help             this text\n");
    // Help is printed during parsing, before Run assigns the chosen methods, so these globals
    // still hold the defaults that get marked in the list.
    const struct {
        const char* option;
        const std::vector<MethodEntry>& table;
        const std::string& fixed;
    } tables[] = {
        {"--zoom", ZoomMethods(), ZoomMethod},
        {"--smoothing", SmoothMethods(), SmoothMethod},
        {"--edge-filter", EdgeMethods(), EdgeMethod},
    };
    for (const auto& t : tables) {
        std::printf("\n%s NAME (the name or its short form):\n", t.option);
        for (const MethodEntry& m : t.table)
            std::printf("  %-9s %s%s\n", m.alias, m.name, t.fixed == m.name ? "  (default)" : "");
    }
}

// Lines on stdout that did not get out are a failure like any other.
void FlushStdout()
{
    // Output to a file or pipe is buffered, so a full disk may show only at the flush; ferror
    // catches a write that failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        Fail(kFailure, std::string("標準出力に書き込めません。 ") + std::strerror(errno));
}

// Turns the arguments into Options, checking each value as it is met. Any problem leaves by way of
// Fail, so a returned Options has passed all the checks here.
Options Parse(int argc, char** argv)
{
    Options o;
    std::vector<std::string> positional;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" is too short to be an option and counts as a file name.
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            // Everything after "--" is a file name, which allows names that begin with a dash.
            optionsEnd = true;
            continue;
        }
        // Ends the run at once, so later arguments are not looked at. The flush comes first: if
        // the text could not be written, its failure replaces exit status 0.
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            FlushStdout();
            throw Failure{0, {}};
        }
        if (arg == "--stats") {
            o.stats = true;
            continue;
        }
        if (arg == "--info") {
            o.info = true;
            continue;
        }
        std::string value;
        // "--ratio=50" becomes the option "--ratio" and the value "50". Only the first equals sign
        // splits, so a file name in the value may contain more of them. "--stats=1" also comes
        // through here and ends as an unknown option below.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        } else {
            // Checked before the next argument is taken, so an unknown option is reported as such
            // and not as lacking a value. A new option with a value belongs both in this list and
            // in the chain below.
            static const char* const withValue[] = {"--ratio", "--offset",    "--view",      "--brightness",
                                                    "--edge",  "--zoom",      "--smoothing", "--edge-filter",
                                                    "--user-coef", "--repeat", "--frame"};
            if (std::find_if(std::begin(withValue), std::end(withValue), [&](const char* n) { return arg == n; }) ==
                std::end(withValue))
                Fail(kUsage, "unknown option " + arg + " (see --help)");
            if (i + 1 >= argc) Fail(kUsage, arg + " needs a value (see --help)");
            // Taken whatever it looks like, so that "--offset -5,3" works.
            value = argv[++i];
        }
        if (arg == "--ratio") o.ratio = IntOption("--ratio", value, 1, 10000);
        else if (arg == "--offset") PairOption("--offset", value, ',', INT32_MIN, INT32_MAX, o.dx, o.dy);
        else if (arg == "--view") {
            PairOption("--view", value, 'x', 1, MaxPictureSide, o.viewW, o.viewH);
            // Two sides that are each within the limit can still make too many pixels together;
            // the product is formed in 64 bits.
            if (static_cast<long long>(o.viewW) * o.viewH > MaxPicturePixels)
                Fail(kFailure, "--view: " + value + " has more than " + std::to_string(MaxPicturePixels) + " pixels");
            o.viewGiven = true;
        }
        else if (arg == "--brightness") o.brightness = DoubleOption("--brightness", value, -3.0, 3.0, "-3 to 3");
        else if (arg == "--edge") o.edge = DoubleOption("--edge", value, -3.0, 20.0, "-3 to 20");
        else if (arg == "--zoom") o.zoom = MethodOption("--zoom", value, ZoomMethods());
        else if (arg == "--smoothing") o.smoothing = MethodOption("--smoothing", value, SmoothMethods());
        else if (arg == "--edge-filter") o.edgeFilter = MethodOption("--edge-filter", value, EdgeMethods());
        else if (arg == "--user-coef") o.userCoef = value;
        else if (arg == "--repeat") o.repeat = IntOption("--repeat", value, 1, 1000000);
        else if (arg == "--frame") o.frame = IntOption("--frame", value, 0, 1000000000);
        else Fail(kUsage, "unknown option " + arg + " (see --help)");
    }
    // Other options given with --info have been checked but have no effect: PrintInfo uses the
    // input name alone.
    if (o.info) {
        if (positional.size() != 1) Fail(kUsage, "--info expects INPUT alone (see --help)");
        o.input = positional[0];
        return o;
    }
    if (positional.size() != 2) Fail(kUsage, "expected INPUT and OUTPUT (see --help)");
    o.input = positional[0];
    o.output = positional[1];
    return o;
}

// The facts of the picture, from its headers; nothing is decoded.
int PrintInfo(const Options& o)
{
    const QByteArray native = QByteArray::fromStdString(o.input);
    const int openType = OpenPictureType(FileNameFromBytes(native));
    // Line breaks become spaces here, before main's OneLine could turn them into ": ".
    if (openType == PicNone)
        Fail(kFailure, OpenRefusedMessage(FileNameFromBytes(native)).replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString());
    const PictureFacts facts = ReadPictureFacts(native, openType);
    for (const FactLine& line : FactLines(facts)) std::printf("%s: %s\n", line.key, line.value.c_str());
    FlushStdout();
    return 0;
}

// Refuses what it can before decoding, sets the global view state, decodes, runs the display pass,
// prints the figures and saves last. Failures are thrown, so 0 is returned only after SavePicture
// has come back.
int Run(int argc, char** argv)
{
    const Options o = Parse(argc, argv);
    if (o.info) return PrintInfo(o);
    const QString input = FileNameFromBytes(QByteArray::fromStdString(o.input));
    const QString output = FileNameFromBytes(QByteArray::fromStdString(o.output));
    const int saveType = SavePictureType(output);
    // One line on stderr: the file's name after the message.
    const auto line = [](const QString& m) { return QString(m).replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString(); };
    // The output name is judged before the input, so a name that cannot be saved costs no
    // decoding.
    if (saveType == PicNone) Fail(kFailure, line(SaveRefusedMessage(output)));
    const int openType = OpenPictureType(input);
    if (openType == PicNone) Fail(kFailure, line(OpenRefusedMessage(input)));

    InstallPictureMemory();
    PrepareImageReaders();
    // Assigned before `early` is filled below, which copies the methods from these globals.
    ZoomMethod = o.zoom;
    SmoothMethod = o.smoothing;
    EdgeMethod = o.edgeFilter;
    if (!o.userCoef.empty()) UserCoefPath = o.userCoef;
    // Set before the trial opening below, so the check and the later reading go through the same
    // function.
    OpenUserCoefFile = OpenRegularFile;
    if (ZoomMethod == UserZoomMethod) {
        // The viewer would warn and render with zero weights; a batch run
        // stops instead, before the picture is decoded. Only opened here: the
        // display pass reads it, once, as in the viewer.
        std::FILE* f = OpenUserCoefFile(UserCoefPath.c_str());
        if (!f) Fail(kFailure, UserCoefPath + "がありません。");
        std::fclose(f);
    }

    // The view that the display pass below would make, when it reads
    // nothing but the picture and the options: no statistics, no kernel file.
    ViewSettings early;
    // These fields must match the globals set further down (ratio, dX, dY, CoefE). A setting added
    // to one place only would make the early view differ from the one ImgDisp makes. Brightness is
    // not copied because an early view is made only when it is 0.
    early.ratio = o.ratio;
    early.dX = o.dx;
    early.dY = o.dy;
    early.CoefE = o.edge;
    early.ZoomMethod = ZoomMethod;
    early.SmoothMethod = SmoothMethod;
    early.EdgeMethod = EdgeMethod;
    early.UserCoef = UserCoef;
    std::unique_ptr<EarlyView> earlyView;
    // --repeat has to time ImgDisp itself, and the frame reader is given no Progress object.
    // --stats does not stand in the way: CalcAve still measures the finished picture.
    if (o.repeat == 0 && o.brightness == 0 && ZoomMethod != UserZoomMethod && o.frame < 0)
        earlyView = std::make_unique<EarlyView>(early, o.viewGiven ? o.viewW : -1, o.viewGiven ? o.viewH : -1);

    // `shown` stays empty unless a frame after the first is asked for.
    Bitmap24 picture, shown;
    if (o.frame >= 0) {
        // Frame 0 first: its statistics are the brightness unit of every frame.
        const std::unique_ptr<Animation> animation = OpenAnimation(QFile::encodeName(input), openType);
        picture = animation->Frame(0).picture;
        // With --frame 0, the frame that sets the brightness unit is also the one displayed.
        if (o.frame > 0) shown = animation->Frame(o.frame).picture;
    } else {
        // Passes null when no early view is wanted.
        picture = CnvToBmp(input, openType, earlyView.get());
    }
    // Comes before the layout below, which reads the size from bmp0.
    SetPicture(std::move(picture));
    ratio = o.ratio;
    dX = o.dx;
    dY = o.dy;
    RenderSink sink;
    if (o.viewGiven) {
        sink.width = o.viewW;
        sink.height = o.viewH;
    } else {
        // The same call as in EarlyView::RowsDone, so the two sizes agree and Take can accept the
        // early view.
        const Layout layout = ResizeLayout(bmp0->Width(), bmp0->Height(), ratio, {1920, 1080});
        sink.width = layout.image.w;
        sink.height = layout.image.h;
    }
    // The sink is a local object, so the pointer is cleared again once rendering is over.
    DisplayTarget = &sink;
    InitAve();
    // Only a brightness step or --stats reads the statistics.
    if (o.brightness != 0 || o.stats) CalcAve();
    CoefY = o.brightness;
    CoefE = o.edge;
    // Frame 0 is replaced only now, after CalcAve has measured it and the viewport has been sized
    // from it.
    if (!shown.Empty()) SetPicture(std::move(shown));

    std::vector<double> times;
    // A taken early view is already in sink.view and leaves nothing to render. Otherwise the count
    // is at least one: --repeat 5 gives 5, no --repeat gives 1.
    const int renders = earlyView && earlyView->Take(sink.width, sink.height, sink.view) ? 0 : std::max(1, o.repeat);
    for (int k = 0; k < renders; ++k) {
        // A steady clock, so that a change of the system time cannot distort a measurement.
        const auto start = std::chrono::steady_clock::now();
        ImgDisp();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    DisplayTarget = nullptr;
    // Stops before the figures are printed and before the output is written.
    if (!sink.messages.empty()) Fail(kFailure, sink.messages.front());

    // Printed before the save, so that a run whose figures were lost writes nothing.
    if (o.stats) std::printf("AveY=%.17g\nSigmaY=%.17g\n", AveY, SigmaY);
    // --repeat rules out the early view, so at least one time has been recorded and the indexes
    // below are valid.
    if (o.repeat > 0) {
        std::sort(times.begin(), times.end());
        const std::size_t n = times.size();
        // Five times give times[2]; four give the mean of times[1] and times[2].
        const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        std::printf("median_ms=%.3f\n", median);
    }
    // Throws when the output was lost, which skips the save.
    FlushStdout();
    SavePicture(sink.view, output, saveType);
    return 0;
}

} // namespace

// Turns each way Run can end into an exit status and at most one line on stderr.
int main(int argc, char** argv)
{
    // The decoders' own chatter would bury the one line that says what went wrong.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    try {
        return Run(argc, argv);
    } catch (const Failure& f) {
        // Empty after --help, which has already printed everything.
        if (!f.text.empty()) std::fprintf(stderr, "pelmora-render: %s\n", OneLine(f.text).c_str());
        return f.code;
    } catch (const PictureError& e) {
        std::fprintf(stderr, "pelmora-render: %s\n", OneLine(e.what()).c_str());
    } catch (const std::bad_alloc&) {
        // A fixed text, since building a string could run out of memory again. This handler has to
        // stand before the one for std::exception, the base class of bad_alloc.
        std::fprintf(stderr, "pelmora-render: メモリが足りません。\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pelmora-render: %s\n", OneLine(e.what()).c_str());
    }
    // Reached from every handler except the one for Failure, which carries its own code.
    return kFailure;
}
