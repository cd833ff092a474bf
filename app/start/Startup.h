// Start and end of the program around the event loop.
#pragma once
#include <string>

class QApplication;

// After the application object: the C number format, the Japanese font, the
// translations of the standard dialogs, and regular files only as the
// coefficient file.
void PrepareApplication(QApplication& app);
// The main window (made the display, shown) and the hidden About box.
void CreateForms();
// The file of the command line (its bytes; nothing when empty), opened as
// the open action would once the window is on the screen, so that its size
// counts the frame the window system gave it.
void OpenAtStart(const std::string& file);
// After the event loop: the forms go, then the working bitmap.
void ShutDown();
