#pragma once
// The window's markup: the frame form MainWindow.ui with each page's form placed into its page
// host, as laid out before any of the window's code has run. Controls carry their names as object
// names. MainWindow brings it to life.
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

class WindowForm : public QWidget {
    Q_OBJECT

  public:
    explicit WindowForm(QWidget* parent = nullptr);
    ~WindowForm() override;

  protected:
    // Tab and Shift+Tab bring the control that takes the focus wholly into view in its page.
    bool focusNextPrevChild(bool next) override;

  private:
    std::unique_ptr<Ui::MainWindow> ui_;
    std::unique_ptr<Ui::HomePage> home_;
    std::unique_ptr<Ui::AccountPage> account_;
    std::unique_ptr<Ui::NewsPage> news_;
    std::unique_ptr<Ui::SettingsPage> settings_;
    std::unique_ptr<Ui::LogPage> log_;
};

}  // namespace brenmark
