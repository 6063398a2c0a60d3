#pragma once
// The editable port box: its list is filled by whoever handles AboutToDropDown,
// each time just before it opens. Each item is a port name; its description is
// shown beside it in the open list only, so that choosing an item puts the
// bare name in the box. Its context menu is the text box's, with the
// actions it is given below.

#include <QComboBox>

class TPortCombo : public QComboBox {
    Q_OBJECT
public:
    explicit TPortCombo(QWidget* parent = nullptr);

    static constexpr int DescriptionRole = Qt::UserRole + 1;
    void AddPort(const QString& name, const QString& description);

    void showPopup() override;

    // Added below the text box's own edit commands in its context menu.
    void SetMenuActions(QList<QAction*> actions) { menuActions_ = std::move(actions); }

signals:
    void AboutToDropDown();
    // Just before the context menu opens, so the actions can take their states.
    void AboutToShowMenu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QList<QAction*> menuActions_;
};
