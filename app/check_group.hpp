#pragma once
// A framed group of check boxes whose items have the program's own states:
// 0 unchecked, 1 checked, 2 grayed (only 1 counts as selected). A click
// toggles between checked and unchecked; grayed comes only from the program.
// Every change of an item's state, by a click or by the program, is signalled
// once with the item's index and its new state.

#include <QCheckBox>
#include <QGroupBox>
#include <QStringList>
#include <vector>

namespace check_state {
inline constexpr int Unchecked = 0, Checked = 1, Grayed = 2;

// Qt numbers partly checked 1 and checked 2; ours are the other way round.
Qt::CheckState ToQt(int state);
int FromQt(Qt::CheckState state);
} // namespace check_state

class TCheckGroup : public QGroupBox {
    Q_OBJECT
public:
    TCheckGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    int Count() const { return static_cast<int>(boxes_.size()); }
    int ItemState(int index) const;
    // Raises StateChanged only when the state really changes.
    void SetItemState(int index, int state);
    QCheckBox* Item(int index) const { return boxes_.at(static_cast<std::size_t>(index)); }

    // Places the items one under the other from the top, `spacing` apart.
    void LayOut(int left, int top, int itemHeight, int spacing);

signals:
    void StateChanged(int index, int newState);

private:
    std::vector<QCheckBox*> boxes_;
};
