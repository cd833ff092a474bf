// --timing: how long the open of the picture named at start took, from the
// process's start to its first painted view, to the end of its decode and
// to that view on the screen, printed on stderr once the picture is whole:
//   timing: first-view-ms=N decode-end-ms=M on-screen-ms=K
#pragma once

namespace OpenTiming {

// Marks the start of main; with it the process's start is placed more
// closely than the kernel's 10 ms ticks give it. Arms the timing when on.
void Start(bool on);
bool Armed();

// The decode of the timed picture ended (any thread).
void DecodeEnded();
// The timed picture is whole and shown: its open has succeeded.
void PictureWhole();
// The view that is the timed picture's first: the view count of the image
// control once it is set.
void FirstView(int view);
// A view has been painted (after the paint has reached the window system);
// true when that was the timed one, whose OnScreen is then wanted.
bool Painted(int view);
// The window system has answered a request sent after that paint: it has
// copied the paint to the screen.
void OnScreen();
// The open failed: nothing is printed.
void Disarm();

} // namespace OpenTiming
