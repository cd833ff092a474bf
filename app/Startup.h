// Start and end of the program around the event loop.
#pragma once

class QApplication;

// After the application object: the C number format, the Japanese font and
// translations, the main window (made the display) and the hidden About box.
void StartUp(QApplication& app);
// After the event loop: the forms go, then the working bitmap.
void ShutDown();
