#pragma once
// Panels for the layout kinds Qt lacks: a widget that lays its child widgets out, in the order they
// were created, with a layout of its own. Forms place children straight into the panel (Designer
// treats it as a container), and children added later join in the same way.
//
//   WrapPanel    children side by side, continued on new lines (WrapLayout)
//   UniformGrid  children in equal cells, row by row (UniformGridLayout)
//   DockPanel    children docked against the sides, the last filling the rest (DockLayout)
#include <QWidget>

namespace brenmark {

class WrapLayout;
class UniformGridLayout;
class DockLayout;

class LayoutPanel : public QWidget {
    Q_OBJECT

  protected:
    LayoutPanel(QWidget* parent, QLayout* layout);
    bool event(QEvent* event) override;

  private:
    // Takes every child widget into the layout, in the order of creation.
    void Adopt();
};

class WrapPanel : public LayoutPanel {
    Q_OBJECT
    Q_PROPERTY(int horizontalSpacing READ HorizontalSpacing WRITE SetHorizontalSpacing)
    Q_PROPERTY(int verticalSpacing READ VerticalSpacing WRITE SetVerticalSpacing)

  public:
    explicit WrapPanel(QWidget* parent = nullptr);

    int HorizontalSpacing() const;
    void SetHorizontalSpacing(int spacing);
    int VerticalSpacing() const;
    void SetVerticalSpacing(int spacing);

  private:
    WrapLayout* layout_;
};

class UniformGrid : public LayoutPanel {
    Q_OBJECT
    Q_PROPERTY(int columns READ Columns WRITE SetColumns)
    Q_PROPERTY(int bleed READ Bleed WRITE SetBleed)

  public:
    explicit UniformGrid(QWidget* parent = nullptr);

    int Columns() const;
    void SetColumns(int columns);
    int Bleed() const;
    void SetBleed(int bleed);

  private:
    UniformGridLayout* layout_;
};

// A child names its side with the dynamic property "dock" (see DockLayout).
class DockPanel : public LayoutPanel {
    Q_OBJECT

  public:
    explicit DockPanel(QWidget* parent = nullptr);
};

}  // namespace brenmark
