// The three passes of a display: from a picture to a view of W x H pixels,
// as the settings describe it. Reads nothing else.
#pragma once
#include <memory>

#include "Bitmap24.h"
#include "ViewFrame.h"
#include "ViewSettings.h"

// A pass's working state (weights, row caches) and its threads, kept from one
// redraw to the next. Each caller that renders beside others owns its own;
// one Renderer runs one pass at a time and refuses a second call that
// overlaps it (std::logic_error) rather than share its buffers.
class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void Render(const Bitmap24& src, int W, int H, const ViewSettings& settings, Bitmap24& out);
    // The same pixels, written straight in a screen's layout.
    void Render(const Bitmap24& src, int W, int H, const ViewSettings& settings, ViewFrame& out);

    struct State; // the passes' own (RenderFast.cpp)

private:
    std::unique_ptr<State> state_;
};

// The same on one renderer the process shares: calls from several threads
// wait for each other.
void RenderView(const Bitmap24& src, int W, int H, const ViewSettings& settings, Bitmap24& out);
void RenderView(const Bitmap24& src, int W, int H, const ViewSettings& settings, ViewFrame& out);

// How many of the picture's rows, from the top, a view H rows high reads; the
// rows below them may hold anything, and the view is the same. 0 when the
// view shows no row of the picture.
int RowsForView(int srcH, int H, const ViewSettings& settings);
