/*
 * Turns the method name set for a display pass into the (type, n) pair that selects its kernel.
 * Each pass has its own constant table, built on first call, and one shared linear search looks
 * for an exact match on the displayed name; the short aliases take no part in it.
 */
#include "Methods.h"

const char* const UserZoomMethod = "ユーザー定義補間(6x6)";
const char* const NoEdgeMethod = "エッジ強調なし";

const std::vector<MethodEntry>& ZoomMethods()
{
    // The row renderer keeps zoom taps in arrays of six, so n must not exceed 6 here.
    static const std::vector<MethodEntry> t = {
        {"最近傍補間(1x1)", "nearest", {0, 1}},
        {"バイリニア補間(2x2)", "bilinear", {1, 2}},
        {"バイキュービック補間(4x4)", "bicubic4", {2, 4}},
        {"バイキュービック補間(6x6)", "bicubic6", {2, 6}},
        {"ランツォシュ補間(6x6)", "lanczos3", {4, 6}},
        {"スプライン補間(4x4)", "spline16", {5, 4}},
        {"スプライン補間(6x6)", "spline36", {5, 6}},
        {"ユーザー定義補間(6x6)", "user", {6, 6}},
    };
    return t;
}

const std::vector<MethodEntry>& SmoothMethods()
{
    // Types 5 and 6 make the renderer take a median instead of a weighted sum; its blocks hold 25
    // values, so n stays at most 5.
    static const std::vector<MethodEntry> t = {
        {"平均化フィルタなし", "none", {0, 1}},
        {"移動平均フィルタ(3x3)", "box3", {1, 3}},
        {"移動平均フィルタ(5x5)", "box5", {2, 5}},
        {"ガウシアンフィルタ(3x3)", "gauss3", {3, 3}},
        {"ガウシアンフィルタ(5x5)", "gauss5", {4, 5}},
        {"メディアンフィルタ(3x3)", "median3", {5, 3}},
        {"メディアンフィルタ(5x5)", "median5", {6, 5}},
    };
    return t;
}

const std::vector<MethodEntry>& EdgeMethods()
{
    static const std::vector<MethodEntry> t = {
        {"エッジ強調なし", "none", {0, 1}},
        {"縦横(3x3)", "cross3", {1, 3}},
        {"縦横(5x5)", "cross5", {2, 5}},
        {"斜め(3x3)", "diag3", {3, 3}},
        {"斜め(5x5)", "diag5", {4, 5}},
        {"全方向(3x3)", "all3", {5, 3}},
        {"全方向(5x5)", "all5", {6, 5}},
        {"全方向S(5x5)", "alls5", {7, 5}},
    };
    return t;
}

namespace {
KernelPair Lookup(const std::vector<MethodEntry>& table, const std::string& name)
{
    for (const auto& m : table)
        if (name == m.name) return m.pair;
    return {0, 1};
}
} // namespace

KernelPair ZoomPair(const std::string& name) { return Lookup(ZoomMethods(), name); }
KernelPair SmoothPair(const std::string& name) { return Lookup(SmoothMethods(), name); }

KernelPair EdgePair(const std::string& name, double e)
{
    // Tested before the table, so strength 0 reduces even a 5x5 method to one-pixel blocks that
    // need no neighbouring rows.
    if (name == NoEdgeMethod || e == 0) return {0, 1};
    return Lookup(EdgeMethods(), name);
}

const char* const DefaultZoomMethod = "スプライン補間(4x4)";
const char* const DefaultSmoothMethod = "ガウシアンフィルタ(3x3)";
const char* const DefaultEdgeMethod = "全方向(3x3)";

std::string ZoomMethod = DefaultZoomMethod;
std::string SmoothMethod = DefaultSmoothMethod;
std::string EdgeMethod = DefaultEdgeMethod;
