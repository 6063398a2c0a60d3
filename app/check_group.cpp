/*
 * Keeps a column of check boxes that are read and set by index in the program's own state numbers,
 * which two converters translate to and from Qt's. Clicks and SetItemState() both end in the box's
 * setCheckState(), and the constructor passes the resulting stateChanged on as StateChanged. The
 * boxes are children of the group, which deletes them.
 */
#include "app/check_group.hpp"

namespace check_state {

Qt::CheckState ToQt(int state)
{
    switch (state) {
    case Checked: return Qt::Checked;
    case Grayed: return Qt::PartiallyChecked;
    default: return Qt::Unchecked;
    }
}

int FromQt(Qt::CheckState state)
{
    switch (state) {
    case Qt::Checked: return Checked;
    case Qt::PartiallyChecked: return Grayed;
    default: return Unchecked;
    }
}

} // namespace check_state

namespace {

// A click goes to checked from any other state, and from checked to unchecked.
class GroupCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override
    {
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        // Qt reports partly checked only while tristate is on, so it is switched off after the
        // state has left grayed.
        setTristate(false);
    }
};

} // namespace

TCheckGroup::TCheckGroup(const QString& caption, const QStringList& items, QWidget* parent) : QGroupBox(caption, parent)
{
    for (int i = 0; i < items.size(); ++i) {
        auto* box = new GroupCheckBox(items[i], this);
        box->setObjectName(QStringLiteral("Item%1").arg(i));
        boxes_.push_back(box);
        connect(box, &QCheckBox::stateChanged, this,
                [this, i](int state) { emit StateChanged(i, check_state::FromQt(static_cast<Qt::CheckState>(state))); });
    }
}

// Item() throws std::out_of_range for a bad index, including -1, which the cast turns into a huge
// number.
int TCheckGroup::ItemState(int index) const { return check_state::FromQt(Item(index)->checkState()); }

void TCheckGroup::SetItemState(int index, int state)
{
    QCheckBox* box = Item(index);
    if (state == check_state::Grayed) box->setTristate(true);
    box->setCheckState(check_state::ToQt(state)); // signals only on a change
    if (state != check_state::Grayed) box->setTristate(false);
}

// Uses the group's width at the time of the call, so size the group first. With top 16, height 17
// and spacing 2, the second item starts at 16 + 19 = 35.
void TCheckGroup::LayOut(int left, int top, int itemHeight, int spacing)
{
    for (int i = 0; i < Count(); ++i)
        Item(i)->setGeometry(left, top + i * (itemHeight + spacing), width() - left - 4, itemHeight);
}
