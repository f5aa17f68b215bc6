#pragma once
// The launcher's only window. Its whole tree is the Designer form MainWindow.ui; controls carry
// their names as object names and are found by name.
#include <QWidget>

#include <memory>

namespace brenmark {

namespace Ui {
class MainWindow;
}

class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

private:
    std::unique_ptr<Ui::MainWindow> ui_;
};

}  // namespace brenmark
