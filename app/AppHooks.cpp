#include "AppHooks.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <exception>
#include <new>

AppHooks DefaultHooks()
{
    AppHooks h;
    h.message = [](const QString& text) {
        // No owner and not modal: the box does not block the main window and
        // does not keep the program alive once the main window has closed.
        auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("確認"), text, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setAttribute(Qt::WA_QuitOnClose, false);
        box->setWindowModality(Qt::NonModal);
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->setIcon(QIcon()); // a plain OK
        box->show();
    };
    // Qt's own dialog everywhere: it behaves the same on every desktop and
    // under a bare X server.
    h.openFile = [](QWidget* parent, const QString& filter, const QString& start) {
        return QFileDialog::getOpenFileName(parent, QString(), start, filter, nullptr,
                                            QFileDialog::DontUseNativeDialog);
    };
    h.saveFile = [](QWidget* parent, const QString& filter, const QString& start) {
        return QFileDialog::getSaveFileName(parent, QString(), start, filter, nullptr,
                                            QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    };
    h.showModal = [](QDialog& dialog) { return dialog.exec(); };
    return h;
}

AppHooks Hooks = DefaultHooks();

const char* const OutOfMemoryMessage = "メモリが足りません。";

void RunHandler(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::bad_alloc&) {
        Hooks.message(QString::fromUtf8(OutOfMemoryMessage));
    } catch (const std::exception& e) {
        Hooks.message(QString::fromUtf8(e.what()));
    } catch (...) {
        Hooks.message(QStringLiteral("処理を続けられないエラーが起きました。"));
    }
}
