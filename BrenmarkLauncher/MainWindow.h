#pragma once
// The launcher's only window. Its frame is the Designer form MainWindow.ui and each page has a
// form of its own placed into the frame's page host; controls carry their names as object names
// and are found by name.
#include <QWidget>

#include <memory>

namespace brenmark {

namespace Ui {
class MainWindow;
class HomePage;
class AccountPage;
class NewsPage;
class SettingsPage;
class LogPage;
}  // namespace Ui

class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

private:
    std::unique_ptr<Ui::MainWindow> ui_;
    std::unique_ptr<Ui::HomePage> home_;
    std::unique_ptr<Ui::AccountPage> account_;
    std::unique_ptr<Ui::NewsPage> news_;
    std::unique_ptr<Ui::SettingsPage> settings_;
    std::unique_ptr<Ui::LogPage> log_;
};

}  // namespace brenmark
