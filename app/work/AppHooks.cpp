#include "AppHooks.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <exception>
#include <new>

#include "PictureIO.h"
#include "Reason.h"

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
    // The desktop's own file chooser where Qt's platform theme offers one
    // (a portal, GTK, Plasma); Qt's own dialog otherwise.
    h.openFile = [](QWidget* parent, const QString& filter, const QString& start) {
        return QFileDialog::getOpenFileName(parent, QString(), start, filter);
    };
    h.saveFile = [](QWidget* parent, const QString& filter, const QString& start) {
        return QFileDialog::getSaveFileName(parent, QString(), start, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    h.ask = [](QWidget* parent, const QString& text) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("確認"), text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        // The platform's "&Yes" and "&No" would be English.
        box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
        return box.exec() == QMessageBox::Yes;
    };
    h.showModal = [](QDialog& dialog) { return dialog.exec(); };
    return h;
}

AppHooks Hooks = DefaultHooks();

const char* const OutOfMemoryMessage = "メモリが足りません。";

namespace {
const char* const FailedMessage = "処理を続けられないエラーが起きました。";
}

void RunHandler(const std::function<void()>& body)
{
    try {
        body();
    } catch (const PictureCancelled&) {
        // The user stopped it; nothing changed and there is nothing to report.
    } catch (const std::bad_alloc&) {
        Hooks.message(QString::fromUtf8(OutOfMemoryMessage));
    } catch (const PictureError& e) {
        Hooks.message(QString::fromUtf8(e.what())); // written for the user
    } catch (const std::exception& e) {
        // The standard library's words are English: only their kind is said.
        Hooks.message(WithReason(QString::fromUtf8(FailedMessage), QString::fromUtf8(e.what())));
    } catch (...) {
        Hooks.message(QString::fromUtf8(FailedMessage));
    }
}
