// The facts of the picture shown (I): a small translucent panel over the
// view's top-left corner. A child of the view, so it never enters the view's
// pixels, a save or the clipboard. It follows the picture shown; the file's
// facts are read on a worker and come back as one queued call.
#pragma once
#include <QByteArray>
#include <QLabel>
#include <QStringList>
#include <thread>

class InfoPanel : public QLabel {
public:
    explicit InfoPanel(QWidget* view);
    ~InfoPanel() override;

    // I: shows or hides the panel.
    void Toggle();
    // Esc: hides it; false when it was not shown.
    bool HideIfShown();
    // The picture now shown: from a file (its name as bytes and its type
    // code), or from elsewhere (empty name), with its size as shown.
    void Follow(const QByteArray& nativePath, int type, int width, int height);

    // For tests: the lines shown, "label: value"; and whether a read is out.
    QStringList Lines() const { return lines_; }
    bool Reading() const { return reading_; }

private:
    void Read();
    void Put(const QStringList& lines);

    QByteArray path_;
    int type_ = 0;
    int width_ = 0, height_ = 0;
    int generation_ = 0; // the picture followed; results for an older one are dropped
    bool reading_ = false;
    bool stale_ = true; // the lines are not yet those of the picture followed
    std::thread worker_;
    QStringList lines_;
};
