// The system's folder dialog: where it opens, and the language of its labels and buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "TempDir.h"
#include "WindowTesting.h"
#include "window/Desktop.h"

namespace brenmark {
using namespace Qt::StringLiterals;
namespace {

// Opens the system's folder dialog in `start`, hands it to `inspect` and cancels it.
void WithFolderDialog(const QString& start, const std::function<void(QFileDialog&)>& inspect) {
    QWidget window;
    const std::unique_ptr<Desktop> desktop = Desktop::System();
    QCoro::Task<std::optional<QString>> picking = desktop->PickFolder(&window, u"Папка игры"_s, start);
    auto* dialog = window.findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr) << "no dialog of the toolkit's own";
    inspect(*dialog);
    dialog->reject();
    EXPECT_EQ(QCoro::waitFor(std::move(picking)), std::nullopt);
}

// Every label and button text of the dialog, without the mnemonic marks.
QStringList TextsOf(const QFileDialog& dialog) {
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text().remove(u'&');
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        if (!button->text().isEmpty()) texts << button->text().remove(u'&');
    return texts;
}

TEST(SystemDesktop, FolderDialogOpensInTheGivenFolder) {
    test::TempDir folder;
    const QString start = QString::fromStdString(folder.Str());
    ASSERT_NE(QDir::currentPath(), start);
    WithFolderDialog(start, [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), u"Папка игры");
        EXPECT_EQ(dialog.directory().absolutePath(), start);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
    });
}

// Run by ctest a second time under a Russian desktop (LANG=ru_RU.UTF-8).
TEST(RussianDesktop, FolderDialogSpeaksRussian) {
    if (QLocale::system().language() != QLocale::Russian) GTEST_SKIP() << "the desktop is not Russian";
    WithFolderDialog(QDir::homePath(), [](QFileDialog& dialog) {
        const QStringList texts = TextsOf(dialog);
        for (const char* english : {"Look in:", "Directory:", "Files of type:", "Choose", "Cancel"})
            EXPECT_FALSE(texts.contains(QString::fromLatin1(english))) << english;
        EXPECT_TRUE(texts.contains(u"Отмена"_s)) << texts.join(u" | ").toStdString();
        EXPECT_TRUE(texts.contains(u"Выбрать"_s)) << texts.join(u" | ").toStdString();
        test::SaveScreenshot(&dialog, u"folder-dialog-ru.png"_s);
    });
}

}  // namespace
}  // namespace brenmark
