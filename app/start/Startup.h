// Start and end of the program around the event loop.
#pragma once
#include <string>

class QApplication;

// Before any thread: the process-wide settings of the decoders (picture
// memory, the toolkit's reader limit). Once; PrepareApplication calls it too.
void PrepareProcess();
// Before the application object: the file of the command line (its bytes;
// nothing when empty) starts decoding on a thread of its own, so that the
// window system's start-up and the decode overlap. OpenAtStart hands it to
// the window's open, which takes it instead of reading the file again.
void BeginStartDecode(const std::string& file);
// After the application object: the C number format, the Japanese font, the
// translations of the standard dialogs, and regular files only as the
// coefficient file.
void PrepareApplication(QApplication& app);
// The main window (made the display; shown unless `show` is false) and the
// hidden About box.
void CreateForms(bool show = true);
// The file of the command line (its bytes; nothing when empty), opened as
// the open action would, from the event loop. A window not shown yet is
// shown once it has that picture's size, so that it appears once, at its size.
void OpenAtStart(const std::string& file);
// After the event loop: the forms go, then the working bitmap.
void ShutDown();
