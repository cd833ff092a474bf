// The picture named on the command line, decoded from the process's first
// moment on a thread of its own, while the window system is reached and the
// window is built on the other core. The window's open then takes this
// decode instead of reading the file again: it attaches its progress and its
// first view to it, and waits for its end on the open's worker.
#pragma once
#include <QByteArray>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Bitmap24.h"
#include "PictureIO.h"
#include "RegularFile.h"

class FirstViewAhead;
class FirstViewDrawer;
struct Layout;
struct ViewSettings;
struct ViewSizing;

class StartDecode {
public:
    // Starts decoding when the type is one decoded without the window
    // system's help; null otherwise (the open then decodes as usual).
    static std::unique_ptr<StartDecode> Begin(const QByteArray& nativePath, int type);
    ~StartDecode(); // stops the decode and waits for it
    StartDecode(const StartDecode&) = delete;
    StartDecode& operator=(const StartDecode&) = delete;

    const QByteArray& Path() const { return path_; }
    // The file's stamp when the decode began.
    const std::optional<FileStamp>& Stamp() const { return stamp_; }

    // Once the screen is known (GUI thread): the first view of a window not
    // shown yet is drawn here too, from the rows as they come (or from the
    // whole picture), while the window is made.
    void DrawFirstView(const ViewSizing& sizing, const ViewSettings& settings);

    // The first view drawn here is on the screen (any thread): the rest of
    // the picture, held back until then, decodes on.
    void ViewOnScreen();

    // The first view's layout, once the picture's size is known.
    std::optional<Layout> FirstLayout();

    // On the open's worker: `view` takes the first view drawn here when it is
    // the one it would draw; `progress` gets the decode's steps and rows from
    // now on (the rows finished so far at once, when it is still under way).
    // Returns the picture once the decode has ended, or throws what it threw
    // (PictureCancelled when `progress` said stop). Once only.
    Bitmap24 Join(Progress& progress, FirstViewAhead* view);

private:
    StartDecode(QByteArray nativePath, int type);
    void Run();

    // What the decoder reports, passed on to the attached progress.
    class Relay : public Progress {
    public:
        explicit Relay(StartDecode& owner) : owner_(owner) {}
        bool Step(std::int64_t done, std::int64_t total) override;
        void RowsDone(const Bitmap24& picture, int rows) override;
        void RowsEnd() override;

    private:
        StartDecode& owner_;
    };

    const QByteArray path_;
    const int type_;
    std::optional<FileStamp> stamp_;
    Relay relay_{*this};

    std::mutex m_;
    std::condition_variable ended_; // and every other change below
    Progress* attached_ = nullptr;
    std::unique_ptr<FirstViewDrawer> drawer_;
    bool drawing_ = false; // from the whole picture, with the lock let go
    bool joined_ = false;
    bool viewOnScreen_ = false;
    const Bitmap24* rowsOf_ = nullptr; // the picture being decoded, while its rows may be read
    int rows_ = 0;
    bool stop_ = false;
    bool finished_ = false;
    Bitmap24 picture_;
    std::exception_ptr failure_;
    std::thread thread_;
};
