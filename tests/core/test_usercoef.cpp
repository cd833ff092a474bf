#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "ImgDisp.h"
#include "TestSink.h"
#include "UserCoefFile.h"

namespace {

class UserCoef_ : public DisplayFixture {
protected:
    // One file a test: ctest runs the tests of this fixture side by side.
    std::string path = ::testing::TempDir() + "pelmora_userdef_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    void SetUp() override
    {
        DisplayFixture::SetUp();
        UserCoefPath = path;
        std::remove(path.c_str());
        for (double& c : UserCoef) c = 0;
        ZoomMethod = "ユーザー定義補間(6x6)";
    }
    void TearDown() override
    {
        std::remove(path.c_str());
        DisplayFixture::TearDown();
    }
    void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // Renders a 4x1 picture of distinct greys and returns the red bytes of the view.
    std::vector<int> Render(int r)
    {
        Bitmap24& picture = FreshPicture();
        picture.SetSize(4, 1);
        for (int j = 0; j < 4; ++j)
            for (int c = 0; c < 3; ++c) picture.ScanLine(0)[3 * j + c] = static_cast<unsigned char>(50 + 40 * j);
        ratio = r;
        sink.w = 4 * r / 100;
        sink.h = 1;
        SmoothMethod = "平均化フィルタなし";
        CoefE = 0;
        ImgDisp();
        std::vector<int> out;
        for (int j = 0; j < sink.w; ++j) out.push_back(sink.image.ScanLine(0)[3 * j + 2]);
        return out;
    }
};

} // namespace

TEST_F(UserCoef_, MissingFileShowsTheMessageOnEveryPassAndKeepsTheTable)
{
    UserCoef[0] = 0.5;
    Render(100);
    Render(100);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0], path + "がありません。");
    EXPECT_EQ(UserCoef[0], 0.5);
    // The previous table stays in use: weight 0.5 under the sample in both directions.
    EXPECT_EQ(Render(100), (std::vector<int>{12, 22, 32, 42}));
}

TEST_F(UserCoef_, FileContents)
{
    struct Case { const char* text; std::vector<double> head; };
    std::string many;
    for (int k = 0; k < 1200; ++k) many += std::to_string(k) + " ";
    const Case cases[] = {
        {"", {0, 0, 0}},
        {"1", {1, 0, 0}},
        {"0.5\n0.25\r\n-1e-3\t2", {0.5, 0.25, -0.001, 2}},
        {"0.5 0.25 -1e-3 2", {0.5, 0.25, -0.001, 2}},
        {"1,2,3", {1, 0, 0}},
        {"1 2 x 4", {1, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        for (double& v : UserCoef) v = 9;
        Write(c.text);
        ASSERT_TRUE(ReadUserCoef()) << c.text;
        for (std::size_t k = 0; k < c.head.size(); ++k) EXPECT_EQ(UserCoef[k], c.head[k]) << c.text << " #" << k;
        EXPECT_EQ(UserCoef[999], 0.0) << c.text;
    }
    Write(many);
    ASSERT_TRUE(ReadUserCoef());
    EXPECT_EQ(UserCoef[999], 999.0);
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(UserCoef_, KernelFromTheFile)
{
    Write("");
    for (int v : Render(100)) EXPECT_EQ(v, 0);
    Write("1");
    EXPECT_EQ(Render(100), (std::vector<int>{50, 90, 130, 170}));
    const auto half = Render(200);
    for (int j = 1; j < 8; j += 2) EXPECT_EQ(half[j], 0) << j;
    EXPECT_EQ(half[2], 90);
}

TEST_F(UserCoef_, NonFiniteWeightsGiveBlackNotACrash)
{
    Write("nan inf -inf 1e308");
    for (int v : Render(150)) EXPECT_GE(v, 0);
}

// A redraw in its three steps: the passes read only what the first step
// copied, so the window's state may change while they run; the kernel's
// message comes at once, the view, labels and time with the last step.
TEST_F(UserCoef_, RedrawStepsReadOnlyTheirCopies)
{
    Write("1");
    const std::vector<int> expected = Render(100); // also sets the picture and the state
    const Bitmap24 view = sink.image;
    std::remove(path.c_str());
    sink = TestSink{};
    sink.w = 4;
    sink.h = 1;
    Redraw r;
    PrepareRedraw(r, sink, 4, 1);
    EXPECT_EQ(sink.messages, std::vector<std::string>{path + "がありません。"});
    Write("0.5");
    ReadUserCoef();
    ratio = 300;
    CoefE = 5;
    CoefY = 1;
    SigmaY = 40;
    RenderRedraw(r);
    EXPECT_EQ(sink.images, 0);
    EXPECT_TRUE(sink.time.empty());
    PublishRedraw(r, sink);
    EXPECT_EQ(sink.images, 1);
    EXPECT_TRUE(sink.image == view);
    EXPECT_EQ(sink.yc + sink.ec, " 0.0 0");
    EXPECT_EQ(sink.time.rfind("Time: ", 0), 0u);
    EXPECT_EQ(sink.messages.size(), 1u);
}
