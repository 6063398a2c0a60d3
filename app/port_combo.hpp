#pragma once
// The editable port box: its list is filled by whoever handles AboutToDropDown,
// each time just before it opens. Each item is a port name; its description is
// shown beside it in the open list only, so that choosing an item puts the
// bare name in the box.

#include <QComboBox>

class TPortCombo : public QComboBox {
    Q_OBJECT
public:
    explicit TPortCombo(QWidget* parent = nullptr);

    static constexpr int DescriptionRole = Qt::UserRole + 1;
    void AddPort(const QString& name, const QString& description);

    void showPopup() override;

signals:
    void AboutToDropDown();
};
