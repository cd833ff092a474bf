#pragma once
#include <memory>
#include <string>
#include <vector>

#include "DisplaySink.h"

// Stands in for the image control and its labels.
class TestSink : public DisplaySink {
public:
    int w = 0, h = 0;
    Bitmap24 image;
    std::string yc, ec, time;
    std::vector<std::string> messages;
    int images = 0;

    int ImageWidth() const override { return w; }
    int ImageHeight() const override { return h; }
    void SetImage(Bitmap24&& v) override { image = std::move(v); ++images; }
    void SetCoefLabels(const std::string& y, const std::string& e) override { yc = y; ec = e; }
    void SetTimeLabel(const std::string& t) override { time = t; }
    void ShowMessage(const std::string& m) override { messages.push_back(m); }
};

// Installs a sink and restores the process-wide state after each test.
#include <gtest/gtest.h>
#include "ImgDisp.h"
#include "Methods.h"
#include "State.h"

class DisplayFixture : public ::testing::Test {
protected:
    TestSink sink;
    void SetUp() override
    {
        DisplayTarget = &sink;
        SetPicture(Bitmap24());
        SetCurrentViewSettings(ViewSettings{});
        InitAve();
    }
    void TearDown() override { DisplayTarget = nullptr; SetPicture(Bitmap24()); }

    // A new picture for the state, for the test to write in place: nothing
    // beside the test holds it.
    static Bitmap24& FreshPicture()
    {
        auto picture = std::make_shared<Bitmap24>();
        SetPicture(picture);
        return *picture;
    }

    static void Fill(Bitmap24& bm, int w, int h, unsigned char r, unsigned char g, unsigned char b)
    {
        bm.SetSize(w, h);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                unsigned char* p = bm.ScanLine(i) + 3 * j;
                p[0] = b; p[1] = g; p[2] = r;
            }
    }
    static const unsigned char* Px(const Bitmap24& bm, int x, int y) { return bm.ScanLine(y) + 3 * x; }
};
