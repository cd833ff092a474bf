// The window's few doors to the user that would block a test: message boxes,
// file dialogs and modal forms. Tests replace them; the program uses the
// defaults.
#pragma once
#include <QString>
#include <functional>

class QDialog;
class QWidget;

struct AppHooks {
    // A message box: title "確認", one OK button, no icon, no owner.
    std::function<void(const QString& text)> message;
    // The open and save dialogs: the chosen path, or empty when cancelled.
    // filter is in the dialog's own "description (patterns)" form.
    std::function<QString(QWidget* parent, const QString& filter, const QString& start)> openFile;
    std::function<QString(QWidget* parent, const QString& filter, const QString& start)> saveFile;
    // A question with Yes and No, No the default: true for Yes.
    std::function<bool(QWidget* parent, const QString& text)> ask;
    // Shows a form modally and returns its result.
    std::function<int(QDialog& dialog)> showModal;
};

extern AppHooks Hooks;
AppHooks DefaultHooks();

// What the report says when an allocation failed, wherever it was.
extern const char* const OutOfMemoryMessage;

// The program's default error report: runs one handler body; an exception
// that leaves it is shown in a message box with its text, and the program
// goes on with the state reached. Qt lets no exception cross its event loop,
// so every handler entered from an event runs through here.
void RunHandler(const std::function<void()>& body);
