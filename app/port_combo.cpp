/*
 * Draws and measures each list item as a name with an optional description, while the item's own
 * text stays the bare name. AddPort stores the description under DescriptionRole, which
 * PortDelegate reads back both to paint and to size the item. showPopup first lets its listeners
 * refill the list, then widens the view to fit the result. The context menu is built anew for each
 * request.
 */
#include "app/port_combo.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

const QString kSeparator = QStringLiteral(" \u2014 ");

// Draws "name — description" in the list's own font and text colour: the
// description is what tells one port from another, so it is as readable as
// the name.
class PortDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString description = index.data(TPortCombo::DescriptionRole).toString();
        // With the text emptied, the style draws only the rest of the item, such as its background
        // and selection; name and description are drawn by hand below.
        opt.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        const QString name = index.data(Qt::DisplayRole).toString();
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->setFont(option.font);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, name);
        if (!description.isEmpty()) {
            // The description gets what the name leaves: in an area 300 pixels wide, a name of 80
            // leaves 220, and a longer description is cut with an ellipsis.
            const QRect rest = area.adjusted(option.fontMetrics.horizontalAdvance(name), 0, 0, 0);
            painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter,
                              option.fontMetrics.elidedText(kSeparator + description, Qt::ElideRight, rest.width()));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString description = index.data(TPortCombo::DescriptionRole).toString();
        if (!description.isEmpty())
            size.rwidth() += option.fontMetrics.horizontalAdvance(kSeparator + description);
        return size;
    }
};

} // namespace

TPortCombo::TPortCombo(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setItemDelegate(new PortDelegate(this));
}

void TPortCombo::AddPort(const QString& name, const QString& description)
{
    addItem(name);
    setItemData(count() - 1, description, DescriptionRole);
    setItemData(count() - 1, description, Qt::ToolTipRole);
}

void TPortCombo::showPopup()
{
    // This must come before the measuring, so that items added by a directly connected slot count
    // towards the width.
    emit AboutToDropDown();
    // The open list may be wider than the box, to show the descriptions.
    int widest = width();
    for (int i = 0; i < count(); ++i) {
        QStyleOptionViewItem option;
        option.initFrom(view());
        // With a box of 120 pixels and a widest item of 300, the list gets at least 324; it is
        // never narrower than the box.
        widest = std::max(widest, itemDelegate()->sizeHint(option, model()->index(i, 0)).width() + 24);
    }
    view()->setMinimumWidth(widest);
    QComboBox::showPopup();
}

void TPortCombo::contextMenuEvent(QContextMenuEvent* event)
{
    QLineEdit* edit = lineEdit();
    if (!edit) {
        QComboBox::contextMenuEvent(event);
        return;
    }
    emit AboutToShowMenu();
    QMenu* menu = edit->createStandardContextMenu();
    menu->setObjectName(QStringLiteral("PortMenu"));
    if (!menuActions_.isEmpty()) {
        menu->addSeparator();
        menu->addActions(menuActions_);
    }
    // popup() returns while the menu is still open, so the menu has to delete itself on closing;
    // it does not own the added actions, which survive for the next one.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}
