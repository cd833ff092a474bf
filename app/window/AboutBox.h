// The About box: program name with its bitness, version, copyright.
#pragma once
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QScreen;

class TAboutBox : public QDialog {
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    // Sizes the labels to their texts (the long comment wraps in the panel).
    void FitLabels();
    // Places the box in the centre of a screen's work area (the primary
    // screen when none is given); Qt's own guess assumes a frame that a bare
    // X server does not draw.
    void CentreOn(QScreen* screen);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* Comments;
    QPushButton* OKButton;

private:
    double scale_; // the form is laid out at 120 dots per inch
};

extern TAboutBox* AboutBox;

extern const char* const CopyrightLine;
extern const char* const CommentsLine;
