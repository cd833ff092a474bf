// Start and end of the program around the event loop.
#pragma once

class QApplication;

// After the application object: the C number format, the Japanese font, the
// translations of the standard dialogs, and regular files only as the
// coefficient file.
void PrepareApplication(QApplication& app);
// The main window (made the display, shown) and the hidden About box.
void CreateForms();
// After the event loop: the forms go, then the working bitmap.
void ShutDown();
